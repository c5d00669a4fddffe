// The per-sample path built for AVX: channels (0, 1) and (2, 3) in two
// eight-lane registers and channel 4 in a four-lane one, each resonator's
// groups (0, 1) and (2, 3) in two, and the ten sums of the sends two to a
// register, worked in blocks of samples stage by stage (see kBlock).
// Every lane runs the same operations as in the portable build, and every sum
// adds in the same order, so the bits are the same; only the number of lanes
// per instruction and the order of independent work differ.
// Built with -mavx and called only when the processor has AVX; in WebAssembly
// the same code works each eight-lane value as two of its four-lane ones.
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include <type_traits>

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/ResonatorPass.h"
#include "state/ProgramState.h"
#include "voices/ChannelPass.h"
#include "voices/Float8.h"
#include "voices/Noise.h"

namespace {

// The ten sums of the sends, two per register.
static_assert(kSendCount == 5, "PackedSends holds sends 0 .. 3 two to a register and send 4 apart: five sends");
struct PackedSends {
    Float8 rights01;  // halves: right of sends 0 and 1
    Float8 rights23;  // halves: right of sends 2 and 3
    Float8 lefts01;
    Float8 lefts23;
    Float8 send4;  // halves: right and left of send 4
};

QVX_INLINE void unpackSends(const PackedSends& p, SendPair* s)
{
    s[0].right = p.rights01.low();
    s[1].right = p.rights01.high();
    s[2].right = p.rights23.low();
    s[3].right = p.rights23.high();
    s[0].left = p.lefts01.low();
    s[1].left = p.lefts01.high();
    s[2].left = p.lefts23.low();
    s[3].left = p.lefts23.high();
    s[4].right = p.send4.low();
    s[4].left = p.send4.high();
}

// Halves (a, a) and (b, b) of a register (a, b), and (a of x, a of y).
#if defined(__AVX__)
QVX_INLINE Float8 lowTwice(Float8 v)
{
    return {_mm256_permute2f128_ps(v.m, v.m, 0x00)};
}
QVX_INLINE Float8 highTwice(Float8 v)
{
    return {_mm256_permute2f128_ps(v.m, v.m, 0x11)};
}
QVX_INLINE Float8 lows(Float8 x, Float8 y)
{
    return {_mm256_permute2f128_ps(x.m, y.m, 0x20)};
}
QVX_INLINE Float8 highs(Float8 x, Float8 y)
{
    return {_mm256_permute2f128_ps(x.m, y.m, 0x31)};
}
#else
QVX_INLINE Float8 lowTwice(Float8 v)
{
    return {v.lo, v.lo};
}
QVX_INLINE Float8 highTwice(Float8 v)
{
    return {v.hi, v.hi};
}
QVX_INLINE Float8 lows(Float8 x, Float8 y)
{
    return {x.lo, y.lo};
}
QVX_INLINE Float8 highs(Float8 x, Float8 y)
{
    return {x.hi, y.hi};
}
#endif

// A source's send levels for the length of a run, laid out like the packed
// sums: (level 0, level 1), (level 2, level 3) and (level 4, level 4).
struct PackedLevels {
    Float8 levels01;
    Float8 levels23;
    Float8 levels44;
};

QVX_INLINE PackedLevels packLevels(const Float4* levels)
{
    return {Float8::join(levels[0], levels[1]), Float8::join(levels[2], levels[3]), Float8::join(levels[4], levels[4])};
}

// One four-lane source's share of every send: right and left in both halves,
// and right beside left; each sum gets right (or left) times its level, added
// after what the sum holds, as the portable sums are defined.
QVX_INLINE void addSource(PackedSends& sends, Float8 right2, Float8 left2, Float8 rightLeft, const PackedLevels& l)
{
    sends.rights01 = right2 * l.levels01 + sends.rights01;
    sends.rights23 = right2 * l.levels23 + sends.rights23;
    sends.lefts01 = left2 * l.levels01 + sends.lefts01;
    sends.lefts23 = left2 * l.levels23 + sends.lefts23;
    sends.send4 = rightLeft * l.levels44 + sends.send4;
}

// The channels' fields for the length of a run, gathered when it starts and
// scattered back when it ends, so that within the run a field is one aligned
// load or store per register.
static_assert(kChannelCount == 5, "the AVX channel sets work channels (0, 1), (2, 3) and 4: five channels");
ChannelFieldCache<Float8> pairFields[2];
ChannelFieldCache<Float4> fifthFields;
PackedLevels channelLevels[kChannelCount];

// The resonators' fields for the length of a run, like pairFields: groups
// (0, 1) and (2, 3) of each resonator.
static_assert(sizeof(BusResonator::groups) == 4 * sizeof(ResonatorGroup),
              "the AVX resonator sets work the group pairs (0, 1) and (2, 3): four groups");
GroupFieldCache<Float8> groupPairs[kResonatorCount][2];
PackedLevels resonatorLevels[kResonatorCount];

// A run is worked in blocks of up to kBlock samples, stage by stage (see
// renderBlock): for each channel register over the whole block, its
// modulators, its pitch ratios and filter poles, its oscillators and then its
// filters; then the resonators' excitation, each resonator's mode filters and
// then its levels, the sends in their order, the effects and the output
// frames. Each stage is a short loop that keeps only
// its own state in registers, and its samples' work does not wait on one
// chain through every stage, so the processor overlaps many samples at once.
// Each lane's operations and the order of every sum are those of the
// portable build.
constexpr uint32_t kBlock = 64;

// Built with QVX_PROFILE_STAGES, each stage is a function of its own, so that
// a profiler shows where the time goes; the bits are the same either way.
#if defined(QVX_PROFILE_STAGES)
#define QVX_STAGE __attribute__((noinline))
#else
#define QVX_STAGE QVX_INLINE
#endif

template <class V>
struct ChannelBlock {
    V pitch[kBlock];
    V cutoff[2][kBlock];
    V envelope[2][kBlock];  // envelopes 1 and 2: the filters' output levels
    V ratio[kBlock];
    V source[kBlock];  // the oscillators and the noise, into both filters
    V sine[2][kBlock];
    V cosine[2][kBlock];
    V right[kBlock];
    V left[kBlock];
};

ChannelBlock<Float8> pairBlocks[2];
ChannelBlock<Float4> fifthBlock;
float blockNoise[kBlock];
Float4 blockLow[kBlock];         // channel 0's filter 1 low output (the stage 2 real state)
Float4 blockExcitation[kBlock];  // the resonators' excitation
// A resonator group pair's outputs; `right` holds the modes' signal from the
// mode filters until the levels turn it into the right output.
struct ResonatorOutput {
    Float8 right[kBlock];
    Float8 left[kBlock];
};
ResonatorOutput resonatorOutputs[kResonatorCount][2];
PackedSends blockSends[kBlock];

// The latest pitch ratio and filter poles of each register, and what they
// came from: the pole is a function of the cutoff's bits and of the damping,
// which only the voice events change, so while the cutoff stays the same
// within a run (held notes on steady filters) the pole is given again. A new
// run forgets them.
template <class V>
struct KeptValues {
    V pitch, ratio;
    bool ratioValid;
    V cutoff[2];
    SinCosT<V> pole[2];
    bool poleValid[2];
};
KeptValues<Float8> pairKept[2];
KeptValues<Float4> fifthKept;

template <class V>
QVX_INLINE V& field(ChannelFieldCache<V>& c, const Float4& f)
{
    return c.fields[channelFieldIndex(f)];
}

// The modulators' running state over a block.
template <class V>
struct ModulatorState {
    OscillatorT<V> lfo;
    EnvelopeT<V> fade;
    EnvelopeT<V> env[3];
    SmootherT<V> glide;
    V lfoOut;
};

// Whether a step changes an envelope or the glide. One that it leaves as it
// is (an envelope holding its sustain or at rest, a glide that has arrived)
// stays so for the rest of the run, since a step depends only on the state
// and on values that only the voice events change: it is then not stepped.
template <class V>
QVX_INLINE bool moves(const EnvelopeT<V>& e)
{
    EnvelopeT<V> t = e;
    envelopeStep(t);
    return !(sameBits(t.level, e.level) && sameBits(t.decayMask, e.decayMask));
}

template <class V>
QVX_INLINE bool moves(const SmootherT<V>& g, const V& target)
{
    SmootherT<V> t = g;
    glideStep(t, target);
    return !sameBits(t.state, g.state);
}

// The block's modulators, with envelopes 1, 2, 3 and the slow pair (the LFO's
// fade and the glide) each stepped or held.
template <bool kMove0, bool kMove1, bool kMove2, bool kMoveSlow, class V>
QVX_INLINE void modulatorLoop(ChannelFieldCache<V>& c, ChannelBlock<V>& b, ModulatorState<V>& m, uint32_t count)
{
    const ChannelState& ch = channels[0];  // names the fields
    const Float4* live = ch.liveParameters;
    const V note = field(c, ch.note);
    const V pitchEnvelopeDepth = field(c, live[kLivePitchEnvelopeDepth]);
    const V vibratoDepth = field(c, live[kLiveVibratoDepth]);
    const V pitchOffset = field(c, live[kLivePitchOffset]);
    for (uint32_t n = 0; n < count; ++n) {
        const V lfoRaw = oscillatorStep(m.lfo);
        m.lfoOut = (kMoveSlow ? envelopeStep(m.fade) : m.fade.level) * lfoRaw;
        const V lfoOut = m.lfoOut;
        const V env0 = kMove0 ? envelopeStep(m.env[0]) : m.env[0].level;
        const V env1 = kMove1 ? envelopeStep(m.env[1]) : m.env[1].level;
        const V env2 = kMove2 ? envelopeStep(m.env[2]) : m.env[2].level;
        const V glided = kMoveSlow ? glideStep(m.glide, note).state : m.glide.state;
        b.pitch[n] = ((env2 * pitchEnvelopeDepth + lfoOut * vibratoDepth) + pitchOffset) + glided;
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const ChannelFilter& f = ch.filters[i];
            b.cutoff[i][n] = ((glided * field(c, f.keyTracking) + env2 * field(c, f.envelopeDepth)) +
                              lfoOut * field(c, f.lfoDepth)) +
                             field(c, f.cutoff);
        }
        b.envelope[0][n] = env0;
        b.envelope[1][n] = env1;
    }
}

