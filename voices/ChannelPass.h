// The channel pass, written once over a set of channels: a set names the
// channels it works on together and how their fields are gathered into one
// value and scattered back. `get` reads a field the pass itself changes;
// `param` reads one that only the voice events change, which a set may keep
// gathered for a run. One lane's arithmetic is the same whatever the set, so
// every set gives the same bits. Included by the translation units that
// build the channel stage for one instruction set each; everything here has
// internal linkage so that each keeps its own code.
#pragma once

#include <cstddef>

#include "voices/Channel.h"
#include "voices/SendAccumulators.h"

namespace {

// Byte offset of a field within a ChannelState, from channel 0's copy of it.
QVX_INLINE size_t channelFieldOffset(const Float4& field)
{
    return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&field) -
                               reinterpret_cast<const unsigned char*>(&channels[0]));
}

QVX_INLINE const Float4& channelField(const ChannelState& ch, size_t offset)
{
    return *reinterpret_cast<const Float4*>(reinterpret_cast<const unsigned char*>(&ch) + offset);
}

QVX_INLINE Float4& channelField(ChannelState& ch, size_t offset)
{
    return *reinterpret_cast<Float4*>(reinterpret_cast<unsigned char*>(&ch) + offset);
}

// Fields from `note` on, as Float4 positions.
constexpr size_t kFirstChannelField = offsetof(ChannelState, note);
constexpr int kChannelFieldCount = static_cast<int>((sizeof(ChannelState) - kFirstChannelField) / sizeof(Float4));

// Whether a record template holds nothing but fields of its value type.
template <template <class> class Record>
constexpr bool onlyValueFields()
{
    return sizeof(Record<char>) * sizeof(Float4) == sizeof(Record<Float4>);
}

// The field positions above, and the caches that gather a field per position,
// take every field of ChannelState from `note` on to be one Float4: a field
// of another type there would be gathered as part of a Float4, one before
// `note` not at all.
static_assert(onlyValueFields<OscillatorT>() && onlyValueFields<EnvelopeT>() && onlyValueFields<ResonantFilterT>() &&
                  onlyValueFields<SmootherT>(),
              "channel fields from `note` on are Float4s: the primitives' records hold Float4 fields only");
static_assert(sizeof(OscillatorSlot) == 2 * sizeof(Float4) + sizeof(Oscillator) &&
                  sizeof(ChannelFilter) == sizeof(ResonantFilter) + 9 * sizeof(Float4),
              "channel fields from `note` on are Float4s: OscillatorSlot and ChannelFilter hold Float4 fields only");
static_assert(sizeof(ChannelState) == kFirstChannelField + (2 + kLiveParameterCount) * sizeof(Float4) +
                                          sizeof(ChannelState::oscillators) + sizeof(ChannelState::envelopes) +
                                          sizeof(ChannelState::filters) + sizeof(Smoother) + sizeof(Oscillator) +
                                          sizeof(Envelope),
              "channel fields from `note` on are Float4s: ChannelState has no other field from `note` on");
static_assert(kFirstChannelField == sizeof(ChannelState::program),
              "channel fields from `note` on are Float4s: `note` follows the program pointers directly");

QVX_INLINE int channelFieldIndex(const Float4& field)
{
    return static_cast<int>((channelFieldOffset(field) - kFirstChannelField) / sizeof(Float4));
}

// Every field of a set's channels gathered as the set's value: the wide
// builds gather them when a run starts and scatter them back when it ends.
template <class Value>
struct ChannelFieldCache {
    Value fields[kChannelFieldCount];
};

template <class Set>
QVX_INLINE OscillatorT<typename Set::Value> loadOscillator(const Set& set, const Oscillator& o)
{
    using V = typename Set::Value;
    return {set.param(o.increment),    set.param(o.wrapLimit), set.param(o.risingSlope),
            set.param(o.fallingSlope), set.get(o.phase),       V::zero()};
}

template <class Set>
QVX_INLINE EnvelopeT<typename Set::Value> loadEnvelope(const Set& set, const Envelope& e)
{
    return {set.param(e.attackStep), set.param(e.decayStep), set.param(e.sustainLevel), set.get(e.decayMask),
            set.get(e.level)};
}

