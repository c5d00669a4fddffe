// The bus resonators, the chorus, echo and reverb, and the output frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DspFixture.h"
#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "voices/SendAccumulators.h"
#include "voices/VoiceEvents.h"

namespace {

using BusResonators = DspTest;
using Effects = DspTest;

// The right sample is the upper half of the packed frame. The cast to 16 bits brings the sign
// back: 0xFFFF reads as -1.
int16_t rightOf(uint32_t frame)
{
    return static_cast<int16_t>(frame >> 16);
}
int16_t leftOf(uint32_t frame)
{
    return static_cast<int16_t>(frame & 0xFFFFu);
}

// Sixteen modes lie four to a group, one in each lane, so mode 6 is lane 2 of group 1. The member
// pointer picks which of the group's values is read.
float modeValue(const Float4 ResonatorGroup::*field, const BusResonator& r, int mode)
{
    return (r.groups[mode / 4].*field).lane(mode % 4);
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The value 0.49999997 would become
// 1 if the rounding were done by adding a half and cutting off, as that sum is already 1 in single
// precision.
TEST(OutputFrame, LimitsRoundsAndPacks)
{
    // No fixture stands behind this test, so it sets the float mode for its own length.
    FlushToZeroScope flushToZero;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float scaled;
        int16_t sample;
    } cases[] = {
        {2.5f, 2},         {3.5f, 4},           {-2.5f, -2},       {-3.5f, -4},         {0.49999997f, 0},
        {40000.0f, 32767}, {-40000.0f, -32768}, {32767.5f, 32767}, {-32768.5f, -32768}, {nan, 32767},
        {-nan, 32767},     {inf, 32767},        {-inf, -32768},    {-0.0f, 0},
    };
    for (const auto& c : cases) {
        // Lane 0 feeds the right and lane 1 the left. Each value is tried on both sides with the
        // other at zero, which shows that neither half disturbs the other.
        const uint32_t asRight = packOutputFrame(Float4::fromLanes(c.scaled, 0.0f, 0.0f, 0.0f));
        const uint32_t asLeft = packOutputFrame(Float4::fromLanes(0.0f, c.scaled, 0.0f, 0.0f));
        EXPECT_EQ(rightOf(asRight), c.sample) << c.scaled;
        EXPECT_EQ(leftOf(asRight), 0);
        EXPECT_EQ(leftOf(asLeft), c.sample) << c.scaled;
        EXPECT_EQ(rightOf(asLeft), 0);
    }
    // The left -1 must fill the low half without its sign bits running into the right half, and
    // whatever lies in lanes 2 and 3 must not reach the frame.
    EXPECT_EQ(packOutputFrame(Float4::fromLanes(1.0f, -1.0f, nan, nan)), 0x0001FFFFu);
}

// Mode 0 is mixed differently from the other fifteen, and every gain starts at zero, so a
// resonator adds nothing until something raises its gains. The filter coefficients are compared
// for exact equality, which holds as long as set-up gets them through the same binomialPower and
// sinCos calls as here.
TEST_F(BusResonators, SetUpMixesAnglesAndPoles)
{
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int mode = 0; mode < 16; ++mode) {
            EXPECT_EQ(modeValue(&ResonatorGroup::lowMix, busResonators[k], mode), mode == 0 ? 1016.0f : 0.0f);
            EXPECT_EQ(modeValue(&ResonatorGroup::bandMix, busResonators[k], mode), mode == 0 ? 0.0f : 512.0f);
            EXPECT_EQ(busResonators[k].groups[mode / 4].powerFollower.coefficient.lane(mode % 4), 89.0f * 0x1p-16f);
            EXPECT_EQ(modeValue(&ResonatorGroup::gain, busResonators[k], mode), 0.0f);
        }
    }
    float w[16];
    resonatorModeAngles(0.068359375f, 1.234375f, w);
    EXPECT_EQ(w[0], 0.068359375f);
    // Exact products while they fit in 24 bits: 70 x 79^i x 2^(-10 - 6i).
    EXPECT_EQ(w[1], 5530.0f * 0x1p-16f);
    EXPECT_EQ(w[2], 436870.0f * 0x1p-22f);
    // The next exact product, 436870 x 79 = 34512730, is past 2^24 and has to be rounded, so from
    // here on the comparison allows a few units in the last place.
    EXPECT_FLOAT_EQ(w[3], 0.12856993f);
    EXPECT_FLOAT_EQ(w[15], 1.6088101f);
    // Mode 0 and mode 15 frequencies of the three resonators, in Hz.
    const struct {
        float base, ratio;
        double first, last;
    } sets[] = {{0.068359375f, 1.234375f, 479.8, 11292},
                {0.041015625f, 1.265625f, 287.9, 9858},
                {0.048828125f, 1.21875f, 342.7, 6663}};
    for (const auto& s : sets) {
        resonatorModeAngles(s.base, s.ratio, w);
        // The angles are radians per sample; times 44100 and divided by a full turn they give Hz.
        EXPECT_NEAR(w[0] * 44100 / (2 * M_PI), s.first, 0.1);
        EXPECT_NEAR(w[15] * 44100 / (2 * M_PI), s.last, 1.0);
    }
    // Mode 0 of resonator 0: exciter radius 0.99762547, noise radius 0.99438268.
    const Float4 angle = Float4::splat(0.068359375f);
    // The radius is one plus the first argument, raised to the angle: (1 -
    // 0.0341796875)^0.068359375 = 0.99762547. The filter coefficients below are this radius times
    // the sine and cosine of the same angle.
    const float exciter = binomialPower(Float4::splat(-0.0341796875f), angle).lane(0);
    const float noise = binomialPower(Float4::splat(-0.0791015625f), angle).lane(0);
    EXPECT_NEAR(exciter, 0.99762547f, 1e-7f);
    EXPECT_NEAR(noise, 0.99438268f, 1e-7f);
    const float sine = sinCos(angle).sine.lane(0);
    const float cosine = sinCos(angle).cosine.lane(0);
    const ResonatorGroup& g0 = busResonators[0].groups[0];
    EXPECT_EQ(g0.exciterFilter.sinCoefficient.lane(0), exciter * sine);
    EXPECT_EQ(g0.exciterFilter.cosCoefficient.lane(0), exciter * cosine);
    EXPECT_EQ(g0.noiseFilter.sinCoefficient.lane(0), noise * sine);
    EXPECT_EQ(g0.noiseFilter.cosCoefficient.lane(0), noise * cosine);
    // Resonator 2 damps modes 1 to 15 less than its mode 0.
    const float radius2 = binomialPower(Float4::splat(-0.02197265625f), Float4::splat(0.048828125f * 1.21875f)).lane(0);
    const float c1 = sinCos(Float4::splat(0.048828125f * 1.21875f)).cosine.lane(0);
    EXPECT_EQ(busResonators[2].groups[0].exciterFilter.cosCoefficient.lane(1), radius2 * c1);
}