template <int kMoving, class V>
QVX_INLINE void modulatorLoopFor(int moving, ChannelFieldCache<V>& c, ChannelBlock<V>& b, ModulatorState<V>& m,
                                 uint32_t count)
{
    if constexpr (kMoving < 16) {
        if (moving == kMoving) {
            modulatorLoop<(kMoving & 1) != 0, (kMoving & 2) != 0, (kMoving & 4) != 0, (kMoving & 8) != 0>(c, b, m,
                                                                                                          count);
            return;
        }
        modulatorLoopFor<kMoving + 1>(moving, c, b, m, count);
    }
}

// The LFO and its fade, the three envelopes, the glide, and from them the
// pitch and both cutoffs of every sample of the block.
template <class V>
QVX_STAGE void modulatorStage(ChannelFieldCache<V>& c, ChannelBlock<V>& b, uint32_t count)
{
    const ChannelState& ch = channels[0];  // names the fields
    const Float4* live = ch.liveParameters;
    ModulatorState<V> m;
    m.lfo = {field(c, ch.lfo.increment),    field(c, ch.lfo.wrapLimit), field(c, ch.lfo.risingSlope),
             field(c, ch.lfo.fallingSlope), field(c, ch.lfo.phase),     V::zero()};
    const Envelope& fe = ch.lfoFade;
    m.fade = {field(c, fe.attackStep), field(c, fe.decayStep), field(c, fe.sustainLevel), field(c, fe.decayMask),
              field(c, fe.level)};
    for (int i = 0; i < 3; ++i) {
        const Envelope& e = ch.envelopes[i];
        m.env[i] = {field(c, e.attackStep), field(c, e.decayStep), field(c, e.sustainLevel), field(c, e.decayMask),
                    field(c, e.level)};
    }
    const V glideRate = field(c, live[kLiveGlideRate]);
    m.glide = {glideRate * glideRate, field(c, ch.glide.state)};
    m.lfoOut = field(c, ch.lfo.output);
    const int moving = (moves(m.env[0]) ? 1 : 0) | (moves(m.env[1]) ? 2 : 0) | (moves(m.env[2]) ? 4 : 0) |
                       (moves(m.fade) || moves(m.glide, field(c, ch.note)) ? 8 : 0);
    modulatorLoopFor<0>(moving, c, b, m, count);
    field(c, ch.lfo.phase) = m.lfo.phase;
    field(c, ch.lfo.output) = m.lfoOut;
    field(c, fe.decayMask) = m.fade.decayMask;
    field(c, fe.level) = m.fade.level;
    for (int i = 0; i < 3; ++i) {
        field(c, ch.envelopes[i].decayMask) = m.env[i].decayMask;
        field(c, ch.envelopes[i].level) = m.env[i].level;
    }
    field(c, ch.glide.coefficient) = m.glide.coefficient;
    field(c, ch.glide.state) = m.glide.state;
}

// The samples [first, end) of a block whose inputs may differ from the
// kept input: before `first` every input has the kept one's bits (none, when
// nothing is kept), and from `end` on every input has the bits of the one
// before it.
struct Span {
    uint32_t first, end;
};

template <class V>
QVX_INLINE Span changedSpan(const V* in, const V& kept, bool valid, uint32_t count)
{
    Span s = {0, count};
    if (valid) {
        while (s.first < count && sameBits(in[s.first], kept)) ++s.first;
    }
    while (s.end > s.first + 1 && sameBits(in[s.end - 1], in[s.end - 2])) --s.end;
    return s;
}

