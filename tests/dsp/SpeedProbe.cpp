// Times renderSamples over the busy scene and prints frames per second and the
// real-time factor. Usage: dsp-speed [frames [portable|avx|avx512]] (default:
// the song's 10005000 frames on the widest kernel the processor has).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "BusyScene.h"
#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "bus/SampleKernel.h"
#include "state/ProgramState.h"
#include "voices/Channel.h"
#include "voices/FloatMode.h"
#include "voices/InstrumentProgram.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf(
            "dsp-speed 1.0: times the sample loop over a busy scene\n"
            "usage: dsp-speed [frames [portable|avx|avx512]]\n");
        return 0;
    }
    char* end = nullptr;
    const long frames = argc > 1 ? std::strtol(argv[1], &end, 10) : 10005000L;
    if (frames <= 0 || (argc > 1 && *end != '\0')) {
        std::fprintf(stderr, "dsp-speed: frames must be a positive number\n");
        return 2;
    }
    if (argc > 2) {
        SampleKernel wanted = SampleKernel::kPortable;
        if (!sampleKernelFromName(argv[2], wanted)) {
            std::fprintf(stderr, "dsp-speed: unknown kernel '%s' (portable, avx or avx512)\n", argv[2]);
            return 2;
        }
        if (!sampleKernelAvailable(wanted)) {
            std::fprintf(stderr, "dsp-speed: kernel '%s' is not available on this processor or build\n", argv[2]);
            return 2;
        }
        selectSampleKernel(wanted);
    }
    const char* kernelName = sampleKernelName(selectedSampleKernel());
    FlushToZeroScope flushToZero;
    resetVoices();
    resetBus();
    decodePrograms(kProgramMantissas);
    for (int k = 0; k < kResonatorCount; ++k) setupResonator(kResonatorParameters[k], busResonators[k]);
    programState.noiseState = 1;
    setupEffects();
    startBusyScene();

    // The machine may be shared: besides the total, the fastest block of
    // 100000 frames shows what the loop does when it has a core to itself.
    constexpr long kBlock = 100000;
    uint32_t mix = 0;
    double best = 1e30;
    const auto start = std::chrono::steady_clock::now();
    auto blockStart = start;
    // The scene's events come every 5000 frames; between them the frames are
    // rendered in one run, as the sequencer does between its events.
    constexpr long kRun = 5000;
    static uint32_t run[kRun];
    for (long n = 0; n < frames; n += kRun) {
        busySceneEvents(static_cast<uint32_t>(n));
        const long count = std::min(kRun, frames - n);
        renderSamples(run, static_cast<uint32_t>(count));
        for (long i = 0; i < count; ++i) mix = mix * 31u + run[i];
        if ((n + count) % kBlock == 0) {
            const auto now = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(now - blockStart).count());
            blockStart = now;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s kernel: %ld frames in %.3f s: %.0f frames/s, %.1fx real time", kernelName, frames, seconds,
                frames / seconds, frames / seconds / 44100.0);
    if (best < 1e30) std::printf("; best block %.1fx", kBlock / best / 44100.0);
    std::printf(" (check %08x)\n", mix);
    return 0;
}
