// quorvanthelix-bench-frame-cpu: renderFrame's own CPU time, outside any OpenGL
// driver: the gl* entry points are replaced by stand-ins that only count the calls.
#include <benchmark/benchmark.h>

#include "state/ProgramState.h"
#include "tests/visuals/RecordingGl.h"
#include "tools/bench-frame/FrameBench.h"
#include "tools/bench-frame/Scenes.h"
#include "visuals/Frame.h"

namespace {

void drawScene(benchmark::State& state, BenchScene scene)
{
    drawLeadInFrame(scene);
    resetGlRecorder();
    for (auto _ : state) {
        programState.sceneFrame = scene.frame;
        renderFrame();
    }
    state.counters["glCalls"] = double(glRecorder.callCount) / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    if (printedVersion(argc, argv, "quorvanthelix-bench-frame-cpu")) {
        return 0;
    }
    glRecorder.recording = false;
    programState.noiseState = 1;
    for (const BenchScene& scene : kBenchScenes) {
        benchmark::RegisterBenchmark(scene.name, drawScene, scene)->Unit(benchmark::kMicrosecond);
    }
    return runRegisteredBenchmarks(argc, argv);
}