template <class Set>
QVX_INLINE void storeEnvelope(const Set& set, const Envelope& e, const EnvelopeT<typename Set::Value>& v)
{
    set.put(e.decayMask, v.decayMask);
    set.put(e.level, v.level);
}

template <class Set>
QVX_INLINE ResonantFilterT<typename Set::Value> loadFilterStates(const Set& set, const ResonantFilter& f)
{
    using V = typename Set::Value;
    return {V::zero(),
            V::zero(),
            set.get(f.stage1Real),
            set.get(f.stage1Imag),
            V::zero(),
            set.get(f.stage2Real),
            set.get(f.stage2Imag)};
}

template <class Set>
QVX_INLINE void storeFilter(const Set& set, const ResonantFilter& f, const ResonantFilterT<typename Set::Value>& v)
{
    set.put(f.sinCoefficient, v.sinCoefficient);
    set.put(f.cosCoefficient, v.cosCoefficient);
    set.put(f.stage1Real, v.stage1Real);
    set.put(f.stage1Imag, v.stage1Imag);
    set.put(f.stage1Deviation, v.stage1Deviation);
    set.put(f.stage2Real, v.stage2Real);
    set.put(f.stage2Imag, v.stage2Imag);
}

// 440 / 44100 and 2 pi 440 / 44100, the nearest 32-bit floats.
constexpr float kIncrementAt440 = 0.009977324f;
constexpr float kAngleAt440 = 0.06268938f;

// A filter's pole for this sample: sine and cosine of the cutoff angle, each
// times the radius (1 + damping)^angle.
template <class V>
QVX_INLINE SinCosT<V> filterPole(V cutoff, V damping)
{
    const V w = V::splat(kAngleAt440) * semitoneRatio(cutoff);
    const V r = binomialPower(damping, w);
    const SinCosT<V> sc = sinCos(w);
    return {sc.sine * r, sc.cosine * r};
}

// The latest pole of a filter, for one part of a set's value, and the cutoff
// it came from. The pole is a function of the cutoff's bits and of the
// damping, which only the voice events change; so while the cutoff stays the
// same and no event has come (the stamp has not moved), so does the pole
// (held notes on steady filters), and it is given again.
template <class P>
struct KeptPole {
    P cutoff;
    SinCosT<P> pole;
    uint32_t stamp;
    bool valid;
};

template <class P>
QVX_INLINE void keptPole(KeptPole<P>& k, uint32_t stamp, const P& cutoff, const P& damping, P& sine, P& cosine)
{
    if (!(k.valid && k.stamp == stamp && sameBits(k.cutoff, cutoff))) {
        const SinCosT<P> p = filterPole(cutoff, damping);
        k.cutoff = cutoff;
        k.pole = p;
        k.stamp = stamp;
        k.valid = true;
    }
    sine = k.pole.sine;
    cosine = k.pole.cosine;
}

// The same for the pitch's semitone ratio.
template <class P>
struct KeptRatio {
    P pitch;
    P ratio;
    uint32_t stamp;
    bool valid;
};

template <class P>
QVX_INLINE P keptRatio(KeptRatio<P>& k, uint32_t stamp, const P& pitch)
{
    if (!(k.valid && k.stamp == stamp && sameBits(k.pitch, pitch))) {
        k.ratio = semitoneRatio(pitch);
        k.pitch = pitch;
        k.stamp = stamp;
        k.valid = true;
    }
    return k.ratio;
}

// A set may keep these (then it has `cachedPole` and `cachedRatio`); the
// others compute them every sample.
template <class Set, class V>
QVX_INLINE auto setFilterPole(const Set& set, int filter, const V& cutoff, const V& damping, int)
    -> decltype(set.cachedPole(filter, cutoff, damping))
{
    return set.cachedPole(filter, cutoff, damping);
}

template <class Set, class V>
QVX_INLINE SinCosT<V> setFilterPole(const Set&, int, const V& cutoff, const V& damping, long)
{
    return filterPole(cutoff, damping);
}

template <class Set, class V>
QVX_INLINE auto setPitchRatio(const Set& set, const V& pitch, int) -> decltype(set.cachedRatio(pitch))
{
    return set.cachedRatio(pitch);
}

template <class Set, class V>
QVX_INLINE V setPitchRatio(const Set&, const V& pitch, long)
{
    return semitoneRatio(pitch);
}

