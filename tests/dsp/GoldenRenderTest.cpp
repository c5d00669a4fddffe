// Whole-sample renders of a fixed busy scene against committed hashes: the
// same bits must come out of every compiler, optimisation level and Float4 form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "BusyScene.h"
#include "DspFixture.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "bus/SampleKernel.h"
#include "voices/Channel.h"

namespace {

// The same frames as renderBlockHashes, rendered by renderSamples in runs of
// uneven lengths (one frame, a few, several hundred), each ending at the next
// event, as the sequencer renders between its events.
std::vector<uint64_t> renderBlockHashesInRuns()
{
    static const uint32_t kRunLengths[] = {1, 2, 3, 7, 64, 1, 257, 999, 4999, 5};
    std::vector<uint32_t> frames(5000);
    std::vector<uint64_t> hashes;
    uint64_t h = 0xCBF29CE484222325ull;
    uint32_t n = 0;
    for (uint32_t r = 0; n < kBlockFrames * kBlocks; ++r) {
        busySceneEvents(n);
        const uint32_t toEvent = 5000 - n % 5000;
        const uint32_t run = std::min(kRunLengths[r % (sizeof kRunLengths / sizeof kRunLengths[0])], toEvent);
        renderSamples(frames.data(), run);
        for (uint32_t i = 0; i < run; ++i, ++n) {
            for (int b = 0; b < 4; ++b) {
                h ^= (frames[i] >> (8 * b)) & 0xFFu;
                h *= 0x100000001B3ull;
            }
            if ((n + 1) % kBlockFrames == 0) hashes.push_back(h);
        }
    }
    return hashes;
}

// Every kernel this processor can run, each checked against the same hashes.
class GoldenRender : public DspTest, public ::testing::WithParamInterface<SampleKernel> {
protected:
    void SetUp() override
    {
        if (!sampleKernelAvailable(GetParam())) GTEST_SKIP() << "kernel not available here";
        selectSampleKernel(GetParam());
        DspTest::SetUp();
    }
    void TearDown() override
    {
        selectSampleKernel(bestSampleKernel());
        DspTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenRender,
                         ::testing::Values(SampleKernel::kPortable, SampleKernel::kAvx, SampleKernel::kAvx512),
                         [](const ::testing::TestParamInfo<SampleKernel>& info) {
                             switch (info.param) {
                             case SampleKernel::kAvx:
                                 return std::string("Avx");
                             case SampleKernel::kAvx512:
                                 return std::string("Avx512");
                             default:
                                 return std::string("Portable");
                             }
                         });

TEST_P(GoldenRender, BusySceneMatchesTheCommittedHashes)
{
    startBusyScene();
    const std::vector<uint64_t> got = renderBlockHashes();
    for (int b = 0; b < kBlocks; ++b) {
        if (got[b] == kBusySceneHashes[b]) continue;
        std::ostringstream all;
        for (uint64_t h : got) all << " 0x" << std::hex << h << "ull,";
        FAIL() << "first difference in frames " << b * kBlockFrames << " .. " << (b + 1) * kBlockFrames - 1
               << "; this build's hashes:" << all.str()
               << " (after a deliberate change to the sound, make golden rewrites them)";
    }
}

// The kernels share every state, so changing kernel between any two samples
// (here every 7919 frames, out of step with the events) changes no bit.
TEST_F(DspTest, SwitchingKernelsBetweenSamplesChangesNothing)
{
    startBusyScene();
    const std::vector<uint64_t> mixed = renderBlockHashes(7919);
    selectSampleKernel(SampleKernel::kPortable);
    startSynth();
    startBusyScene();
    const std::vector<uint64_t> portable = renderBlockHashes();
    selectSampleKernel(bestSampleKernel());
    EXPECT_EQ(mixed, portable);
}

// Frames after a burst of events on sounding lanes, rendered by one kernel.
uint64_t hashAfterEvents(SampleKernel kernel, bool withEvents)
{
    selectSampleKernel(kernel);
    startSynth();
    startBusyScene();
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t n = 0; n < 6000; ++n) {
        // Each kind of event alone between two samples.
        if (withEvents && n == 3000) {
            setParameter(voiceLane(2, 1), 0, 100);  // pan of a sounding lane
            setParameter(voiceLane(3, 2), 2, 90);   // its chorus send
        }
        if (withEvents && n == 3500) programChange(voiceLane(4, 2), 3);
        if (withEvents && n == 4000) noteOn(voiceLane(1, 1), 80, 127);
        if (withEvents && n == 4500) noteOff(voiceLane(2, 3));
        h = (h ^ renderSample()) * 0x100000001B3ull;
    }
    selectSampleKernel(bestSampleKernel());
    return h;
}

// Every event changes what the next sample reads, in every kernel alike.
TEST_P(GoldenRender, EventsBetweenSamplesTakeEffectAlike)
{
    const uint64_t portable = hashAfterEvents(SampleKernel::kPortable, true);
    EXPECT_NE(portable, hashAfterEvents(SampleKernel::kPortable, false));
    EXPECT_EQ(hashAfterEvents(GetParam(), true), portable);
}

// Runs keep the state of the channels and resonators between their frames;
// every frame, and what the events between runs change, must come out as
// frame by frame.
TEST_P(GoldenRender, RunsOfFramesGiveTheSameBitsAsSingleFrames)
{
    startBusyScene();
    const std::vector<uint64_t> single = renderBlockHashes();
    startSynth();
    startBusyScene();
    EXPECT_EQ(renderBlockHashesInRuns(), single);
}

// Two runs of a scene whose filter cutoffs hold still (no modulation), with
// the dampings of the filters changed, or not, between them.
uint64_t hashAroundDampingChange(SampleKernel kernel, bool change)
{
    selectSampleKernel(kernel);
    startSynth();
    startBusyScene();
    for (ChannelState& ch : channels) {
        for (ChannelFilter& f : ch.filters) f.envelopeDepth = f.lfoDepth = Float4::zero();
        ch.glide.state = ch.note;  // the glide has arrived
    }
    ++channelEdits;
    std::vector<uint32_t> frames(3000);
    renderSamples(frames.data(), 1500);
    if (change) {
        for (ChannelState& ch : channels) {
            for (ChannelFilter& f : ch.filters) f.damping = f.damping - Float4::splat(0.25f);
        }
        ++channelEdits;
    }
    renderSamples(frames.data() + 1500, 1500);
    selectSampleKernel(bestSampleKernel());
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t f : frames) h = (h ^ f) * 0x100000001B3ull;
    return h;
}

