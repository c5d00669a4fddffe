// One output sample: channels, resonators, folding of the sends, chorus, echo,
// reverb and the conversion of the main mix to two 16-bit samples.
#include "bus/RenderSample.h"

#include <cstring>

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/Effects.h"
#include "bus/SampleKernel.h"
#include "voices/Channel.h"
#include "voices/SendAccumulators.h"

#if defined(QVX_AVX_KERNEL)
// These live in translation units compiled for wider instruction sets, so they may only be reached
// through activeKernel after processorHas has agreed; on a lesser processor the call would hit an
// illegal instruction.
void renderSamplesAvx(uint32_t* out, uint32_t count);
void renderSamplesAvx512(uint32_t* out, uint32_t count);
#elif defined(QVX_WASM_WIDE_KERNEL)
void renderSamplesAvx(uint32_t* out, uint32_t count);
#endif

namespace {

void renderSamplesPortable(uint32_t* out, uint32_t count)
{
    for (uint32_t n = 0; n < count; ++n) {
        // The order matters: the resonators are excited by channel 0's filter output of this same
        // sample, and busStage folds sends that both earlier steps have added to.
        renderChannels();
        renderResonators();
        out[n] = busStage();
    }
}

using KernelFunction = void (*)(uint32_t* out, uint32_t count);

KernelFunction kernelFunction(SampleKernel kernel)
{
#if defined(QVX_AVX_KERNEL)
    if (kernel == SampleKernel::kAvx) return renderSamplesAvx;
    if (kernel == SampleKernel::kAvx512) return renderSamplesAvx512;
#elif defined(QVX_WASM_WIDE_KERNEL)
    if (kernel == SampleKernel::kAvx) return renderSamplesAvx;
#endif
    (void)kernel;
    return renderSamplesPortable;
}

// The run-time library checks both the processor and that the system saves
// the wider registers.
bool processorHas(SampleKernel kernel)
{
#if defined(QVX_AVX_KERNEL)
    // Needed because the first call comes from the initialiser of kernelChosen, which may run
    // before the run-time library has filled in its processor data.
    __builtin_cpu_init();
    if (kernel == SampleKernel::kAvx) return __builtin_cpu_supports("avx");
    // Both feature sets are required; a processor with avx512f alone falls back to the AVX kernel.
    if (kernel == SampleKernel::kAvx512) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#elif defined(QVX_WASM_WIDE_KERNEL)
    // A WebAssembly module is validated whole before it runs, so code that is running already has
    // its vector instructions.
    if (kernel == SampleKernel::kAvx) return true;
#endif
    (void)kernel;
    return false;
}

SampleKernel selected = SampleKernel::kPortable;
// Constant-initialised, like `selected`, so a render from another file's static initialiser finds
// a valid portable kernel even before kernelChosen is set.
KernelFunction activeKernel = renderSamplesPortable;

// Chosen once when the program loads, never on the audio path.
const bool kernelChosen = (selectSampleKernel(bestSampleKernel()), true);

}  // namespace

bool sampleKernelAvailable(SampleKernel kernel)
{
    return kernel == SampleKernel::kPortable || processorHas(kernel);
}

SampleKernel bestSampleKernel()
{
    if (sampleKernelAvailable(SampleKernel::kAvx512)) return SampleKernel::kAvx512;
    if (sampleKernelAvailable(SampleKernel::kAvx)) return SampleKernel::kAvx;
    return SampleKernel::kPortable;
}

void selectSampleKernel(SampleKernel kernel)
{
    // An unavailable kernel leaves the previous choice in force; callers can detect this through
    // selectedSampleKernel.
    if (!sampleKernelAvailable(kernel)) return;
    selected = kernel;
    activeKernel = kernelFunction(kernel);
}

SampleKernel selectedSampleKernel()
{
    return selected;
}

namespace {
constexpr SampleKernel kKernels[] = {SampleKernel::kPortable, SampleKernel::kAvx, SampleKernel::kAvx512};
}  // namespace

const char* sampleKernelName(SampleKernel kernel)
{
    switch (kernel) {
    case SampleKernel::kAvx:
#if defined(QVX_WASM_WIDE_KERNEL)
        return "wide";
#else
        return "avx";
#endif
    case SampleKernel::kAvx512:
        return "avx512";
    default:
        return "portable";
    }
}

// An exact, case-sensitive match that leaves `kernel` untouched on failure. A match does not mean
// the kernel can run here: "avx512" is recognised in every build.
bool sampleKernelFromName(const char* name, SampleKernel& kernel)
{
    for (SampleKernel k : kKernels) {
        if (std::strcmp(name, sampleKernelName(k)) == 0) {
            kernel = k;
            return true;
        }
    }
    return false;
}

uint32_t renderSample()
{
    uint32_t frame;
    // The AVX kernel gathers and scatters all channel and resonator state per call, so a single
    // frame bears that whole cost; renderSamples spreads it over `count` frames.
    activeKernel(&frame, 1);
    return frame;
}

void renderSamples(uint32_t* out, uint32_t count)
{
    activeKernel(out, count);
}

uint32_t packOutputFrame(Float4 scaled)
{
    return packFrame(scaled);
}

uint32_t renderBus()
{
    return busStage();
}

void resetBus()
{
    std::memset(static_cast<void*>(busResonators), 0, sizeof busResonators);
    std::memset(static_cast<void*>(&resonatorDrive), 0, sizeof resonatorDrive);
    // Clearing a descriptor also drops its ring pointer and byte mask, and the filters and combs
    // lose their coefficients, so setupEffects must run before the next render.
    std::memset(static_cast<void*>(&chorusLine), 0, sizeof chorusLine);
    std::memset(static_cast<void*>(&chorusLfo), 0, sizeof chorusLfo);
    std::memset(static_cast<void*>(&echoLine), 0, sizeof echoLine);
    std::memset(static_cast<void*>(&echoFilter), 0, sizeof echoFilter);
    std::memset(static_cast<void*>(&echoTap), 0, sizeof echoTap);
    std::memset(static_cast<void*>(combs), 0, sizeof combs);
    std::memset(static_cast<void*>(chorusRing), 0, sizeof chorusRing);
    std::memset(static_cast<void*>(echoRing), 0, sizeof echoRing);
    std::memset(static_cast<void*>(combRings), 0, sizeof combRings);
}