// Outputs outside the span: the kept one before it, the span's last after it.
template <class V>
QVX_INLINE void fillAround(V* out, const V& kept, Span s, uint32_t count)
{
    for (uint32_t n = 0; n < s.first; ++n) out[n] = kept;
    if (s.first == count) return;
    const V tail = out[s.end - 1];
    for (uint32_t n = s.end; n < count; ++n) out[n] = tail;
}

// The semitone ratio of every input of a span.
QVX_INLINE void ratiosOver(const Float8* in, Float8* out, Span s)
{
    for (uint32_t n = s.first; n < s.end; ++n) out[n] = semitoneRatio(in[n]);
}

// filterPole of every input of a span, one step at a time over the span (the
// sines hold the angles in between): two short loops keep more samples in
// flight than one loop of filterPole, about 2 % of the whole render.
QVX_INLINE void polesOver(const Float8* cutoff, Float8 damping, Float8* sine, Float8* cosine, Span s)
{
    for (uint32_t n = s.first; n < s.end; ++n) sine[n] = Float8::splat(kAngleAt440) * semitoneRatio(cutoff[n]);
    for (uint32_t n = s.first; n < s.end; ++n) {
        const Float8 w = sine[n];
        const Float8 r = binomialPower(damping, w);
        const SinCosT<Float8> sc = sinCos(w);
        sine[n] = sc.sine * r;
        cosine[n] = sc.cosine * r;
    }
}

// The same for channel 4 alone: two samples to a register, the last one of
// an odd span alone.
// With a stride of 2 the same works one half of a pair's registers (one
// channel) while the other stays.
QVX_INLINE void ratiosOver(const Float4* in, Float4* out, Span s, uint32_t stride = 1)
{
    uint32_t n = s.first;
    for (; n + 1 < s.end; n += 2) {
        const Float8 r = semitoneRatio(Float8::join(in[n * stride], in[(n + 1) * stride]));
        out[n * stride] = r.low();
        out[(n + 1) * stride] = r.high();
    }
    if (n < s.end) out[n * stride] = semitoneRatio(in[n * stride]);
}

QVX_INLINE void polesOver(const Float4* cutoff, Float4 damping, Float4* sine, Float4* cosine, Span s,
                          uint32_t stride = 1)
{
    const Float8 damping2 = Float8::join(damping, damping);
    uint32_t n = s.first;
    for (; n + 1 < s.end; n += 2) {
        const SinCosT<Float8> p = filterPole(Float8::join(cutoff[n * stride], cutoff[(n + 1) * stride]), damping2);
        sine[n * stride] = p.sine.low();
        sine[(n + 1) * stride] = p.sine.high();
        cosine[n * stride] = p.cosine.low();
        cosine[(n + 1) * stride] = p.cosine.high();
    }
    if (n < s.end) {
        const SinCosT<Float4> p = filterPole(cutoff[n * stride], damping);
        sine[n * stride] = p.sine;
        cosine[n * stride] = p.cosine;
    }
}

// Which halves of a span's inputs have other bits than the kept input: bit 0
// the low half, bit 1 the high one.
QVX_INLINE int movingHalves(const Float8* in, const Float8& kept, bool valid, Span s)
{
    if (!valid) return 3;
#if defined(__AVX__)
    __m256 moved = _mm256_setzero_ps();
    for (uint32_t n = s.first; n < s.end; ++n) moved = _mm256_or_ps(moved, _mm256_xor_ps(in[n].m, kept.m));
    const __m128i low = _mm_castps_si128(_mm256_castps256_ps128(moved));
    const __m128i high = _mm_castps_si128(_mm256_extractf128_ps(moved, 1));
    return (_mm_testz_si128(low, low) ? 0 : 1) | (_mm_testz_si128(high, high) ? 0 : 2);
#else
    Float4 low = Float4::zero();
    Float4 high = Float4::zero();
    for (uint32_t n = s.first; n < s.end; ++n) {
        low = or4(low, xor4(in[n].lo, kept.lo));
        high = or4(high, xor4(in[n].hi, kept.hi));
    }
    return (sameBits(low, Float4::zero()) ? 0 : 1) | (sameBits(high, Float4::zero()) ? 0 : 2);
#endif
}
QVX_INLINE int movingHalves(const Float4*, const Float4&, bool, Span)
{
    return 3;
}

// A half of a pair's values as four-lane values two apart.
QVX_INLINE Float4* halfOf(Float8* v, int half)
{
    return reinterpret_cast<Float4*>(v) + half;
}
QVX_INLINE const Float4* halfOf(const Float8* v, int half)
{
    return reinterpret_cast<const Float4*>(v) + half;
}
QVX_INLINE Float4 halfOf(const Float8& v, int half)
{
    return half == 0 ? v.low() : v.high();
}

// The span's ratios, or those of its one moving half: the other half's
// inputs all have the kept input's bits, and so its ratios the kept ratio's.
template <class V>
QVX_INLINE void changedRatios(const V* in, V* out, const V& keptIn, const V& keptOut, bool valid, Span s)
{
    const int moving = movingHalves(in, keptIn, valid, s);
    if constexpr (std::is_same<V, Float8>::value) {
        if (moving == 1 || moving == 2) {
            const int half = moving - 1;
            const int still = 1 - half;
            ratiosOver(halfOf(in, half), halfOf(out, half), s, 2);
            const Float4 kept = halfOf(keptOut, still);
            for (uint32_t n = s.first; n < s.end; ++n) halfOf(out, still)[2 * n] = kept;
            return;
        }
    }
    ratiosOver(in, out, s);
}

template <class V>
QVX_INLINE void changedPoles(const V* cutoff, const V& damping, V* sine, V* cosine, const V& keptIn,
                             const SinCosT<V>& keptOut, bool valid, Span s)
{
    const int moving = movingHalves(cutoff, keptIn, valid, s);
    if constexpr (std::is_same<V, Float8>::value) {
        if (moving == 1 || moving == 2) {
            const int half = moving - 1;
            const int still = 1 - half;
            polesOver(halfOf(cutoff, half), halfOf(damping, half), halfOf(sine, half), halfOf(cosine, half), s, 2);
            const Float4 keptSine = halfOf(keptOut.sine, still);
            const Float4 keptCosine = halfOf(keptOut.cosine, still);
            for (uint32_t n = s.first; n < s.end; ++n) {
                halfOf(sine, still)[2 * n] = keptSine;
                halfOf(cosine, still)[2 * n] = keptCosine;
            }
            return;
        }
    }
    polesOver(cutoff, damping, sine, cosine, s);
}