// Steps of 4e-05 would reach 1 in 25000 samples if the sums were exact; rounding in single
// precision makes it 25003, so the count also pins down how the level is added up. Closing takes 1
// / 0.0011 = 909.1, thus 910 samples.
TEST_F(BusResonators, GateOpensIn25003SamplesAndClosesIn910)
{
    resonatorDrive.gateStep = Float4::fromLanes(4e-05f, 0.0f, 4e-05f, 0.0f);
    int opened = 0;
    for (int i = 1; i <= 30000 && opened == 0; ++i) {
        renderResonators();
        if (resonatorDrive.gateLevel.lane(0) == 1.0f) opened = i;
    }
    EXPECT_EQ(opened, 25003);
    // The step is still positive here, so the level must be held at exactly 1 instead of growing
    // on.
    for (int i = 0; i < 1000; ++i) renderResonators();
    EXPECT_EQ(resonatorDrive.gateLevel.lane(0), 1.0f);
    resonatorDrive.gateStep = Float4::fromLanes(-0.0011f, 0.0f, 4e-05f, 0.0f);
    int closed = 0;
    for (int i = 1; i <= 2000 && closed == 0; ++i) {
        renderResonators();
        if (resonatorDrive.gateLevel.lane(0) == 0.0f) closed = i;
    }
    EXPECT_EQ(closed, 910);
    // Lane 2 kept its opening step while lane 0 closed, and lane 3 never had a step: the gates
    // move independently.
    EXPECT_EQ(resonatorDrive.gateLevel.lane(2), 1.0f);
    EXPECT_EQ(resonatorDrive.gateLevel.lane(3), 0.0f);
}

