// Counts the buffers of the built-in song in which some result of the sound
// path fell below the smallest normal float and was flushed to zero: the
// vector unit's underflow flag (MXCSR bit 4), cleared before each buffer and
// read after it. A way of rendering that runs a buffer without the flush and
// does it again with the flush only where a denormal appeared would redo this
// many buffers. Usage: underflow-probe [portable|avx|avx512]; prints the
// count and one character per buffer (. none, u some).
#include <cstdio>
#include <string>

#include "bus/SampleKernel.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "state/SoundBuffer.h"
#include "tests/audio/ProbeKernel.h"
#include "voices/FloatMode.h"

namespace {
constexpr uint32_t kUnderflowFlag = 1u << 4;
constexpr uint32_t kExceptionFlags = 0x3Fu;
}  // namespace

int main(int argc, char** argv)
{
#if !(defined(__x86_64__) || defined(_M_X64) || defined(__i386__))
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "underflow-probe: this processor has no underflow flag to read\n");
    return 2;
#else
    if (!selectProbeKernel(argc, argv, "underflow-probe")) {
        return 2;
    }
    static uint32_t buffer[kBufferFrames];
    std::string marks;
    unsigned flagged = 0;
    {
        FlushToZeroScope flushToZero;
        startSong(nullptr);
        for (;;) {
            writeFloatMode(readFloatMode() & ~kExceptionFlags);
            if (renderBuffer(buffer, sizeof buffer) == 0) break;
            const bool under = (readFloatMode() & kUnderflowFlag) != 0;
            flagged += under ? 1 : 0;
            marks += under ? 'u' : '.';
        }
    }
    std::printf("%s kernel: %u of %zu buffers flushed a denormal result\n", sampleKernelName(selectedSampleKernel()),
                flagged, marks.size());
    for (size_t i = 0; i < marks.size(); i += 100) std::printf("%s\n", marks.substr(i, 100).c_str());
    return 0;
#endif
}