// A kernel may keep a filter's pole while its cutoff holds still, but a
// damping changed between runs must take effect at once.
TEST_P(GoldenRender, DampingChangedBetweenRunsTakesEffectAtOnce)
{
    const uint64_t portable = hashAroundDampingChange(SampleKernel::kPortable, true);
    EXPECT_NE(portable, hashAroundDampingChange(SampleKernel::kPortable, false));
    EXPECT_EQ(hashAroundDampingChange(GetParam(), true), portable);
}

// Frames of the busy scene with the chorus ring filled beforehand with
// values that drive the main mix past both 16-bit limits, and NaNs.
std::vector<uint32_t> framesBeyondTheLimits(SampleKernel kernel)
{
    selectSampleKernel(kernel);
    startSynth();
    startBusyScene();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t i = 0; i < kChorusFrames; ++i) {
        const float v = static_cast<float>(static_cast<int>(i % 11) - 5) * 4.0f;
        chorusRing[i] = Float4::fromLanes(v, i % 53 == 0 ? nan : -v, v, v);
    }
    std::vector<uint32_t> frames(6000);
    renderSamples(frames.data(), 6000);
    selectSampleKernel(bestSampleKernel());
    return frames;
}

// Every kernel limits, rounds and packs a main mix out of range, or NaN
// (which takes the upper limit), as the portable one does.
TEST_P(GoldenRender, MixesBeyondTheLimitsPackAlike)
{
    const std::vector<uint32_t> portable = framesBeyondTheLimits(SampleKernel::kPortable);
    int upper = 0, lower = 0, bothUpper = 0;
    for (uint32_t f : portable) {
        upper += (f >> 16) == 0x7FFFu;
        lower += (f >> 16) == 0x8000u;
        bothUpper += f == 0x7FFF7FFFu;
    }
    ASSERT_GT(upper, 0);
    ASSERT_GT(lower, 0);
    ASSERT_GT(bothUpper, 0);
    const std::vector<uint32_t> got = framesBeyondTheLimits(GetParam());
    for (size_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n], portable[n]) << "frame " << n;
}

TEST_P(GoldenRender, ResetGivesTheSameRenderAgain)
{
    startBusyScene();
    const std::vector<uint64_t> first = renderBlockHashes();
    startSynth();
    startBusyScene();
    EXPECT_EQ(renderBlockHashes(), first);
}

}  // namespace