// Channel 0 lanes 0 .. 2 play the silent programs that feed the resonators.
void playExciters()
{
    // Lane 1 plays program 1 and its neighbours program 0, on notes 45, 52 and 59. The gate steps
    // are written after the notes, so they hold whatever the notes did.
    for (uint32_t lane = 0; lane < 3; ++lane) {
        programChange(voiceLane(0, lane), lane == 1 ? 1 : 0);
        noteOn(voiceLane(0, lane), 45 + 7 * lane, 100);
    }
    resonatorDrive.gateStep = Float4::fromLanes(4e-05f, 4e-05f, 4e-05f, 0.0f);
}

TEST_F(BusResonators, ZeroGainsAddExactlyNothingWhileTheFiltersRun)
{
    playExciters();
    // Long enough for the gates to open fully, which takes 25003 samples, so the zero sends are
    // also checked with the exciters at full strength.
    for (int i = 0; i < 30000; ++i) {
        renderChannels();
        renderResonators();
        ASSERT_TRUE(sendsAreExactlyZero()) << "sample " << i;
    }
    // Without these two checks the zero sends would prove nothing, as filters that never ran would
    // give them too.
    EXPECT_GT(busResonators[1].groups[2].powerFollower.state.lane(1), 0.0f);
    EXPECT_NE(busResonators[0].groups[0].exciterFilter.stage2Real.lane(0), 0.0f);
}

// Mean square of one mode's output over a stretch, read back from send 0.
double settledModePower(int mode, bool excited)
{
    // Either way lane 0 has program 0, whose pan and send level are divided out below. Without
    // excitation no note is played and the gates get no opening step.
    if (excited)
        playExciters();
    else
        programChange(voiceLane(0, 0), 0);
    // With every other gain at zero, lane mode % 4 of the send carries this one mode, though modes
    // of the other groups share the lane. Mode 5, for instance, is heard in lane 1.
    busResonators[0].groups[mode / 4].gain.setLane(mode % 4, 1.0f);
    const float pan = channels[0].liveParameters[kLivePan].lane(0);
    const float level = channels[0].liveParameters[kLiveSendLevel0].lane(0);
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 60000; ++i) {
        renderChannels();
        renderResonators();
        // The first 20000 samples are left out while the level settles; the mean is taken over the
        // other 40000.
        if (i < 20000) continue;
        // Undoes the right-hand pan gain, 1 - pan, and the send level, leaving the mode's own
        // output.
        const double out = sendAccumulators[0].right.lane(mode % 4) / ((1.0 - pan) * level);
        sum += out * out;
        ++count;
    }
    return sum / count;
}

TEST_F(BusResonators, ModeSettlesToUnitPowerWithoutExcitation)
{
    EXPECT_NEAR(settledModePower(5, false), 1.0, 0.25);
}

TEST_F(BusResonators, ModeSettlesToUnitPowerWithExcitation)
{
    const double power = settledModePower(0, true);
    // Makes sure the exciter was really let through, so that this case differs from the one
    // without excitation.
    EXPECT_GT(resonatorDrive.gateLevel.lane(0), 0.9f);
    EXPECT_NEAR(power, 1.0, 0.25);
}

