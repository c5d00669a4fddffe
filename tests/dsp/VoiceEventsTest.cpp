// Program decoding and the four voice events, down to which lane and field
// each one writes.
#include <gtest/gtest.h>

#include <cstring>

#include "DspFixture.h"
#include "voices/Channel.h"
#include "voices/InstrumentProgram.h"
#include "voices/VoiceEvents.h"

namespace {

using VoiceEvents = DspTest;

// Every float of the channel after the program references, as raw bits.
constexpr size_t kFloatsAfterPrograms = (sizeof(ChannelState) - offsetof(ChannelState, note)) / sizeof(float);

// Collects one lane by starting at its float and stepping four at a time, which relies on
// everything from note onwards being laid out in groups of four lanes. The values are copied as
// raw bits because a set decay mask is all ones, a NaN as a float, and would compare unequal even
// to itself.
std::vector<uint32_t> laneBitsOf(const ChannelState& ch, uint32_t lane)
{
    std::vector<uint32_t> bits;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&ch) + offsetof(ChannelState, note);
    for (size_t i = lane; i < kFloatsAfterPrograms; i += 4) {
        uint32_t b;
        std::memcpy(&b, base + i * sizeof(float), sizeof b);
        bits.push_back(b);
    }
    return bits;
}

// A decoded value is mantissa x 2^exponent. The three hand-made pairs take both ends of the
// mantissa range and a tiny exponent: -128 x 2^-7 = -1, 127 x 2^3 = 1016 and 1 x 2^-19.
TEST_F(VoiceEvents, DecodedProgramValues)
{
    EXPECT_EQ(decodedPrograms[0].parameters[kParamLfoRate], 3.0f / 524288.0f);
    EXPECT_EQ(decodedPrograms[7].parameters[kParamLfoShape], 0.49609375f);
    EXPECT_EQ(decodedPrograms[1].parameters[kParamLfoFade], -16.75f);
    EXPECT_EQ(decodedPrograms[0].parameters[kParamGlideRate], 0.046875f);
    float out[3];
    const int8_t mantissas[3] = {-128, 127, 1};
    const int8_t exponents[3] = {-7, 3, -19};
    decodeParameters(mantissas, exponents, 3, out);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 1016.0f);
    EXPECT_EQ(out[2], 0x1p-19f);
}

TEST_F(VoiceEvents, ProgramChangeLoadsOscillatorsFiltersLfoAndLiveParameters)
{
    const VoiceLane target = voiceLane(1, 2);
    programChange(target, 7);
    const ChannelState& ch = channels[1];
    EXPECT_EQ(ch.program[2], &decodedPrograms[7]);
    // The wrap limit is 255/256, so the triangle is nearly a rising saw. The falling slope is 1 /
    // (limit - 1) = 1 / (-1/256) = -256, and the rising slope is 1 / limit.
    EXPECT_EQ(ch.lfo.wrapLimit.lane(2), 0.99609375f);
    EXPECT_EQ(ch.lfo.fallingSlope.lane(2), -256.0f);
    EXPECT_EQ(ch.lfo.risingSlope.lane(2), 1.0f / 0.99609375f);
    EXPECT_EQ(ch.lfo.increment.lane(2), 72.0f * 0x1p-19f);
    EXPECT_EQ(ch.oscillators[0].ratio.lane(2), 2.0f);  // ratio exponent 32 x 2^-5
    // Ratios are stored as powers of two, so an exponent of -1/256 of an octave detunes this
    // oscillator by about 4.7 cents downwards.
    EXPECT_EQ(ch.oscillators[2].ratio.lane(2), static_cast<float>(pow2(-1.0 / 256.0)));
    EXPECT_EQ(ch.oscillators[1].level.lane(2), 127.0f / 128.0f);
    EXPECT_EQ(ch.filters[0].envelopeDepth.lane(2), -48.0f);
    EXPECT_EQ(ch.filters[1].cutoff.lane(2), 12.0f);
    EXPECT_EQ(ch.liveParameters[kLivePitchEnvelopeDepth].lane(2), -48.0f);
    EXPECT_EQ(ch.liveParameters[kLiveSendLevel0 + 3].lane(2), 1.0f);  // 16 x 2^-4
}

