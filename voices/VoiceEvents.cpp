// The voice events: note on and off, program change and live parameter change,
// each writing only its own lane's element of the channel's fields.
#include "voices/VoiceEvents.h"

#include <cmath>

namespace {

// A lane with all 32 bits set: the "true" of a mask.
float allBitsFloat()
{
    return scalar4::floatOf(0xFFFFFFFFu);
}

float pow2f(float x)
{
    return static_cast<float>(pow2(static_cast<double>(x)));
}

// Shape t = shape + 0.5 sets the wrap limit and both slopes of an oscillator.
void setShape(Oscillator& o, uint32_t lane, float shape)
{
    const float t = shape + 0.5f;
    o.wrapLimit.setLane(lane, t);
    o.risingSlope.setLane(lane, 1.0f / t);
    o.fallingSlope.setLane(lane, 1.0f / (t - 1.0f));
}

// The parameters of the program the lane plays; null for a lane of no channel,
// or one that has no program yet.
const float* playedParameters(VoiceLane target)
{
    if (target.channel == nullptr) return nullptr;
    const InstrumentProgram* program = target.channel->program[target.lane & 3u];
    return program == nullptr ? nullptr : program->parameters;
}

}  // namespace

VoiceLane voiceLane(uint32_t channel, uint32_t lane)
{
    return {channel < kChannelCount ? &channels[channel] : nullptr, lane & 3u};
}

void noteOn(VoiceLane target, int32_t note, int32_t velocity)
{
    ++channelEdits;
    const float* p = playedParameters(target);
    if (p == nullptr) return;
    ChannelState& ch = *target.channel;
    const uint32_t lane = target.lane & 3u;

    // Wrapping subtraction: the note is a plain 32-bit integer from the song.
    ch.note.setLane(lane, static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(note) - 69u)));
    ch.velocity.setLane(lane, static_cast<float>(velocity) * 0.007874016f);

    const float fade = p[kParamLfoFade];
    if (fade == 0.0f) {
        ch.lfoFade.level.setLane(lane, 1.0f);
        ch.lfoFade.decayMask.setLane(lane, allBitsFloat());
    } else {
        ch.lfoFade.decayMask.setLane(lane, 0.0f);
    }
    ch.lfoFade.attackStep.setLane(lane, pow2f(fade));
    ch.lfoFade.sustainLevel.setLane(lane, 1.0f);

    for (int i = 0; i < 3; ++i) {
        const int b = kParamEnvelope1Attack + 4 * i;
        Envelope& e = ch.envelopes[i];
        e.attackStep.setLane(lane, pow2f(p[b]));
        e.decayStep.setLane(lane, -pow2f(p[b + 1]));
        e.sustainLevel.setLane(lane, p[b + 2]);
        e.decayMask.setLane(lane, 0.0f);
    }
}

void noteOff(VoiceLane target)
{
    ++channelEdits;
    const float* p = playedParameters(target);
    if (p == nullptr) return;
    ChannelState& ch = *target.channel;
    const uint32_t lane = target.lane & 3u;

    // A fade exponent of 0 means full depth at once and for good.
    const float fade = p[kParamLfoFade];
    if (fade != 0.0f) {
        ch.lfoFade.attackStep.setLane(lane, -pow2f(fade));
        ch.lfoFade.decayMask.setLane(lane, 0.0f);
    }
    // Release is an attack with a negative step: down to 0, and held there.
    for (int i = 0; i < 3; ++i) {
        const int b = kParamEnvelope1Attack + 4 * i;
        Envelope& e = ch.envelopes[i];
        e.attackStep.setLane(lane, -pow2f(p[b + 3]));
        e.decayMask.setLane(lane, 0.0f);
    }
}

void programChange(VoiceLane target, uint32_t program)
{
    ++channelEdits;
    if (target.channel == nullptr) return;
    ChannelState& ch = *target.channel;
    const uint32_t lane = target.lane & 3u;
    if (program >= static_cast<uint32_t>(kProgramCount)) program = 0;
    const InstrumentProgram& decoded = decodedPrograms[program];
    const float* p = decoded.parameters;
    ch.program[lane] = &decoded;

    for (int i = 0; i < 3; ++i) {
        const int b = kParamOscillator1Level + 3 * i;
        OscillatorSlot& slot = ch.oscillators[i];
        slot.level.setLane(lane, p[b]);
        slot.ratio.setLane(lane, pow2f(p[b + 1]));
        setShape(slot.oscillator, lane, p[b + 2]);
    }

    for (int f = 0; f < 2; ++f) {
        const int b = kParamFilter1Cutoff + 8 * f;
        ChannelFilter& filter = ch.filters[f];
        Float4* fields[8] = {&filter.cutoff,   &filter.damping,       &filter.keyTracking, &filter.envelopeDepth,
                             &filter.lfoDepth, &filter.deviationGain, &filter.lowGain,     &filter.bandGain};
        for (int k = 0; k < 8; ++k) fields[k]->setLane(lane, p[b + k]);
    }

    ch.lfo.increment.setLane(lane, p[kParamLfoRate]);
    setShape(ch.lfo, lane, p[kParamLfoShape]);
    ch.lfo.phase.setLane(lane, 0.0f);

    for (int k = 0; k < kLiveParameterCount; ++k) ch.liveParameters[k].setLane(lane, p[k]);
}

void setParameter(VoiceLane target, uint32_t index, int32_t value)
{
    ++channelEdits;
    if (target.channel == nullptr) return;
    // Only parameters 0 .. 10 live in the lane; other indexes change nothing.
    if (index >= static_cast<uint32_t>(kLiveParameterCount)) return;
    const uint32_t lane = target.lane & 3u;
    const float scaled = static_cast<float>(std::ldexp(static_cast<double>(value), kParameterExponents[index]));
    target.channel->liveParameters[index].setLane(lane, scaled);
}
