// Speed of the sound: renderBuffer over the whole built-in song, one thread,
// in the program's 5000-frame buffers. Reports frames per second and how many
// times faster than real time (44100 frames per second) the song renders, once
// per sound kernel this processor has, the widest (the program's) first:
// renderBuiltinSong/avx512, /avx, /portable.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bus/SampleKernel.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "state/SoundBuffer.h"
#include "voices/FloatMode.h"

namespace {

constexpr double kFramesPerSecond = 44100.0;

void renderBuiltinSong(benchmark::State& state, SampleKernel kernel)
{
    static uint32_t buffer[kBufferFrames];
    selectSampleKernel(kernel);
    FlushToZeroScope flushToZero;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startSong(nullptr);
        state.ResumeTiming();
        while (renderBuffer(buffer, sizeof buffer) != 0) {
            benchmark::DoNotOptimize(buffer);
            frames += kBufferFrames;
        }
    }
    const double f = static_cast<double>(frames);
    state.counters["frames/s"] = benchmark::Counter(f, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(f / kFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["song_frames"] = static_cast<double>(frames / state.iterations());
    selectSampleKernel(bestSampleKernel());
}

}  // namespace

int main(int argc, char** argv)
{
    for (SampleKernel k : {SampleKernel::kAvx512, SampleKernel::kAvx, SampleKernel::kPortable}) {
        if (!sampleKernelAvailable(k)) continue;
        const std::string name = std::string("renderBuiltinSong/") + sampleKernelName(k);
        benchmark::RegisterBenchmark(name.c_str(), renderBuiltinSong, k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