// The pitch ratio and the two poles of every sample. Each is a function of
// its input's bits alone (the damping stays for the run): so only the
// samples whose inputs move are computed (held notes on steady filters keep
// theirs), with no branch between samples, in loops short enough for many
// samples to be in flight.
template <class V>
QVX_STAGE void poleStage(ChannelFieldCache<V>& c, ChannelBlock<V>& b, KeptValues<V>& k, uint32_t count)
{
    const uint32_t last = count - 1;
    {
        const Span s = changedSpan(b.pitch, k.pitch, k.ratioValid, count);
        changedRatios(b.pitch, b.ratio, k.pitch, k.ratio, k.ratioValid, s);
        fillAround(b.ratio, k.ratio, s, count);
        k.pitch = b.pitch[last];
        k.ratio = b.ratio[last];
        k.ratioValid = true;
    }
    const ChannelState& ch = channels[0];
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        const Span s = changedSpan(b.cutoff[i], k.cutoff[i], k.poleValid[i], count);
        // filterPole, one step at a time over the span.
        changedPoles(b.cutoff[i], field(c, ch.filters[i].damping), b.sine[i], b.cosine[i], k.cutoff[i], k.pole[i],
                     k.poleValid[i], s);
        fillAround(b.sine[i], k.pole[i].sine, s, count);
        fillAround(b.cosine[i], k.pole[i].cosine, s, count);
        k.cutoff[i] = b.cutoff[i][last];
        k.pole[i] = {b.sine[i][last], b.cosine[i][last]};
        k.poleValid[i] = true;
    }
}

// The three oscillators and the noise of the whole block, summed into the
// source of every sample; the last sample also records each oscillator's
// increment and output.
template <class V>
QVX_STAGE void oscillatorStage(ChannelFieldCache<V>& c, ChannelBlock<V>& b, uint32_t count)
{
    const ChannelState& ch = channels[0];  // names the fields
    const Float4* live = ch.liveParameters;
    V phase[3];
    for (int i = 0; i < 3; ++i) phase[i] = field(c, ch.oscillators[i].oscillator.phase);
    const uint32_t last = count - 1;
    for (uint32_t n = 0; n < count; ++n) {
        const V baseIncrement = V::splat(kIncrementAt440) * b.ratio[n];
        V sourceSum = V::zero();
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            const OscillatorSlot& slot = ch.oscillators[i];
            OscillatorT<V> osc = {baseIncrement * field(c, slot.ratio),
                                  field(c, slot.oscillator.wrapLimit),
                                  field(c, slot.oscillator.risingSlope),
                                  field(c, slot.oscillator.fallingSlope),
                                  phase[i],
                                  V::zero()};
            const V o = oscillatorStep(osc);
            sourceSum = o * field(c, slot.level) + sourceSum;
            phase[i] = osc.phase;
            if (n == last) {
                field(c, slot.oscillator.increment) = osc.increment;
                field(c, slot.oscillator.output) = osc.output;
            }
        }
        b.source[n] = V::splat(blockNoise[n]) * field(c, live[kLiveNoiseLevel]) + sourceSum;
    }
    for (int i = 0; i < 3; ++i) field(c, ch.oscillators[i].oscillator.phase) = phase[i];
}

// Both filters of the whole block on the source, mixed, enveloped and
// panned; the last sample also records what the filters only report. The
// first pair also keeps channel 0's filter 1 low output of every sample,
// which excites the resonators.
template <bool kFirstPair, class V>
QVX_STAGE void filterStage(ChannelFieldCache<V>& c, ChannelBlock<V>& b, uint32_t count)
{
    const ChannelState& ch = channels[0];  // names the fields
    const Float4* live = ch.liveParameters;
    const V one = V::splat(1.0f);
    // Only the four states run on from sample to sample; the pole comes
    // with each sample, and what the filters only report is recorded from
    // the last one.
    V stage1Real[2], stage1Imag[2], stage2Real[2], stage2Imag[2];
    for (int i = 0; i < 2; ++i) {
        const ResonantFilter& f = ch.filters[i].filter;
        stage1Real[i] = field(c, f.stage1Real);
        stage1Imag[i] = field(c, f.stage1Imag);
        stage2Real[i] = field(c, f.stage2Real);
        stage2Imag[i] = field(c, f.stage2Imag);
    }
    const uint32_t last = count - 1;
    for (uint32_t n = 0; n < count; ++n) {
        const V sourceSum = b.source[n];
        V output[2];
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const ChannelFilter& f = ch.filters[i];
            ResonantFilterT<V> filter = {b.sine[i][n], b.cosine[i][n], stage1Real[i], stage1Imag[i],
                                         V::zero(),    stage2Real[i],  stage2Imag[i]};
            const FilterOutputT<V> lb = filterStep(filter, sourceSum);
            output[i] = (lb.low * field(c, f.lowGain) + lb.band * field(c, f.bandGain)) +
                        filter.stage1Deviation * field(c, f.deviationGain);
            stage1Real[i] = filter.stage1Real;
            stage1Imag[i] = filter.stage1Imag;
            stage2Real[i] = filter.stage2Real;
            stage2Imag[i] = filter.stage2Imag;
            if (n == last) {
                field(c, f.filter.stage1Deviation) = filter.stage1Deviation;
                field(c, f.output) = output[i];
            }
        }
        if constexpr (kFirstPair) blockLow[n] = stage2Real[0].low();
        const V amplitude = (output[0] * b.envelope[0][n] + output[1] * b.envelope[1][n]) * field(c, ch.velocity);
        const V pan = field(c, live[kLivePan]);
        b.right[n] = (one - pan) * amplitude;
        b.left[n] = (one + pan) * amplitude;
    }
    for (int i = 0; i < 2; ++i) {
        const ResonantFilter& f = ch.filters[i].filter;
        field(c, f.sinCoefficient) = b.sine[i][last];
        field(c, f.cosCoefficient) = b.cosine[i][last];
        field(c, f.stage1Real) = stage1Real[i];
        field(c, f.stage1Imag) = stage1Imag[i];
        field(c, f.stage2Real) = stage2Real[i];
        field(c, f.stage2Imag) = stage2Imag[i];
    }
}

// The drive's gate and excitation of every sample, from channel 0's filter 1
// and velocity (its pan and send levels are set for the run).
QVX_STAGE void excitationStage(uint32_t count)
{
    ResonatorDrive& drive = resonatorDrive;
    const Float4 velocity = pairFields[0].fields[channelFieldIndex(channels[0].velocity)].low();
    const Float4 gateStep = drive.gateStep;
    Float4 gate = drive.gateLevel;
    for (uint32_t n = 0; n < count; ++n) {
        gate = max4(min4(gate + gateStep, Float4::splat(1.0f)), Float4::zero());
        blockExcitation[n] = (blockLow[n] * velocity) * gate;
    }
    drive.gateLevel = gate;
    drive.excitation = blockExcitation[count - 1];
}

