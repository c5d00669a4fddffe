// Renders the fixed scene that reference_model.py models and writes its frames
// to standard output as little-endian 32-bit words. With --tables it prints
// instead the engine's tables that the model plays, one row a line after the
// table's name, for scripts/golden.py to write into the model.
// Usage: dsp-reference-scene FRAMES [portable|avx|avx512]
//        dsp-reference-scene --tables
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DspFixture.h"
#include "bus/SampleKernel.h"
#include "voices/VoiceEvents.h"

namespace {

// The cast to int lets one template print tables of different integer types through %d, and int8_t
// mantissas come out as numbers, not characters.
template <typename T>
void printRow(const char* name, const T* values, int count)
{
    std::printf("%s", name);
    for (int i = 0; i < count; ++i) std::printf(" %d", static_cast<int>(values[i]));
    std::printf("\n");
}

void printTables()
{
    printRow("PARAMETER_EXPONENTS", kParameterExponents, kParameterCount);
    // Every program row carries the same name, so a row's place in the output is what tells its
    // program number. The order of the table must be kept here.
    for (const auto& program : kProgramMantissas) printRow("PROGRAM_MANTISSAS", program, kParameterCount);
    printRow("RESONATOR_EXPONENTS", kResonatorExponents, kResonatorParameterCount);
    for (const auto& set : kResonatorParameters) printRow("RESONATOR_SETS", set, kResonatorParameterCount);
    printRow("COMB_LENGTHS", kCombLengths, static_cast<int>(sizeof kCombLengths / sizeof kCombLengths[0]));
}

}  // namespace

int main(int argc, char** argv)
{
    // A call without arguments prints the same usage text as --help but returns 2, so a script
    // that forgets FRAMES still sees a failure.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0) {
        std::printf(
            "dsp-reference-scene 1.0\nusage: dsp-reference-scene FRAMES [portable|avx|avx512]\n"
            "       dsp-reference-scene --tables\n");
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--tables") == 0) {
        printTables();
        return 0;
    }
    char* end = nullptr;
    const long frames = std::strtol(argv[1], &end, 10);
    // Text without leading digits gives 0 and fails the first test. Text such as 12x stops at the
    // x and fails the second.
    if (frames <= 0 || *end != '\0') {
        std::fprintf(stderr, "dsp-reference-scene: FRAMES must be a positive number\n");
        return 2;
    }
    if (argc > 2) {
        const char* name = argv[2];
        SampleKernel kernel = SampleKernel::kPortable;
        if (!sampleKernelFromName(name, kernel)) {
            std::fprintf(stderr, "dsp-reference-scene: unknown kernel '%s'\n", name);
            return 2;
        }
        if (!sampleKernelAvailable(kernel)) {
            std::fprintf(stderr, "dsp-reference-scene: kernel '%s' is not available here\n", name);
            return 2;
        }
        selectSampleKernel(kernel);
    }

    // Stands ahead of startSynth and lives to the end of main, so set-up and rendering run in the
    // same floating-point mode.
    FlushToZeroScope flushToZero;
    startSynth();
    const struct {
        uint32_t channel, lane, program;
        int32_t note, velocity;
    } voices[] = {{0, 0, 0, 45, 100}, {0, 1, 1, 57, 100}, {1, 0, 2, 60, 100},
                  {2, 3, 7, 48, 110}, {4, 1, 4, 64, 120}, {3, 2, 10, 72, 127}};
    for (const auto& v : voices) {
        // The program must come first: noteOn takes its envelope rates from the lane's program and
        // ignores a lane that has none.
        programChange(voiceLane(v.channel, v.lane), v.program);
        noteOn(voiceLane(v.channel, v.lane), v.note, v.velocity);
    }
    for (int g = 0; g < 4; ++g) {
        busResonators[0].groups[g].gain = Float4::fromLanes(0.3f, 0.1f, 0.2f, 0.05f);
        busResonators[1].groups[g].gainSlope = Float4::splat(2e-6f);
    }
    resonatorDrive.gateStep = Float4::fromLanes(4e-05f, 4e-05f, -0.0011f, 0.0f);

    for (long n = 0; n < frames; ++n) {
        // Events are applied before the frame is rendered, so frame 1500, counted from 0, is the
        // first to carry them. A run of 1500 frames or fewer never reaches them.
        if (n == 1500) {
            noteOff(voiceLane(1, 0));
            setParameter(voiceLane(0, 0), 4, 60);
            // Parameter 0 is the pan, scaled by 2^-7: -90 becomes -0.703125.
            setParameter(voiceLane(3, 2), 0, -90);
        }
        if (n == 2200) {
            programChange(voiceLane(2, 3), 9);
            noteOn(voiceLane(2, 3), 52, 80);
        }
        const uint32_t frame = renderSample();
        // Shifting the bytes out fixes the order whatever the host's own is: 0x11223344 is written
        // as 44 33 22 11.
        const unsigned char bytes[4] = {static_cast<unsigned char>(frame), static_cast<unsigned char>(frame >> 8),
                                        static_cast<unsigned char>(frame >> 16),
                                        static_cast<unsigned char>(frame >> 24)};
        if (std::fwrite(bytes, 1, 4, stdout) != 4) {
            std::fprintf(stderr, "dsp-reference-scene: cannot write the frames\n");
            return 1;
        }
    }
    return 0;
}
