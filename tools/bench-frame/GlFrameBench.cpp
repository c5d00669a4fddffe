// quorvanthelix-bench-frame: time per frame of each scene kind with Mesa's software
// renderer, drawn offscreen at 1280x720 and finished (glFinish) every frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "state/ProgramState.h"
#include "platform/offscreen/OffscreenGl.h"
#include "shell/Window.h"
#include "tools/bench-frame/Scenes.h"
#include "visuals/Frame.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"

#ifndef QVX_VERSION
#define QVX_VERSION "0"
#endif

namespace {

void drawScene(benchmark::State& state, BenchScene scene)
{
    programState.sceneFlags = scene.flags;
    // Random bolts start from the points of the last refill frame.
    programState.sceneFrame = scene.frame & ~31;
    renderFrame();
    for (auto _ : state) {
        programState.sceneFrame = scene.frame;
        renderFrame();
        glFinish();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvanthelix-bench-frame %s\n", QVX_VERSION);
            return 0;
        }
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
        benchmark::RegisterBenchmark(scene.name, drawScene, scene)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeOffscreenGl();
    return 0;
}