// Both group pairs of resonator K over the block: every mode rung by its
// resonator's excitation lane and by the noise. This part's chains are the
// filters'; the normalisation follows in a loop of its own.
template <int K>
QVX_STAGE void modeFilterStage(uint32_t count)
{
    const ResonatorGroup& group = busResonators[0].groups[0];  // names the fields
    const ResonantFilter* filters[2] = {&group.exciterFilter, &group.noiseFilter};
    // Per pair p and filter f (exciter, noise): the pole, and the four states
    // that run on from sample to sample.
    Float8 sine[2][2], cosine[2][2];
    Float8 stage1Real[2][2], stage1Imag[2][2], stage2Real[2][2], stage2Imag[2][2];
    for (int p = 0; p < 2; ++p) {
        GroupFieldCache<Float8>& c = groupPairs[K][p];
        for (int f = 0; f < 2; ++f) {
            sine[p][f] = c.fields[groupFieldIndex(filters[f]->sinCoefficient)];
            cosine[p][f] = c.fields[groupFieldIndex(filters[f]->cosCoefficient)];
            stage1Real[p][f] = c.fields[groupFieldIndex(filters[f]->stage1Real)];
            stage1Imag[p][f] = c.fields[groupFieldIndex(filters[f]->stage1Imag)];
            stage2Real[p][f] = c.fields[groupFieldIndex(filters[f]->stage2Real)];
            stage2Imag[p][f] = c.fields[groupFieldIndex(filters[f]->stage2Imag)];
        }
    }
    const Float8& lowMix0 = groupPairs[K][0].fields[groupFieldIndex(group.lowMix)];
    const Float8& bandMix0 = groupPairs[K][0].fields[groupFieldIndex(group.bandMix)];
    const Float8& lowMix1 = groupPairs[K][1].fields[groupFieldIndex(group.lowMix)];
    const Float8& bandMix1 = groupPairs[K][1].fields[groupFieldIndex(group.bandMix)];
    const uint32_t last = count - 1;
    for (uint32_t n = 0; n < count; ++n) {
        const Float4 xLane = broadcastLane<K>(blockExcitation[n]);
        const Float8 input[2] = {Float8::join(xLane, xLane), Float8::splat(blockNoise[n])};
        FilterOutputT<Float8> out[2][2];
#pragma GCC unroll 2
        for (int p = 0; p < 2; ++p) {
#pragma GCC unroll 2
            for (int f = 0; f < 2; ++f) {
                ResonantFilterT<Float8> filter = {sine[p][f],     cosine[p][f],     stage1Real[p][f], stage1Imag[p][f],
                                                  Float8::zero(), stage2Real[p][f], stage2Imag[p][f]};
                out[p][f] = filterStep(filter, input[f]);
                stage1Real[p][f] = filter.stage1Real;
                stage1Imag[p][f] = filter.stage1Imag;
                stage2Real[p][f] = filter.stage2Real;
                stage2Imag[p][f] = filter.stage2Imag;
                if (n == last) {
                    groupPairs[K][p].fields[groupFieldIndex(filters[f]->stage1Deviation)] = filter.stage1Deviation;
                }
            }
        }
        resonatorOutputs[K][0].right[n] = out[0][1].band + (out[0][0].low * lowMix0 + out[0][0].band * bandMix0);
        resonatorOutputs[K][1].right[n] = out[1][1].band + (out[1][0].low * lowMix1 + out[1][0].band * bandMix1);
    }
    for (int p = 0; p < 2; ++p) {
        GroupFieldCache<Float8>& c = groupPairs[K][p];
        for (int f = 0; f < 2; ++f) {
            c.fields[groupFieldIndex(filters[f]->stage1Real)] = stage1Real[p][f];
            c.fields[groupFieldIndex(filters[f]->stage1Imag)] = stage1Imag[p][f];
            c.fields[groupFieldIndex(filters[f]->stage2Real)] = stage2Real[p][f];
            c.fields[groupFieldIndex(filters[f]->stage2Imag)] = stage2Imag[p][f];
        }
    }
}

// Both group pairs of resonator K: each mode's signal normalised to unit
// power and scaled by its gain, then panned by the voice lane that excites
// it. The two pairs' followers run side by side, and the square roots and
// divisions of both keep the divider busy.
template <int K>
QVX_STAGE void modeLevelStage(uint32_t count)
{
    const ResonatorGroup& group = busResonators[0].groups[0];  // names the fields
    const Float8 one = Float8::splat(1.0f);
    const Float4 panLane = broadcastLane<K>(resonatorDrive.exciterPan);
    const Float8 pan = Float8::join(panLane, panLane);
    const Float8 rightGain = one - pan;
    const Float8 leftGain = one + pan;
    SmootherT<Float8> follower[2];
    Float8 gain[2];
    Float8 gainSlope[2];
    for (int p = 0; p < 2; ++p) {
        GroupFieldCache<Float8>& c = groupPairs[K][p];
        follower[p] = {c.fields[groupFieldIndex(group.powerFollower.coefficient)],
                       c.fields[groupFieldIndex(group.powerFollower.state)]};
        gain[p] = c.fields[groupFieldIndex(group.gain)];
        gainSlope[p] = c.fields[groupFieldIndex(group.gainSlope)];
    }
    for (uint32_t n = 0; n < count; ++n) {
#pragma GCC unroll 2
        for (int p = 0; p < 2; ++p) {
            ResonatorOutput& o = resonatorOutputs[K][p];
            const Float8 s = o.right[n];
            const Float8 power = glideStep(follower[p], s * s).state;
            const Float8 r = sqrt4(power);
            gain[p] = gain[p] + gainSlope[p];
            const Float8 out = (gain[p] / r) * s;
            o.right[n] = rightGain * out;
            o.left[n] = leftGain * out;
        }
    }
    for (int p = 0; p < 2; ++p) {
        GroupFieldCache<Float8>& c = groupPairs[K][p];
        c.fields[groupFieldIndex(group.powerFollower.state)] = follower[p].state;
        c.fields[groupFieldIndex(group.gain)] = gain[p];
    }
}

// Two four-lane sources in one register, first its low half, then its high
// half, into the sends.
QVX_INLINE void addPair(PackedSends& sends, Float8 right, Float8 left, const PackedLevels& low,
                        const PackedLevels& high)
{
    addSource(sends, lowTwice(right), lowTwice(left), lows(right, left), low);
    addSource(sends, highTwice(right), highTwice(left), highs(right, left), high);
}

void gatherRunState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        const size_t offset = kFirstChannelField + sizeof(Float4) * i;
        pairFields[0].fields[i] = Float8::join(channelField(channels[0], offset), channelField(channels[1], offset));
        pairFields[1].fields[i] = Float8::join(channelField(channels[2], offset), channelField(channels[3], offset));
        fifthFields.fields[i] = channelField(channels[4], offset);
    }
    for (int c = 0; c < kChannelCount; ++c) {
        channelLevels[c] = packLevels(&channels[c].liveParameters[kLiveSendLevel0]);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            groupPairs[k][0].fields[i] = Float8::join(groupField(k, 0, offset), groupField(k, 1, offset));
            groupPairs[k][1].fields[i] = Float8::join(groupField(k, 2, offset), groupField(k, 3, offset));
        }
    }
    // The drive's pan and send levels are channel 0's, which only the voice
    // events change: the same for every sample of the run.
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch0 = channels[0];
    drive.exciterPan = ch0.liveParameters[kLivePan];
    for (int j = 0; j < kSendCount; ++j) drive.exciterSendLevels[j] = ch0.liveParameters[kLiveSendLevel0 + j];
    static_assert(kResonatorCount == 3, "the resonators' levels are lanes 0, 1 and 2 of the drive's: three resonators");
    Float4 lane[kSendCount];
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<0>(drive.exciterSendLevels[j]);
    resonatorLevels[0] = packLevels(lane);
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<1>(drive.exciterSendLevels[j]);
    resonatorLevels[1] = packLevels(lane);
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<2>(drive.exciterSendLevels[j]);
    resonatorLevels[2] = packLevels(lane);
    pairKept[0].ratioValid = pairKept[1].ratioValid = fifthKept.ratioValid = false;
    for (int i = 0; i < 2; ++i) pairKept[0].poleValid[i] = pairKept[1].poleValid[i] = fifthKept.poleValid[i] = false;
}

