// The busy scene's golden render, shared by the engine's tests and the kernel
// check that the Windows build runs under Wine: the synthesiser's start-up
// without the sequencer, the committed hashes and the render they are of.
#pragma once

#include <cstdint>
#include <vector>

#include "BusyScene.h"
#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "bus/SampleKernel.h"
#include "state/ProgramState.h"
#include "voices/Channel.h"
#include "voices/InstrumentProgram.h"

// Everything zero, then programs, resonators, noise seed and effects set up in
// the order of the synthesiser's start-up.
inline void startSynth()
{
    resetVoices();
    resetBus();
    programState.noiseState = 0;
    programState.noiseValue = 0.0f;
    decodePrograms(kProgramMantissas);
    for (int k = 0; k < kResonatorCount; ++k) setupResonator(kResonatorParameters[k], busResonators[k]);
    programState.noiseState = 1;
    setupEffects();
}

constexpr uint32_t kBlockFrames = 20000;
constexpr int kBlocks = 8;

// FNV-1a over the frames' bytes in little-endian order, one hash per block.
// With a switch period, the kernel changes every that many frames, in turn
// through every kernel this processor has.
inline std::vector<uint64_t> renderBlockHashes(uint32_t switchPeriod = 0)
{
    std::vector<SampleKernel> kernels;
    for (SampleKernel k : {SampleKernel::kPortable, SampleKernel::kAvx, SampleKernel::kAvx512}) {
        if (sampleKernelAvailable(k)) kernels.push_back(k);
    }
    std::vector<uint64_t> hashes;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t n = 0; n < kBlockFrames * kBlocks; ++n) {
        if (switchPeriod != 0 && n % switchPeriod == 0)
            selectSampleKernel(kernels[(n / switchPeriod) % kernels.size()]);
        busySceneEvents(n);
        const uint32_t frame = renderSample();
        for (int b = 0; b < 4; ++b) {
            h ^= (frame >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
        if ((n + 1) % kBlockFrames == 0) hashes.push_back(h);
    }
    return hashes;
}

// Cumulative hash after each block of 20000 frames of the busy scene from
// start-up; the first block that differs tells roughly where the sound first
// parted.
constexpr uint64_t kBusySceneHashes[kBlocks] = {
    0x326db0943d7b55ebull, 0x8f4329142e2bbc60ull, 0xe141356c9a0b23a2ull, 0xa70559d746731ddaull,
    0x1f78fae9952572d6ull, 0x93d6075c91862672ull, 0x24d2c027b9a576cfull, 0xc5c1ad4dae2f8948ull,
};