TEST_F(BusResonators, OutputTakesTheExcitingLanesPanAndSendLevelsOfThisSample)
{
    playExciters();
    // Every mode gets a gain so that all four lanes of the sends carry sound; the 2000 samples
    // then fill the filters before the ratio is taken.
    for (int g = 0; g < 4; ++g) busResonators[1].groups[g].gain = Float4::splat(0.5f);
    for (int i = 0; i < 2000; ++i) {
        renderChannels();
        renderResonators();
    }
    // Lane 1 of channel 0 (program 1): pan -4 x 2^-7, every send level non-zero.
    const VoiceLane exciter = voiceLane(0, 1);
    setParameter(exciter, 0, 64);  // pan 0.5: right gain 0.5, left 1.5
    setParameter(exciter, 3, 0);   // no reverb send
    // A single sample is rendered after the change, so pan and send levels that arrived one sample
    // late would fail the checks.
    renderChannels();
    renderResonators();
    const SendPair& main = sendAccumulators[0];
    for (int j = 0; j < 4; ++j) {
        ASSERT_NE(main.right.lane(j), 0.0f);
        // The left gain 1.5 over the right gain 0.5. Send 2, whose level is now 0, must be exactly
        // zero, while send 3 goes on sounding.
        EXPECT_NEAR(main.left.lane(j) / main.right.lane(j), 3.0f, 1e-5f) << j;
        EXPECT_EQ(sendAccumulators[2].right.lane(j), 0.0f);
        EXPECT_EQ(sendAccumulators[2].left.lane(j), 0.0f);
        EXPECT_NE(sendAccumulators[3].right.lane(j), 0.0f);
    }
}

TEST_F(Effects, CombSetUp)
{
    // Longer loops get less feedback so that all die away at one rate: ln(0.9987291) / 127 and
    // ln(0.9974898) / 251 are both about -1.0013e-5.
    EXPECT_NEAR(combFeedback(127), 0.9987291f, 1e-7f);
    EXPECT_NEAR(combFeedback(251), 0.9974898f, 1e-7f);
    EXPECT_EQ(combs[0].feedback.lane(0), combFeedback(127));
    EXPECT_EQ(combs[5].feedback.lane(3), combFeedback(241));
    // The delays are the loop numbers times 60: 127 x 60 = 7620 and 251 x 60 = 15060.
    EXPECT_EQ(combs[0].delays.lane(0), 7620.0f);
    EXPECT_EQ(combs[5].delays.lane(2), 15060.0f);
    EXPECT_EQ(combs[3].line.byteMask, 0xFFFFu);
    EXPECT_EQ(chorusLine.byteMask, 0x1FFFFu);
    EXPECT_EQ(echoLine.byteMask, 0x7FFFFu);
    EXPECT_EQ(chorusLfo.stage1Real.lane(0), 1024.0f);
    EXPECT_EQ(chorusLfo.stage1Real.lane(1), 0.0f);
}

// Runs the bus stages alone with one impulse placed into a send at frame 0.
std::vector<uint32_t> impulseResponse(int send, float right, float left, int frames)
{
    std::vector<uint32_t> out;
    for (int n = 0; n < frames; ++n) {
        // The channels are not run here, so the sends are cleared by hand in each frame and the
        // impulse enters just once.
        for (SendPair& s : sendAccumulators) s.right = s.left = Float4::zero();
        if (n == 0) {
            sendAccumulators[send].right = Float4::fromLanes(right, 0, 0, 0);
            sendAccumulators[send].left = Float4::fromLanes(0, 0, left, 0);
        }
        out.push_back(renderBus());
    }
    return out;
}

int firstNonZero(const std::vector<uint32_t>& frames, bool right)
{
    // The impulse enters at frame 0, so the index found is the delay itself. Samples are looked at
    // after rounding to 16 bits: a return too weak to reach one step counts as silence, and -1
    // means the side stayed silent.
    for (size_t n = 0; n < frames.size(); ++n) {
        if ((right ? rightOf(frames[n]) : leftOf(frames[n])) != 0) return static_cast<int>(n);
    }
    return -1;
}