void scatterRunState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        const size_t offset = kFirstChannelField + sizeof(Float4) * i;
        channelField(channels[0], offset) = pairFields[0].fields[i].low();
        channelField(channels[1], offset) = pairFields[0].fields[i].high();
        channelField(channels[2], offset) = pairFields[1].fields[i].low();
        channelField(channels[3], offset) = pairFields[1].fields[i].high();
        channelField(channels[4], offset) = fifthFields.fields[i];
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            groupField(k, 0, offset) = groupPairs[k][0].fields[i].low();
            groupField(k, 1, offset) = groupPairs[k][0].fields[i].high();
            groupField(k, 2, offset) = groupPairs[k][1].fields[i].low();
            groupField(k, 3, offset) = groupPairs[k][1].fields[i].high();
        }
    }
}

// Keeps the compiler from moving memory accesses of one stage into the next.
QVX_INLINE void stageBoundary()
{
    asm volatile("" ::: "memory");
}

// Every source's share of the sends, sample by sample, in channel order and
// then resonator and group order, as the sums are defined.
QVX_STAGE void sendStage(uint32_t count)
{
    for (uint32_t n = 0; n < count; ++n) {
        PackedSends sends = {Float8::zero(), Float8::zero(), Float8::zero(), Float8::zero(), Float8::zero()};
        addPair(sends, pairBlocks[0].right[n], pairBlocks[0].left[n], channelLevels[0], channelLevels[1]);
        addPair(sends, pairBlocks[1].right[n], pairBlocks[1].left[n], channelLevels[2], channelLevels[3]);
        const Float4 r4 = fifthBlock.right[n];
        const Float4 l4 = fifthBlock.left[n];
        addSource(sends, Float8::join(r4, r4), Float8::join(l4, l4), Float8::join(r4, l4), channelLevels[4]);
        for (int k = 0; k < kResonatorCount; ++k) {
            for (int p = 0; p < 2; ++p) {
                const ResonatorOutput& o = resonatorOutputs[k][p];
                addPair(sends, o.right[n], o.left[n], resonatorLevels[k], resonatorLevels[k]);
            }
        }
        blockSends[n] = sends;
    }
}

// Sends 0 and 1 (or 2 and 3) folded as foldSend does, one send per half.
QVX_INLINE Float8 foldSendPair(Float8 rights, Float8 lefts)
{
#if !defined(__AVX__)
    return {foldSend({rights.lo, lefts.lo}), foldSend({rights.hi, lefts.hi})};
#else
    const Float8 s = {_mm256_add_ps(_mm256_shuffle_ps(rights.m, lefts.m, _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm256_shuffle_ps(rights.m, lefts.m, _MM_SHUFFLE(3, 2, 3, 2)))};
    return {_mm256_add_ps(_mm256_shuffle_ps(s.m, s.m, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm256_shuffle_ps(s.m, s.m, _MM_SHUFFLE(3, 1, 3, 1)))};
#endif
}

// The combs' inputs are written to their rings a run of samples at a time,
// each lane's values to consecutive frames at once, with no address to form
// per sample. No sample of a run reads back what another of the run wrote.
constexpr uint32_t kCombRun = 16;
static_assert(kCombRun <= combShortestReturn(), "a comb run must not read what it has not yet written");

struct CombRun {
    Float8 inputs[kCombCount / 2][kCombRun];  // per pair of combs, sample by sample
    uint32_t laneOffsets[kCombCount][4];      // as the combs' taps
};

// Comb k's ring, as setupEffects gives it.
QVX_INLINE unsigned char* combRing(int k)
{
    return reinterpret_cast<unsigned char*>(combRings[k]);
}

// The fixed values of combs 2p and 2p + 1 side by side.
struct CombPair {
    Float8 fraction, complement, feedback;
    Float8 lowCutCoefficient, highCutCoefficient;
};

// Lane j of v to where `lane` points.
template <int j>
QVX_INLINE void storeLane(unsigned char* lane, Float4 v)
{
#if defined(__AVX__)
    const int bits = _mm_extract_ps(v.m, j);
#else
    const uint32_t bits = v.laneBits(j);
#endif
    std::memcpy(lane, &bits, sizeof bits);
}

// The first `count` inputs of one comb's lanes into its ring, each lane
// backwards from its own offset after `first`, the write position of the
// run's first sample (see skewedWrite); the comb's inputs are the low or the
// high half of `inputs`. A whole run whose lanes do not wrap around the ring
// stores each sample's four lanes from one load.
template <int kHalf>
QVX_INLINE void writeCombRun(const Float8* inputs, unsigned char* ring, const uint32_t* laneOffsets, uint32_t first,
                             uint32_t mask, uint32_t count)
{
    uint32_t start[4];
    bool wraps = count != kCombRun;
    for (int j = 0; j < 4; ++j) {
        start[j] = (first + laneOffsets[j]) & mask;
        wraps = wraps || start[j] < 16u * (kCombRun - 1);
    }
    const Float4* frames = reinterpret_cast<const Float4*>(inputs) + kHalf;
    if (!wraps) {
        unsigned char* lane0 = ring + start[0];
        unsigned char* lane1 = ring + start[1] + 4;
        unsigned char* lane2 = ring + start[2] + 8;
        unsigned char* lane3 = ring + start[3] + 12;
#pragma GCC unroll 16
        for (uint32_t n = 0; n < kCombRun; ++n) {
            const Float4 v = frames[2 * n];
            storeLane<0>(lane0 - 16 * n, v);
            storeLane<1>(lane1 - 16 * n, v);
            storeLane<2>(lane2 - 16 * n, v);
            storeLane<3>(lane3 - 16 * n, v);
        }
    } else {
        const float* from = reinterpret_cast<const float*>(frames);
        for (int j = 0; j < 4; ++j) {
            for (uint32_t n = 0; n < count; ++n) {
                std::memcpy(ring + ((start[j] - 16u * n) & mask) + 4 * j, from + 8 * n + j, sizeof(float));
            }
        }
    }
}

// Every comb's inputs of the run into its ring.
QVX_INLINE void writeCombRun(const CombRun& run, uint32_t first, uint32_t mask, uint32_t count)
{
    for (int p = 0; p < kCombCount / 2; ++p) {
        writeCombRun<0>(run.inputs[p], combRing(2 * p), run.laneOffsets[2 * p], first, mask, count);
        writeCombRun<1>(run.inputs[p], combRing(2 * p + 1), run.laneOffsets[2 * p + 1], first, mask, count);
    }
}

// The chorus's read: its right lanes (0, 2) share one delay and its left
// lanes (1, 3) the other, so each of the two frames that delayReadAt puts
// together lane by lane is two loads blended.
QVX_INLINE Float4 chorusRead(const DelayLine& line, Float4 delays)
{
#if !defined(__AVX__)
    int32_t whole[4];
    truncateLanes(delays, whole);
    const Float4 fraction = delays - truncate4(delays);
    const Float4 complement = Float4::splat(1.0f) - fraction;
    const uint32_t right = line.writeOffset + 16u * static_cast<uint32_t>(whole[0]);
    const uint32_t left = line.writeOffset + 16u * static_cast<uint32_t>(whole[1]);
    const uint32_t m = line.byteMask;
    const auto blend = [](Float4 rights, Float4 lefts) {
        return Float4{wasm_i32x4_shuffle(rights.m, lefts.m, 0, 5, 2, 7)};
    };
    const Float4 near0 = blend(delayFrame(line, right & m), delayFrame(line, left & m));
    const Float4 near1 = blend(delayFrame(line, (right + 16u) & m), delayFrame(line, (left + 16u) & m));
    return fraction * near1 + complement * near0;
#else
    const __m128i whole = _mm_cvttps_epi32(delays.m);
    const Float4 fraction = delays - Float4{_mm_cvtepi32_ps(whole)};
    const Float4 complement = Float4::splat(1.0f) - fraction;
    const uint32_t right = line.writeOffset + 16u * static_cast<uint32_t>(_mm_cvtsi128_si32(whole));
    const uint32_t left = line.writeOffset + 16u * static_cast<uint32_t>(_mm_extract_epi32(whole, 1));
    const uint32_t m = line.byteMask;
    const Float4 near0 = {_mm_blend_ps(delayFrame(line, right & m).m, delayFrame(line, left & m).m, 0xA)};
    const Float4 near1 = {
        _mm_blend_ps(delayFrame(line, (right + 16u) & m).m, delayFrame(line, (left + 16u) & m).m, 0xA)};
    return fraction * near1 + complement * near0;
#endif
}

// Frames at byteOffset of the rings of combs 2p and 2p + 1, side by side.
QVX_INLINE Float8 combPairFrame(int p, uint32_t byteOffset)
{
#if defined(__AVX__)
    const auto frame = [byteOffset](int k) {
        return _mm_load_ps(reinterpret_cast<const float*>(combRing(k) + byteOffset));
    };
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(frame(2 * p)), frame(2 * p + 1), 1)};
#else
    const auto frame = [byteOffset](int k) {
        return Float4::load(reinterpret_cast<const float*>(combRing(k) + byteOffset));
    };
    return {frame(2 * p), frame(2 * p + 1)};
#endif
}

