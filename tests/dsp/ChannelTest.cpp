// The channel stage: what a lane adds to the sends and how its pitch and
// filters follow the program.
#include <gtest/gtest.h>

#include <cmath>

#include "DspFixture.h"
#include "voices/Channel.h"
#include "voices/SendAccumulators.h"
#include "voices/VoiceEvents.h"

namespace {

using ChannelStage = DspTest;

TEST_F(ChannelStage, SilentProgramsAddNothingYetTheirFiltersRun)
{
    programChange(voiceLane(0, 0), 0);
    programChange(voiceLane(2, 1), 1);
    noteOn(voiceLane(0, 0), 45, 100);
    noteOn(voiceLane(2, 1), 57, 127);
    float peak = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        renderChannels();
        ASSERT_TRUE(sendsAreExactlyZero()) << "sample " << i;
        peak = std::fmax(peak, std::fabs(channels[0].filters[0].filter.stage2Real.lane(0)));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_NE(channels[2].filters[0].filter.stage2Real.lane(1), 0.0f);
}

TEST_F(ChannelStage, PhaseIncrementAt440Hz)
{
    // Program 1: no pitch offset, envelope or vibrato depth; oscillator 1 has
    // ratio exponent 1 (ratio 2), oscillator 2 ratio 1.
    programChange(voiceLane(1, 3), 1);
    noteOn(voiceLane(1, 3), 69, 100);
    renderChannels();
    EXPECT_EQ(channels[1].oscillators[0].oscillator.increment.lane(3), 2.0f * 0.009977324f);
    EXPECT_EQ(channels[1].oscillators[1].oscillator.increment.lane(3), 0.009977324f);
    // An octave up doubles it, once the fast glide (rate 127 x 2^-8,
    // coefficient about 0.246) has settled.
    noteOn(voiceLane(1, 3), 81, 100);
    renderChannels();
    EXPECT_NEAR(channels[1].glide.state.lane(3), 12.0f * 0.2461, 1e-3);
    // The glide stops short of the note by the last step it can still round to.
    for (int i = 0; i < 200; ++i) renderChannels();
    EXPECT_NEAR(channels[1].glide.state.lane(3), 12.0f, 2e-6f);
    EXPECT_NEAR(channels[1].oscillators[1].oscillator.increment.lane(3), 2.0f * 0.009977324f, 1e-8f);
}

TEST_F(ChannelStage, SlowGlideOfProgramZero)
{
    programChange(voiceLane(0, 2), 0);
    noteOn(voiceLane(0, 2), 81, 100);
    renderChannels();
    const float coefficient = 0.046875f * 0.046875f;
    EXPECT_EQ(channels[0].glide.coefficient.lane(2), coefficient);
    EXPECT_EQ(channels[0].glide.state.lane(2), 12.0f * coefficient);
}

TEST_F(ChannelStage, ReleasedLaneFallsToExactSilence)
{
    const VoiceLane target = voiceLane(3, 1);
    programChange(target, 4);
    noteOn(target, 60, 127);
    for (int i = 0; i < 3000; ++i) renderChannels();
    EXPECT_NE(sendAccumulators[0].right.lane(1), 0.0f);
    noteOff(target);
    // Release exponent -12 for both amplitude envelopes: at most 4096 samples.
    for (int i = 0; i < 4200; ++i) renderChannels();
    for (int i = 0; i < 2000; ++i) {
        renderChannels();
        ASSERT_TRUE(sendsAreExactlyZero()) << "sample " << i;
    }
}

TEST_F(ChannelStage, PanAndSendLevelsDistributeTheLane)
{
    const VoiceLane target = voiceLane(2, 0);
    programChange(target, 6);
    noteOn(target, 60, 127);
    for (int i = 0; i < 500; ++i) renderChannels();
    setParameter(target, 0, -128);  // pan -1: right gain 2, left 0
    renderChannels();
    const SendPair& main = sendAccumulators[0];
    EXPECT_NE(main.right.lane(0), 0.0f);
    EXPECT_EQ(main.left.lane(0), 0.0f);
    // Send 1 has level 24 x 2^-4 = 1.5 against 1.5 for send 0: the same.
    EXPECT_EQ(sendAccumulators[1].right.lane(0), main.right.lane(0));
    // Only lane 0 of channel 2 is playing.
    for (int j = 1; j < 4; ++j) EXPECT_EQ(main.right.lane(j), 0.0f);
}

}  // namespace
