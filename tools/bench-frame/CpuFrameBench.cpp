// quorvanthelix-bench-frame-cpu: renderFrame's own CPU time, outside any OpenGL
// driver: the gl* entry points are replaced by stand-ins that only count the calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "state/ProgramState.h"
#include "tests/visuals/RecordingGl.h"
#include "tools/bench-frame/Scenes.h"
#include "visuals/Frame.h"

#ifndef QVX_VERSION
#define QVX_VERSION "0"
#endif

namespace {

void drawScene(benchmark::State& state, BenchScene scene)
{
    programState.sceneFlags = scene.flags;
    programState.sceneFrame = scene.frame & ~31;
    renderFrame();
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvanthelix-bench-frame-cpu %s\n", QVX_VERSION);
            return 0;
        }
    }
    glRecorder.recording = false;
    programState.noiseState = 1;
    for (const BenchScene& scene : kBenchScenes) {
        benchmark::RegisterBenchmark(scene.name, drawScene, scene)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
