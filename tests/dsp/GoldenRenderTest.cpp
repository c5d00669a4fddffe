// Whole-sample renders of a fixed busy scene against committed hashes: the
// same bits must come out of every compiler, optimisation level and Float4 form.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "BusyScene.h"
#include "DspFixture.h"
#include "bus/RenderSample.h"
#include "bus/SampleKernel.h"

namespace {

constexpr uint32_t kBlockFrames = 20000;
constexpr int kBlocks = 8;

// FNV-1a over the frames' bytes in little-endian order, one hash per block.
std::vector<uint64_t> renderBlockHashes() {
    std::vector<uint64_t> hashes;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t n = 0; n < kBlockFrames * kBlocks; ++n) {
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

// Every kernel this processor can run, each checked against the same hashes.
class GoldenRender : public DspTest, public ::testing::WithParamInterface<SampleKernel> {
protected:
    void SetUp() override {
        if (!sampleKernelAvailable(GetParam())) GTEST_SKIP() << "kernel not available here";
        selectSampleKernel(GetParam());
        DspTest::SetUp();
    }
    void TearDown() override {
        selectSampleKernel(bestSampleKernel());
        DspTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenRender,
                         ::testing::Values(SampleKernel::kPortable, SampleKernel::kAvx, SampleKernel::kAvx512),
                         [](const ::testing::TestParamInfo<SampleKernel>& info) {
                             switch (info.param) {
                                 case SampleKernel::kAvx: return std::string("Avx");
                                 case SampleKernel::kAvx512: return std::string("Avx512");
                                 default: return std::string("Portable");
                             }
                         });

TEST_P(GoldenRender, BusySceneMatchesTheCommittedHashes) {
    // Cumulative hash after each block of 20000 frames; the first block that
    // differs tells roughly where the sound first parted.
    const uint64_t expected[kBlocks] = {
        0x326db0943d7b55ebull, 0x8f4329142e2bbc60ull, 0xe141356c9a0b23a2ull, 0xa70559d746731ddaull,
        0x1f78fae9952572d6ull, 0x93d6075c91862672ull, 0x24d2c027b9a576cfull, 0xc5c1ad4dae2f8948ull,
    };
    startBusyScene();
    const std::vector<uint64_t> got = renderBlockHashes();
    for (int b = 0; b < kBlocks; ++b) {
        if (got[b] == expected[b]) continue;
        std::ostringstream all;
        for (uint64_t h : got) all << " 0x" << std::hex << h << "ull,";
        FAIL() << "first difference in frames " << b * kBlockFrames << " .. " << (b + 1) * kBlockFrames - 1
               << "; this build's hashes:" << all.str();
    }
}

TEST_P(GoldenRender, ResetGivesTheSameRenderAgain) {
    startBusyScene();
    const std::vector<uint64_t> first = renderBlockHashes();
    startSynth();
    startBusyScene();
    EXPECT_EQ(renderBlockHashes(), first);
}

}  // namespace