// What the chorus and echo leave of every sample of the block for the
// reverb: its input, and the main mix without it; then the main mix.
Float4 blockReverbInput[kBlock];
Float4 blockDry[kBlock];
Float4 blockMix[kBlock];

// packFrame of four samples' main mixes at once. Each sample's right and
// left lanes go through the same scaling, limits and rounding; packing the
// 32-bit results to 16 bits with saturation changes none of them, as the
// limits keep them within 16 bits.
QVX_INLINE void packFrames4(const Float4* mix, uint32_t* out)
{
#if !defined(__AVX__)
    for (int n = 0; n < 4; ++n) out[n] = packFrame(mix[n] * Float4::splat(kOutputScale));
#else
    const __m256 a = Float8::join(mix[0], mix[1]).m;
    const __m256 b = Float8::join(mix[2], mix[3]).m;
    // Halves: (left, right) of samples 0 and 2, and of samples 1 and 3.
    const Float8 leftRight = {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 1, 0, 1))};
    const Float8 scaled = leftRight * Float8::splat(kOutputScale);
    const Float8 limited = max4(min4(scaled, Float8::splat(32767.0f)), Float8::splat(-32768.0f));
    const __m256i pcm = _mm256_cvtps_epi32(limited.m);
    // 32-bit words: samples 0, 2, 1, 3, each left | right << 16.
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(pcm), _mm256_extractf128_si256(pcm, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 1, 2, 0)));
#endif
}

// The main mix of the block as output frames, four at a time.
QVX_STAGE void outputStage(uint32_t* out, uint32_t count)
{
    uint32_t n = 0;
    for (; n + 4 <= count; n += 4) packFrames4(&blockMix[n], out + n);
    for (; n < count; ++n) out[n] = packFrame(blockMix[n] * Float4::splat(kOutputScale));
}

