// quorvanthelix-bench-frame: time per frame of each scene kind with Mesa's software
// renderer, drawn offscreen at 1280x720 and finished (glFinish) every frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "state/ProgramState.h"
#include "platform/offscreen/OffscreenGl.h"
#include "shell/Window.h"
#include "tools/bench-frame/FrameBench.h"
#include "tools/bench-frame/Scenes.h"
#include "visuals/Frame.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"

namespace {

// Each scene is registered as a benchmark that draws a lead-in frame untimed, then times
// renderFrame followed by glFinish on the same frame number. main opens the offscreen context
// first, as the GL setup and every scene draw into it.
void drawScene(benchmark::State& state, BenchScene scene)
{
    drawLeadInFrame(scene);
    for (auto _ : state) {
        programState.sceneFrame = scene.frame;
        renderFrame();
        // GL may return before the drawing is done; waiting here charges each frame's rasterising
        // to its own iteration.
        glFinish();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (printedVersion(argc, argv, "quorvanthelix-bench-frame")) {
        return 0;
    }
    const char* error = nullptr;
    if (!openOffscreenGl(1280, 720, &error)) {
        std::fprintf(stderr, "quorvanthelix-bench-frame: %s\n", error);
        return 1;
    }
    setupFixedGlState();
    setProjection(1280, 720);
    programState.windowDC = offscreenDeviceContext();
    programState.noiseState = 1;
    std::fprintf(stderr, "renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    for (const BenchScene& scene : kBenchScenes) {
        // Wall time is used because CPU time of the calling thread would miss work done on the
        // renderer's own threads.
        benchmark::RegisterBenchmark(scene.name, drawScene, scene)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    if (runRegisteredBenchmarks(argc, argv) != 0) {
        return 2;
    }
    closeOffscreenGl();
    return 0;
}
