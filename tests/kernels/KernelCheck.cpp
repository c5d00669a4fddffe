// Renders the busy scene with every sound kernel this processor has and checks
// each against the committed hashes; the Windows build's copy runs under Wine.
// Usage: kernel-check [--widest NAME] (NAME: the kernel that must be the
// widest here, e.g. the native build's). Prints one line per kernel.
//        kernel-check --hashes prints this build's hashes instead, one a line,
// for scripts/golden.py; status 1 if the kernels do not all give them.
#include <cstdio>
#include <cstring>

#include "GoldenScene.h"
#include "voices/FloatMode.h"

namespace {

std::vector<uint64_t> kernelHashes(SampleKernel k)
{
    selectSampleKernel(k);
    startSynth();
    startBusyScene();
    return renderBlockHashes();
}

int printHashes()
{
    FlushToZeroScope flushToZero;
    const std::vector<uint64_t> portable = kernelHashes(SampleKernel::kPortable);
    for (SampleKernel k : {SampleKernel::kAvx, SampleKernel::kAvx512}) {
        if (sampleKernelAvailable(k) && kernelHashes(k) != portable) {
            std::fprintf(stderr, "kernel-check: the %s kernel's hashes are not the portable one's\n",
                         sampleKernelName(k));
            return 1;
        }
    }
    for (uint64_t h : portable) std::printf("%016llx\n", static_cast<unsigned long long>(h));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* widest = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--hashes") == 0) return printHashes();
    if (argc == 3 && std::strcmp(argv[1], "--widest") == 0) {
        SampleKernel k;
        if (!sampleKernelFromName(argv[2], k)) {
            std::fprintf(stderr, "kernel-check: unknown kernel '%s' (portable, avx or avx512)\n", argv[2]);
            return 2;
        }
        widest = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: kernel-check [--widest NAME | --hashes]\n");
        return 2;
    }
    FlushToZeroScope flushToZero;
    const SampleKernel best = bestSampleKernel();
    int failures = 0;
    std::printf("widest kernel: %s\n", sampleKernelName(best));
    if (widest != nullptr && std::strcmp(widest, sampleKernelName(best)) != 0) {
        std::printf("the widest kernel should be %s\n", widest);
        ++failures;
    }
    for (SampleKernel k : {SampleKernel::kPortable, SampleKernel::kAvx, SampleKernel::kAvx512}) {
        if (!sampleKernelAvailable(k)) continue;
        const std::vector<uint64_t> got = kernelHashes(k);
        int first = -1;
        for (int b = 0; b < kBlocks && first < 0; ++b) {
            if (got[b] != kBusySceneHashes[b]) first = b;
        }
        if (first < 0) {
            std::printf("%s: matches the golden hashes\n", sampleKernelName(k));
        } else {
            std::printf("%s: differs in frames %u .. %u\n", sampleKernelName(k), first * kBlockFrames,
                        (first + 1) * kBlockFrames - 1);
            ++failures;
        }
    }
    selectSampleKernel(best);
    return failures == 0 ? 0 : 1;
}