TEST_F(Effects, MainSendReachesTheOutputScaledOnly)
{
    sendAccumulators[0].right = Float4::fromLanes(0.1f, 0.2f, 0.3f, -0.05f);
    sendAccumulators[0].left = Float4::fromLanes(-1.0f, 0.25f, 0.0f, 0.5f);
    const uint32_t frame = renderBus();
    // The lanes are added in the pairs 0 + 2 and 1 + 3, because another order could round
    // differently. The sums are 0.55 and -0.25, which the factor 4000 turns into about 2200 and
    // -1000.
    const float r = (0.1f + 0.3f) + (0.2f + -0.05f);
    const float l = (-1.0f + 0.0f) + (0.25f + 0.5f);
    EXPECT_EQ(rightOf(frame), static_cast<int16_t>(std::nearbyint(r * 4000.0f)));
    EXPECT_EQ(leftOf(frame), static_cast<int16_t>(std::nearbyint(l * 4000.0f)));
}

// The ring holds 8192 samples, and a longer delay wraps round it: 137 x 60 = 8220 comes back after
// 28 samples, 139 x 60 = 8340 after 148.
TEST_F(Effects, CombLoopLengthsAreTheDelayModuloTheRing)
{
    // Reverb only: comb 0 lane 3 (L = 137) returns the left side after 28
    // samples, comb 0 lane 2 (L = 139) the right after 148; nothing crosses.
    const std::vector<uint32_t> leftOnly = impulseResponse(2, 0.0f, 4.0f, 400);
    EXPECT_EQ(firstNonZero(leftOnly, false), 28);
    EXPECT_EQ(firstNonZero(leftOnly, true), -1);
    // Twice 28: the first return has gone round the loop once more.
    EXPECT_NE(leftOf(leftOnly[56]), 0);
    // Starts from a fresh state, as the tail of the left impulse would otherwise still be circling
    // during the second measurement.
    startSynth();
    const std::vector<uint32_t> rightOnly = impulseResponse(2, 4.0f, 0.0f, 400);
    EXPECT_EQ(firstNonZero(rightOnly, true), 148);
    EXPECT_EQ(firstNonZero(rightOnly, false), -1);
}

TEST_F(Effects, EchoReturnsOnTheOtherSideEvery20000Samples)
{
    const std::vector<uint32_t> out = impulseResponse(3, 8.0f, 0.0f, 40001);
    EXPECT_EQ(firstNonZero(out, false), 20000);
    EXPECT_EQ(firstNonZero(out, true), 40000);  // the reverb keeps the first return's side
    // An impulse of 8 leaves the main scaling as 8 x 4000 = 32000, so the division gives the gain
    // of the return. One pass keeps a little under 0.4, and the second about 0.4 x 0.4 = 0.16.
    const double first = leftOf(out[20000]) / 32000.0;
    EXPECT_GT(first, 0.38);
    EXPECT_LT(first, 0.4);
    const double second = rightOf(out[40000]) / 32000.0;
    EXPECT_NEAR(second, 0.16, 0.02);
}

TEST_F(Effects, ChorusIsSilentForItsFirst837Frames)
{
    const std::vector<uint32_t> out = impulseResponse(1, 4.0f, 4.0f, 1000);
    const int left = firstNonZero(out, false);
    const int right = firstNonZero(out, true);
    EXPECT_GE(left, 837);
    EXPECT_LE(left, 840);
    EXPECT_GE(right, 925);
    EXPECT_LE(right, 928);
}

// The first sound on the right comes one echo delay after the chorus would have given it. The
// bounds add 20000 to the earliest left and the latest right onset of the chorus test, since the
// echo swaps sides. Any direct chorus sound would be found near frame 925 and fail the lower
// bound.
TEST_F(Effects, ChorusIntoEchoIsHeardOnlyThroughTheEcho)
{
    const std::vector<uint32_t> out = impulseResponse(4, 8.0f, 8.0f, 21000);
    const int right = firstNonZero(out, true);
    EXPECT_GE(right, 20000 + 837);
    EXPECT_LE(right, 20000 + 928);
}

}  // namespace