TEST_F(VoiceEvents, ProgramNumbersOutOfRangeSelectProgramZero)
{
    for (uint32_t program : {12u, 255u, 0xFFFFFFFFu}) {
        // Program 5 is loaded first so that the lane visibly changes to program 0. Without it, a
        // call that did nothing could pass on the second and third numbers.
        programChange(voiceLane(0, 1), 5);
        programChange(voiceLane(0, 1), program);
        EXPECT_EQ(channels[0].program[1], &decodedPrograms[0]) << program;
    }
}

TEST_F(VoiceEvents, SetParameterScalesByTheParameterExponentUntilTheNextProgramChange)
{
    const VoiceLane target = voiceLane(2, 3);
    programChange(target, 2);
    const ChannelState& ch = channels[2];
    // The value is scaled by the parameter's own exponent: 50 x 2^-4 = 3.125 for this send level,
    // while the pitch offset takes -12 unscaled.
    setParameter(target, 5, 50);
    setParameter(target, 6, -12);
    EXPECT_EQ(ch.liveParameters[kLiveSendLevel0 + 4].lane(3), 3.125f);
    EXPECT_EQ(ch.liveParameters[kLivePitchOffset].lane(3), -12.0f);

    // Indexes past the live parameters change nothing at all.
    const ChannelState before = ch;
    for (uint32_t index : {11u, 50u, 51u, 200u, 0xFFFFFFFFu}) setParameter(target, index, 1);
    EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);

    // Loading the same program again still rewrites the live parameters, so values set by
    // setParameter last only until then.
    programChange(target, 2);
    EXPECT_EQ(ch.liveParameters[kLiveSendLevel0 + 4].lane(3), 0.25f);
    EXPECT_EQ(ch.liveParameters[kLivePitchOffset].lane(3), 0.0f);
}

TEST_F(VoiceEvents, NoteOnSetsNoteVelocityAndEnvelopeRates)
{
    const VoiceLane target = voiceLane(3, 0);
    programChange(target, 2);
    const ChannelState& ch = channels[3];
    // Notes are held as semitones from note 69, so 57 gives -12 and 127 gives 58. Velocity is
    // multiplied by a float close to 1/127. The exact comparison in the loop pins that
    // multiplication, since a division by 127 could differ in the last bit.
    const struct {
        int32_t note, velocity;
        float wantNote, wantVelocity;
    } cases[] = {
        {69, 64, 0.0f, 0.503937f},
        {57, 16, -12.0f, 0.1259843f},
        {127, 127, 58.0f, 1.0f},
    };
    for (const auto& c : cases) {
        noteOn(target, c.note, c.velocity);
        EXPECT_EQ(ch.note.lane(0), c.wantNote);
        EXPECT_FLOAT_EQ(ch.velocity.lane(0), c.wantVelocity);
        EXPECT_EQ(ch.velocity.lane(0), static_cast<float>(c.velocity) * 0.007874016f);
    }
    // Envelope 1 of program 2: attack 2^-5, decay -2^-12.25, sustain 0.75.
    EXPECT_EQ(ch.envelopes[0].attackStep.lane(0), 0x1p-5f);
    // Decay is stored as a negative step. At 2^-12.25 a step, the fall from 1 to the sustain level
    // of 0.75 takes about 1218 steps, against 32 for the attack from 0.
    EXPECT_EQ(ch.envelopes[0].decayStep.lane(0), -static_cast<float>(pow2(-12.25)));
    EXPECT_EQ(ch.envelopes[0].sustainLevel.lane(0), 0.75f);
    // A cleared mask means the envelope is still in its attack. It is set only on the step after
    // the level has reached 1.
    EXPECT_EQ(ch.envelopes[0].decayMask.laneBits(0), 0u);
}

TEST_F(VoiceEvents, NoteOnRestartsTheAttackFromTheCurrentLevel)
{
    const VoiceLane target = voiceLane(0, 0);
    programChange(target, 2);
    noteOn(target, 60, 100);
    for (int i = 0; i < 10; ++i) renderSample();
    const float level = channels[0].envelopes[0].level.lane(0);
    const float phase = channels[0].oscillators[0].oscillator.phase.lane(0);
    // A level above 0 is needed for the check below to mean anything: at 0, a note that reset its
    // envelope would look the same as one that carried on.
    EXPECT_GT(level, 0.0f);
    noteOff(target);
    noteOn(target, 62, 100);
    EXPECT_EQ(channels[0].envelopes[0].level.lane(0), level);
    EXPECT_EQ(channels[0].oscillators[0].oscillator.phase.lane(0), phase);
}

