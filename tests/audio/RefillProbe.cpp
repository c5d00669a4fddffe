// Times the refill of one sound buffer (renderBuffer of 5000 frames) over the
// built-in song, against the 113.4 ms the other buffer takes to play.
// Usage: refill-probe [KERNEL] (portable, avx or avx512; default the widest
// this processor has); prints mean, 99th percentile and worst.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/AudioStream.h"
#include "bus/SampleKernel.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "tests/audio/ProbeKernel.h"
#include "voices/FloatMode.h"

int main(int argc, char** argv)
{
    if (!selectProbeKernel(argc, argv, "refill-probe")) {
        return 2;
    }
    FlushToZeroScope flushToZero;
    startSong(nullptr);
    static uint32_t buffer[kBufferFrames];
    std::vector<double> ms;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        if (renderBuffer(buffer, kBufferBytes) == 0) {
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (ms.empty()) {
        std::fprintf(stderr, "refill-probe: the song renders nothing\n");
        return 1;
    }
    double total = 0;
    for (double m : ms) {
        total += m;
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double playMs = 1000.0 * kBufferFrames / 44100.0;
    std::printf(
        "%s kernel, %zu buffers: mean %.2f ms, p99 %.2f ms, worst %.2f ms per refill (a buffer plays %.1f ms)\n",
        sampleKernelName(selectedSampleKernel()), ms.size(), total / ms.size(), sorted[sorted.size() * 99 / 100],
        sorted.back(), playMs);
    return 0;
}
