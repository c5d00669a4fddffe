// Times renderSample over the busy scene and prints frames per second and the
// real-time factor. Usage: dsp-speed [frames] (default: the song's 10005000).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BusyScene.h"
#include "bus/BusResonator.h"
#include "bus/RenderSample.h"
#include "platform/ProgramState.h"
#include "voices/Channel.h"
#include "voices/FloatMode.h"
#include "voices/InstrumentProgram.h"

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 10005000L;
    if (frames <= 0) {
        std::fprintf(stderr, "dsp-speed: frames must be a positive number\n");
        return 2;
    }
    FlushToZeroScope flushToZero;
    resetVoices();
    resetBus();
    decodePrograms(kProgramMantissas);
    for (int k = 0; k < kResonatorCount; ++k) setupResonator(kResonatorParameters[k], busResonators[k]);
    programState.noiseState = 1;
    setupEffects();
    startBusyScene();

    uint32_t mix = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < frames; ++n) {
        busySceneEvents(static_cast<uint32_t>(n));
        mix = mix * 31u + renderSample();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld frames in %.3f s: %.0f frames/s, %.1fx real time (check %08x)\n", frames, seconds,
                frames / seconds, frames / seconds / 44100.0, mix);
    return 0;
}