TEST_F(VoiceEvents, LfoFadeRisesAndFallsAtItsRateOrActsAtOnce)
{
    const VoiceLane faded = voiceLane(0, 1);
    const VoiceLane immediate = voiceLane(0, 2);
    programChange(faded, 1);      // fade exponent -16.75
    programChange(immediate, 0);  // fade exponent 0
    noteOn(faded, 60, 100);
    noteOn(immediate, 60, 100);
    // A reference, not a copy, so each check below sees the state as the events and rendered
    // samples have left it.
    const Envelope& fade = channels[0].lfoFade;
    const float rate = static_cast<float>(pow2(-16.75));
    EXPECT_EQ(fade.attackStep.lane(1), rate);
    EXPECT_EQ(fade.decayMask.laneBits(1), 0u);
    // With a fade exponent of 0, noteOn puts the level at 1 and sets the mask at once, so this
    // lane has no rise to wait for.
    EXPECT_EQ(fade.level.lane(2), 1.0f);
    EXPECT_EQ(fade.decayMask.laneBits(2), 0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) renderSample();
    // The rate is about 9.07e-6 a sample, so the level is near 0.00907 here. The tolerance allows
    // for rounding summed over 1000 additions.
    EXPECT_NEAR(fade.level.lane(1), 1000 * rate, 1e-6f);
    EXPECT_EQ(fade.level.lane(2), 1.0f);

    noteOff(faded);
    noteOff(immediate);
    // Release reuses the attack step with its sign turned, so the fade falls as fast as it rose.
    // The lane that acts at once is left at 1 with its mask set.
    EXPECT_EQ(fade.attackStep.lane(1), -rate);
    EXPECT_EQ(fade.level.lane(2), 1.0f);
    EXPECT_EQ(fade.decayMask.laneBits(2), 0xFFFFFFFFu);
    // The fall takes about as many samples as the 1000 of the rise. The 100 more show that the
    // level stops at exactly 0 and does not go negative.
    for (int i = 0; i < 1100; ++i) renderSample();
    EXPECT_EQ(fade.level.lane(1), 0.0f);
    EXPECT_EQ(fade.level.lane(2), 1.0f);
}

TEST_F(VoiceEvents, EachEventWritesOnlyItsOwnLane)
{
    for (uint32_t lane = 0; lane < 4; ++lane) programChange(voiceLane(4, lane), 3 + lane);
    for (uint32_t lane = 0; lane < 4; ++lane) noteOn(voiceLane(4, lane), 50 + lane, 90);
    // Rendering first moves the lanes away from their starting values, so a stray write is more
    // likely to show. No sample is rendered after the snapshot, because that would change the
    // other lanes too.
    for (int i = 0; i < 100; ++i) renderSample();
    const ChannelState& ch = channels[4];
    const std::vector<uint32_t> others[3] = {laneBitsOf(ch, 0), laneBitsOf(ch, 1), laneBitsOf(ch, 3)};
    const VoiceLane target = voiceLane(4, 2);
    programChange(target, 9);
    noteOn(target, 40, 20);
    setParameter(target, 0, -100);
    noteOff(target);
    EXPECT_EQ(laneBitsOf(ch, 0), others[0]);
    EXPECT_EQ(laneBitsOf(ch, 1), others[1]);
    EXPECT_EQ(laneBitsOf(ch, 3), others[2]);
    EXPECT_EQ(ch.liveParameters[kLivePan].lane(2), -100.0f / 128.0f);
}

TEST_F(VoiceEvents, NotesOnALaneWithoutProgramAndBadChannelsAreIgnored)
{
    // The whole channel is compared byte for byte, program references included, so an ignored note
    // may not touch even a field that the other checks leave out.
    const ChannelState before = channels[1];
    noteOn(voiceLane(1, 0), 60, 100);
    noteOff(voiceLane(1, 0));
    EXPECT_EQ(std::memcmp(&before, &channels[1], sizeof before), 0);
    // Channel 4 is in use above and 5 already gives a null channel. The four calls below have no
    // expectation of their own: they pass if each event returns without writing through that null
    // pointer.
    EXPECT_EQ(voiceLane(5, 0).channel, nullptr);
    programChange(voiceLane(5, 0), 1);
    noteOn(voiceLane(9, 1), 60, 100);
    setParameter(voiceLane(7, 1), 0, 1);
    noteOff(voiceLane(6, 3));
}

}  // namespace
