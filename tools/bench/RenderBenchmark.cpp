// Speed of the sound: renderBuffer over the whole built-in song, one thread,
// in the program's 5000-frame buffers. Reports frames per second and how many
// times faster than real time (44100 frames per second) the song renders.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "state/SoundBuffer.h"
#include "voices/FloatMode.h"

namespace {

constexpr double kFramesPerSecond = 44100.0;

void renderBuiltinSong(benchmark::State& state) {
    static uint32_t buffer[kBufferFrames];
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
}

}  // namespace

BENCHMARK(renderBuiltinSong)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