// One sample of every lane of the set's channels, adding into the sends. The
// loops over oscillators, envelopes and filters are unrolled so that every
// field's place in a set's copy is a constant.
template <class Set, class Sends>
QVX_INLINE void channelPass(const Set& set, typename Set::Value noise, Sends& sends)
{
    using V = typename Set::Value;
    const ChannelState& ch = channels[0];  // names the fields; the set picks the channels
    const V one = V::splat(1.0f);
    const Float4* live = ch.liveParameters;

    // The LFO, faded in and out by its own envelope.
    OscillatorT<V> lfo = loadOscillator(set, ch.lfo);
    const V lfoRaw = oscillatorStep(lfo);
    EnvelopeT<V> fade = loadEnvelope(set, ch.lfoFade);
    const V lfoOut = envelopeStep(fade) * lfoRaw;
    set.put(ch.lfo.phase, lfo.phase);
    set.put(ch.lfo.output, lfoOut);
    storeEnvelope(set, ch.lfoFade, fade);

    V env[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        EnvelopeT<V> e = loadEnvelope(set, ch.envelopes[i]);
        env[i] = envelopeStep(e);
        storeEnvelope(set, ch.envelopes[i], e);
    }

    const V glideRate = set.param(live[kLiveGlideRate]);
    SmootherT<V> glide{glideRate * glideRate, set.get(ch.glide.state)};
    const V glided = glideStep(glide, set.param(ch.note)).state;
    set.put(ch.glide.coefficient, glide.coefficient);
    set.put(ch.glide.state, glide.state);

    const V pitch = ((env[2] * set.param(live[kLivePitchEnvelopeDepth]) + lfoOut * set.param(live[kLiveVibratoDepth])) +
                     set.param(live[kLivePitchOffset])) +
                    glided;
    const V baseIncrement = V::splat(kIncrementAt440) * setPitchRatio(set, pitch, 0);

    // Three oscillators at fixed ratios plus the noise form the source.
    V sourceSum = V::zero();
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const OscillatorSlot& slot = ch.oscillators[i];
        OscillatorT<V> osc = loadOscillator(set, slot.oscillator);
        osc.increment = baseIncrement * set.param(slot.ratio);
        const V o = oscillatorStep(osc);
        sourceSum = o * set.param(slot.level) + sourceSum;
        set.put(slot.oscillator.increment, osc.increment);
        set.put(slot.oscillator.phase, osc.phase);
        set.put(slot.oscillator.output, osc.output);
    }
    sourceSum = noise * set.param(live[kLiveNoiseLevel]) + sourceSum;

    // Both filters take the same source; each recomputes its pole from this
    // sample's modulation, with a radius of (1 + damping)^angle so that the
    // ringing decays by the same amount per radian at every cutoff.
    V output[2];
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        const ChannelFilter& f = ch.filters[i];
        const V u = ((glided * set.param(f.keyTracking) + env[2] * set.param(f.envelopeDepth)) +
                     lfoOut * set.param(f.lfoDepth)) +
                    set.param(f.cutoff);
        const SinCosT<V> pole = setFilterPole(set, i, u, set.param(f.damping), 0);
        ResonantFilterT<V> filter = loadFilterStates(set, f.filter);
        filter.sinCoefficient = pole.sine;
        filter.cosCoefficient = pole.cosine;
        const FilterOutputT<V> lb = filterStep(filter, sourceSum);
        output[i] = (lb.low * set.param(f.lowGain) + lb.band * set.param(f.bandGain)) +
                    filter.stage1Deviation * set.param(f.deviationGain);
        storeFilter(set, f.filter, filter);
        set.put(f.output, output[i]);
    }

    const V amplitude = (output[0] * env[0] + output[1] * env[1]) * set.param(ch.velocity);
    const V pan = set.param(live[kLivePan]);
    // 1 - pan and 1 + pan: sums with the constant 1, never denormal.
    const V right = subUnflushed(one, pan) * amplitude;
    const V left = addUnflushed(one, pan) * amplitude;
    V levels[kSendCount];
    for (int k = 0; k < kSendCount; ++k) levels[k] = set.param(live[kLiveSendLevel0 + k]);
    set.addSends(sends, right, left, levels);
}

}  // namespace
