// The channel stage of every sample: five channels, four voice lanes each, run
// as one straight-line pass per channel on Float4 values.
#include "voices/Channel.h"

#include <cstring>

#include "platform/ProgramState.h"
#include "voices/Noise.h"
#include "voices/SendAccumulators.h"

ChannelState channels[kChannelCount];
SendPair sendAccumulators[kSendCount];

namespace {

// 440 / 44100 and 2 pi 440 / 44100, the nearest 32-bit floats.
constexpr float kIncrementAt440 = 0.009977324f;
constexpr float kAngleAt440 = 0.06268938f;

QVX_INLINE void channelPass(ChannelState& ch, Float4 noise, SendPair* sends) {
    const Float4 one = Float4::splat(1.0f);
    const Float4* live = ch.liveParameters;

    // The LFO, faded in and out by its own envelope.
    const Float4 lfoRaw = oscillatorStep(ch.lfo);
    const Float4 fade = envelopeStep(ch.lfoFade);
    const Float4 lfoOut = fade * lfoRaw;
    ch.lfo.output = lfoOut;

    const Float4 env1 = envelopeStep(ch.envelopes[0]);
    const Float4 env2 = envelopeStep(ch.envelopes[1]);
    const Float4 env3 = envelopeStep(ch.envelopes[2]);

    const Float4 glideRate = live[kLiveGlideRate];
    ch.glide.coefficient = glideRate * glideRate;
    const Float4 glided = glideStep(ch.glide, ch.note).state;

    const Float4 pitch = ((env3 * live[kLivePitchEnvelopeDepth] + lfoOut * live[kLiveVibratoDepth]) +
                          live[kLivePitchOffset]) +
                         glided;
    const Float4 baseIncrement = Float4::splat(kIncrementAt440) * semitoneRatio(pitch);

    // Three oscillators at fixed ratios plus the noise form the source.
    Float4 sourceSum = Float4::zero();
    for (int i = 0; i < 3; ++i) {
        OscillatorSlot& slot = ch.oscillators[i];
        slot.oscillator.increment = baseIncrement * slot.ratio;
        const Float4 o = oscillatorStep(slot.oscillator);
        sourceSum = o * slot.level + sourceSum;
    }
    sourceSum = noise * live[kLiveNoiseLevel] + sourceSum;

    // Both filters take the same source; each recomputes its pole from this
    // sample's modulation, with a radius of (1 + damping)^angle so that the
    // ringing decays by the same amount per radian at every cutoff.
    for (int i = 0; i < 2; ++i) {
        ChannelFilter& f = ch.filters[i];
        const Float4 u = ((glided * f.keyTracking + env3 * f.envelopeDepth) + lfoOut * f.lfoDepth) + f.cutoff;
        const Float4 w = Float4::splat(kAngleAt440) * semitoneRatio(u);
        const Float4 r = binomialPower(f.damping, w);
        const SinCos sc = sinCos(w);
        f.filter.sinCoefficient = sc.sine * r;
        f.filter.cosCoefficient = sc.cosine * r;
        const FilterOutput lb = filterStep(f.filter, sourceSum);
        f.output = (lb.low * f.lowGain + lb.band * f.bandGain) + f.filter.stage1Deviation * f.deviationGain;
    }

    const Float4 amplitude = (ch.filters[0].output * env1 + ch.filters[1].output * env2) * ch.velocity;
    const Float4 pan = live[kLivePan];
    const Float4 right = (one - pan) * amplitude;
    const Float4 left = (one + pan) * amplitude;
    for (int k = 0; k < kSendCount; ++k) {
        const Float4 g = live[kLiveSendLevel0 + k];
        sends[k].right = right * g + sends[k].right;
        sends[k].left = left * g + sends[k].left;
    }
}

}  // namespace

void renderChannels() {
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    nextNoise();
    const Float4 noise = Float4::splat(programState.noiseValue);
    for (int c = 0; c < kChannelCount; ++c) channelPass(channels[c], noise, sends);
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
}

void resetVoices() {
    std::memset(static_cast<void*>(channels), 0, sizeof channels);
    std::memset(static_cast<void*>(sendAccumulators), 0, sizeof sendAccumulators);
    std::memset(static_cast<void*>(decodedPrograms), 0, sizeof decodedPrograms);
}