// Chorus, echo, reverb and then the output frames, as busStage
// computes them lane by lane: first the chorus and echo of the whole block,
// then the reverb, each keeping its state in locals, which no store into a
// ring can change. All comb rings have one size and each is written once a
// sample, from the same start, so they share one write position; two combs
// share an eight-lane register.
QVX_STAGE void effectStage(uint32_t* out, uint32_t count)
{
    const uint32_t last = count - 1;
    Float4 lastSend[kSendCount] = {};

    // The chorus LFO (low half) and the echo filter (high half) step side by
    // side: in a sample, neither's input depends on the other's output.
    ResonantFilterT<Float8> filters = {Float8::join(chorusLfo.sinCoefficient, echoFilter.sinCoefficient),
                                       Float8::join(chorusLfo.cosCoefficient, echoFilter.cosCoefficient),
                                       Float8::join(chorusLfo.stage1Real, echoFilter.stage1Real),
                                       Float8::join(chorusLfo.stage1Imag, echoFilter.stage1Imag),
                                       Float8::join(chorusLfo.stage1Deviation, echoFilter.stage1Deviation),
                                       Float8::join(chorusLfo.stage2Real, echoFilter.stage2Real),
                                       Float8::join(chorusLfo.stage2Imag, echoFilter.stage2Imag)};
    DelayLine chorus = chorusLine;
    DelayLine echoRead = echoLine;
    const DelayTap tap = echoTap;
    for (uint32_t n = 0; n < count; ++n) {
        const PackedSends& packed = blockSends[n];
        const Float8 send01 = foldSendPair(packed.rights01, packed.lefts01);
        const Float8 send23 = foldSendPair(packed.rights23, packed.lefts23);
        const SendPair pair4 = {packed.send4.low(), packed.send4.high()};
        Float4 send[kSendCount] = {send01.low(), send01.high(), send23.low(), send23.high(), foldSend(pair4)};

        const Float8 feed = Float8::join(Float4::zero(), echoFeed(delayReadAtOneDelay(echoRead, tap)));
        const Float4 e = filterStep(filters, feed).low.high();

        const Float4 c = chorusRead(chorus, chorusDelaysAt(filters.stage1Real.low()));
        send[0] = send[0] + shuffle4<0, 1, 0, 1>(c, c);
        send[3] = send[3] + shuffle4<2, 3, 2, 3>(c, c);
        delayWrite(chorus, shuffle4<0, 1, 0, 1>(send[1], send[4]));

        send[0] = e + send[0];
        send[2] = Float4::splat(kEchoToReverb) * e + send[2];
        const Float4 w = e + send[3];
        delayWrite(echoRead, shuffle4<1, 0, 3, 2>(w, w));

        blockReverbInput[n] = shuffle4<0, 1, 0, 1>(send[2], send[2]);
        blockDry[n] = send[0];
        if (n == last) {
            for (int k = 1; k < kSendCount; ++k) lastSend[k] = send[k];
        }
    }
    chorusLfo = {filters.sinCoefficient.low(), filters.cosCoefficient.low(),  filters.stage1Real.low(),
                 filters.stage1Imag.low(),     filters.stage1Deviation.low(), filters.stage2Real.low(),
                 filters.stage2Imag.low()};
    echoFilter = {filters.sinCoefficient.high(), filters.cosCoefficient.high(),  filters.stage1Real.high(),
                  filters.stage1Imag.high(),     filters.stage1Deviation.high(), filters.stage2Real.high(),
                  filters.stage2Imag.high()};
    chorusLine.writeOffset = chorus.writeOffset;
    echoLine.writeOffset = echoRead.writeOffset;

    static_assert(kCombCount == 6, "the combs run as three pairs: six combs");
    const uint32_t combMask = combs[0].line.byteMask;
    uint32_t combWrite = combs[0].line.writeOffset;
    CombRun run;
    for (int k = 0; k < kCombCount; ++k) {
        for (int j = 0; j < 4; ++j) run.laneOffsets[k][j] = combs[k].tap.laneOffset[j];
    }
    CombPair combPairs[3];
    Float8 lowCutState[3], highCutState[3];
    for (int p = 0; p < 3; ++p) {
        const Comb& a = combs[2 * p];
        const Comb& b = combs[2 * p + 1];
        combPairs[p] = {Float8::join(a.tap.fraction, b.tap.fraction), Float8::join(a.tap.complement, b.tap.complement),
                        Float8::join(a.feedback, b.feedback), Float8::join(a.lowCut.coefficient, b.lowCut.coefficient),
                        Float8::join(a.highCut.coefficient, b.highCut.coefficient)};
        lowCutState[p] = Float8::join(a.lowCut.state, b.lowCut.state);
        highCutState[p] = Float8::join(a.highCut.state, b.highCut.state);
    }
    for (uint32_t runStart = 0; runStart < count; runStart += kCombRun) {
        const uint32_t runCount = count - runStart < kCombRun ? count - runStart : kCombRun;
        const uint32_t runFirst = combWrite;
        for (uint32_t i = 0; i < runCount; ++i) {
            const uint32_t n = runStart + i;
            const Float4 reverbInput = blockReverbInput[n];
            const Float8 reverbInput2 = Float8::join(reverbInput, reverbInput);
            const uint32_t older = (combWrite + 16u) & combMask;
            Float4 s = Float4::zero();
#pragma GCC unroll 3
            for (int p = 0; p < 3; ++p) {
                const CombPair& pair = combPairs[p];
                const Float8 ringOutput =
                    pair.fraction * combPairFrame(p, older) + pair.complement * combPairFrame(p, combWrite);
                SmootherT<Float8> lowCut = {pair.lowCutCoefficient, lowCutState[p]};
                SmootherT<Float8> highCut = {pair.highCutCoefficient, highCutState[p]};
                const Float8 o = combFilter(ringOutput, pair.feedback, lowCut, highCut);
                lowCutState[p] = lowCut.state;
                highCutState[p] = highCut.state;
                s = s + o.low();
                s = s + o.high();
                run.inputs[p][i] = o + reverbInput2;
            }
            combWrite = (combWrite - 16u) & combMask;
            blockMix[n] = shuffle4<0, 1, 0, 1>(s, s) + shuffle4<2, 3, 2, 3>(s, s) + blockDry[n];
        }
        writeCombRun(run, runFirst, combMask, runCount);
    }
    outputStage(out, count);
    for (int p = 0; p < 3; ++p) {
        combs[2 * p].lowCut.state = lowCutState[p].low();
        combs[2 * p + 1].lowCut.state = lowCutState[p].high();
        combs[2 * p].highCut.state = highCutState[p].low();
        combs[2 * p + 1].highCut.state = highCutState[p].high();
    }
    for (int k = 0; k < kCombCount; ++k) combs[k].line.writeOffset = combWrite;

    // The sends of the last sample as busStage leaves them.
    unpackSends(blockSends[last], sendAccumulators);
    sendAccumulators[0].right = blockMix[last];
    for (int k = 1; k < kSendCount; ++k) sendAccumulators[k].right = lastSend[k];
}

void renderBlock(uint32_t* out, uint32_t count)
{
    for (uint32_t n = 0; n < count; ++n) {
        stepNoise();
        blockNoise[n] = programState.noiseValue;
    }
    modulatorStage(pairFields[0], pairBlocks[0], count);
    poleStage(pairFields[0], pairBlocks[0], pairKept[0], count);
    oscillatorStage(pairFields[0], pairBlocks[0], count);
    filterStage<true>(pairFields[0], pairBlocks[0], count);
    stageBoundary();
    modulatorStage(pairFields[1], pairBlocks[1], count);
    poleStage(pairFields[1], pairBlocks[1], pairKept[1], count);
    oscillatorStage(pairFields[1], pairBlocks[1], count);
    filterStage<false>(pairFields[1], pairBlocks[1], count);
    stageBoundary();
    modulatorStage(fifthFields, fifthBlock, count);
    poleStage(fifthFields, fifthBlock, fifthKept, count);
    oscillatorStage(fifthFields, fifthBlock, count);
    filterStage<false>(fifthFields, fifthBlock, count);
    stageBoundary();
    excitationStage(count);
    modeFilterStage<0>(count);
    modeLevelStage<0>(count);
    modeFilterStage<1>(count);
    modeLevelStage<1>(count);
    modeFilterStage<2>(count);
    modeLevelStage<2>(count);
    stageBoundary();
    sendStage(count);
    stageBoundary();
    effectStage(out, count);
}

}  // namespace

// Between two events nothing but this loop touches the channels and
// resonators, so their state stays in the run's copies for the whole run.
void renderSamplesAvx(uint32_t* out, uint32_t count)
{
    if (count == 0) return;
    gatherRunState();
    for (uint32_t start = 0; start < count; start += kBlock) {
        renderBlock(out + start, count - start < kBlock ? count - start : kBlock);
    }
    scatterRunState();
}
