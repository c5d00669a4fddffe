// The small numeric operations of the sound path and the records they step.
// Each works on four lanes at once with straight-line code: per-lane decisions
// are compare masks and min/max, never branches. The truncated series below are
// the sound; library sin/pow/exp in their place would change it. The order of
// every sum and product is part of the result.
#pragma once

#include <cstdint>
#include <cstring>

#include "voices/Float4.h"

// 2^x on the scalar unit in double precision (see Primitives.cpp for the
// method); callers store the result as a 32-bit float.
double pow2(double x);

// c(k) = (ln 2 / 12)^k / k!, k = 1 .. 16, each the nearest 32-bit float.
// Defined here, so that the wide builds fold each one into the operation
// that uses it as a vector constant instead of loading and broadcasting it.
inline constexpr float kSemitoneSeries[16] = {
    0x1.d93040p-5f,  0x1.b551aap-10f, 0x1.0d721ap-15f,  0x1.f20a9cp-22f,  0x1.703afep-28f, 0x1.c5c198p-35f,
    0x1.df44b2p-42f, 0x1.baf022p-49f, 0x1.6be084p-56f,  0x1.0d08f6p-63f,  0x1.69a8ecp-71f, 0x1.bda8dap-79f,
    0x1.faece8p-87f, 0x1.0bb6a6p-94f, 0x1.07ea18p-102f, 0x1.e7d144p-111f,
};

// About 2^(x/12) per lane: the series 1 + sum c(k) x^k, added term by term.
// Every primitive below is written once for any four-lane-wise value type V
// (Float4, or wider forms that hold several Float4s side by side).
template <class V>
QVX_INLINE V semitoneRatio(V x)
{
    V sum = V::splat(1.0f);
    V p = x;
    for (int k = 0; k < 15; ++k) {
        sum = sum + V::splat(kSemitoneSeries[k]) * p;
        p = p * x;
    }
    return sum + V::splat(kSemitoneSeries[15]) * p;
}

// About (1 + a)^b per lane: the first four terms of the binomial series.
template <class V>
QVX_INLINE V binomialPower(V a, V b)
{
    const V one = V::splat(1.0f);
    // Differences and the last sum with the constant 1: never denormal.
    const V b1 = subUnflushed(b, one);
    const V b2 = subUnflushed(b1, one);
    const V b3 = subUnflushed(b2, one);
    const V t1 = b * a;
    const V t2 = (b1 * a) * t1;
    const V t3 = (b2 * a) * t2;
    const V t4 = (b3 * a) * t3;
    return addUnflushed((t1 + t2 * V::splat(0.5f)) + (t3 * V::splat(0.16666667f) + t4 * V::splat(0.041666668f)), one);
}

template <class V>
struct SinCosT {
    V sine, cosine;
};
using SinCos = SinCosT<Float4>;

// Taylor polynomials of degree 7 (sine) and 6 (cosine). They follow the true
// functions up to about pi/2; beyond it the polynomials, not sine and cosine,
// define the filters that use them.
template <class V>
QVX_INLINE SinCosT<V> sinCos(V x)
{
    const V x2 = x * x;
    const V x3 = x2 * x;
    const V x4 = x2 * x2;
    const V x5 = x2 * x3;
    const V x6 = x3 * x3;
    const V x7 = x3 * x4;
    SinCosT<V> r;
    r.sine = (x + x3 * V::splat(-0.16666667f)) + (x5 * V::splat(0.008333334f) + x7 * V::splat(-0.00019841270f));
    // A sum with the constant 1: never denormal.
    r.cosine = addUnflushed(x2 * V::splat(-0.5f), V::splat(1.0f)) +
               (x4 * V::splat(0.041666668f) + x6 * V::splat(-0.0013888889f));
    return r;
}

// Triangle-to-sawtooth oscillator. The output belongs to the phase before the
// step; at most one cycle is subtracted per step, so an increment above 1 lets
// the phase grow.
template <class V>
struct OscillatorT {
    V increment;     // phase advance per sample, in cycles
    V wrapLimit;     // shape + 0.5: above it one cycle is subtracted
    V risingSlope;   // 1 / wrapLimit, used at or above phase 0
    V fallingSlope;  // 1 / (wrapLimit - 1), negative, used below phase 0
    V phase;
    V output;  // last output, -0.5 .. 0.5
};
using Oscillator = OscillatorT<Float4>;

template <class V>
QVX_INLINE V oscillatorStep(OscillatorT<V>& o)
{
    const V zero = V::zero();
    V p = o.phase;
    // A difference with the constant 0.5: never denormal.
    const V out = subUnflushed(max4(p, zero) * o.risingSlope + min4(p, zero) * o.fallingSlope, V::splat(0.5f));
    p = p + o.increment;
    // p - 0 keeps every bit of p, so subtracting the masked 1 is the select.
    // Neither is denormal: p - 1 is a difference with the constant 1, and
    // p - 0 is p, a sum that was flushed.
    p = subUnflushed(p, and4(greaterThan(p, o.wrapLimit), V::splat(1.0f)));
    o.phase = p;
    o.output = out;
    return out;
}

// Attack, decay and sustain on one level; release is an attack with a negative
// step and a cleared mask, set by the voice events.
template <class V>
struct EnvelopeT {
    V attackStep;  // added while the mask is clear
    V decayStep;   // added while the mask is set and the level is above sustain; negative
    V sustainLevel;
    V decayMask;  // all ones once the level has passed 1
    V level;      // 0 .. 1
};
using Envelope = EnvelopeT<Float4>;

template <class V>
QVX_INLINE V envelopeStep(EnvelopeT<V>& e)
{
    const V mask = e.decayMask;
    const V up = andNot4(mask, e.attackStep);
    const V down = and4(and4(mask, lessThan(e.sustainLevel, e.level)), e.decayStep);
    const V next = (e.level + up) + down;
    e.decayMask = or4(mask, lessThan(V::splat(1.0f), next));
    e.level = min4(max4(next, V::zero()), V::splat(1.0f));
    return e.level;
}

// Two cascaded complex one-pole stages sharing the pole q = C - iS: the real
// part of the second is a resonant low-pass, its imaginary part a band-pass.
// The states are limited from above only, at 1024.
template <class V>
struct ResonantFilterT {
    V sinCoefficient;  // S = r sin w
    V cosCoefficient;  // C = r cos w
    V stage1Real;
    V stage1Imag;
    V stage1Deviation;  // stage 1 real state minus the input, before the latest step
    V stage2Real;       // low output
    V stage2Imag;       // band output
};
using ResonantFilter = ResonantFilterT<Float4>;

template <class V>
struct FilterOutputT {
    V low, band;
};
using FilterOutput = FilterOutputT<Float4>;

template <class V>
QVX_INLINE FilterOutputT<V> filterStep(ResonantFilterT<V>& f, V x)
{
    const V limit = V::splat(1024.0f);
    const V s = f.sinCoefficient;
    const V c = f.cosCoefficient;
    const V d = f.stage1Real - x;
    f.stage1Deviation = d;
    const V a = x + (d * c + f.stage1Imag * s);
    const V b = f.stage1Imag * c - d * s;
    const V y = min4(a, limit);
    f.stage1Real = y;
    f.stage1Imag = min4(b, limit);
    const V d2 = f.stage2Real - y;
    const V a2 = y + (d2 * c + f.stage2Imag * s);
    const V b2 = f.stage2Imag * c - d2 * s;
    FilterOutputT<V> out;
    out.low = min4(a2, limit);
    out.band = min4(b2, limit);
    f.stage2Real = out.low;
    f.stage2Imag = out.band;
    return out;
}

// One-pole smoother: covers `coefficient` of the remaining distance per step.
template <class V>
struct SmootherT {
    V coefficient;
    V state;
};
using Smoother = SmootherT<Float4>;

template <class V>
struct GlideOutputT {
    V state;  // the new state
    V rest;   // the input minus the new state (a high-pass output)
};
using GlideOutput = GlideOutputT<Float4>;

template <class V>
QVX_INLINE GlideOutputT<V> glideStep(SmootherT<V>& g, V x)
{
    const V s = (x - g.state) * g.coefficient + g.state;
    g.state = s;
    return {s, x - s};
}

// A ring of Float4 frames whose size in bytes is a power of two. The write
// position moves backwards one frame per write, so a delay of d frames reads
// forwards from it: offset 1 is the frame written last, offset 0 the oldest.
struct DelayLine {
    Float4* buffer;
    uint32_t byteMask;     // ring size in bytes minus 1
    uint32_t writeOffset;  // byte offset of the frame the next write stores
};

QVX_INLINE const Float4& delayFrame(const DelayLine& line, uint32_t byteOffset)
{
    return *reinterpret_cast<const Float4*>(reinterpret_cast<const unsigned char*>(line.buffer) + byteOffset);
}

// Where a read at given delays finds its frames, relative to the write
// position, and how it weighs them. A delay that never changes (the echo's,
// the combs') keeps its tap, so that each read only adds the write position.
struct DelayTap {
    uint32_t nearOffset[4];  // per lane: byte offset of the frame at the whole delay, within the ring
    uint32_t farOffset[4];   // the next older frame
    Float4 fraction;         // weight of the far frame: the delay's fractional part
    Float4 complement;       // weight of the near frame: 1 - fraction
};

QVX_INLINE DelayTap delayTap(const DelayLine& line, Float4 delays)
{
    DelayTap tap;
    int32_t whole[4];
    truncateLanes(delays, whole);
    tap.fraction = delays - truncate4(delays);
    tap.complement = Float4::splat(1.0f) - tap.fraction;
    for (int j = 0; j < 4; ++j) {
        const uint32_t base = 16u * static_cast<uint32_t>(whole[j]);
        tap.nearOffset[j] = base & line.byteMask;
        tap.farOffset[j] = (base + 16u) & line.byteMask;
    }
    return tap;
}

// Each lane reads its own delay, with linear interpolation between the two
// frames around it; a lane's result comes only from that lane of the frames.
// The ring's size is a power of two, so masking the offsets within it before
// adding the write position changes no address.
QVX_INLINE Float4 delayReadAt(const DelayLine& line, const DelayTap& tap)
{
    const uint32_t w = line.writeOffset;
    const uint32_t m = line.byteMask;
    const Float4 near0 =
        diagonal4(delayFrame(line, (w + tap.nearOffset[0]) & m), delayFrame(line, (w + tap.nearOffset[1]) & m),
                  delayFrame(line, (w + tap.nearOffset[2]) & m), delayFrame(line, (w + tap.nearOffset[3]) & m));
    const Float4 near1 =
        diagonal4(delayFrame(line, (w + tap.farOffset[0]) & m), delayFrame(line, (w + tap.farOffset[1]) & m),
                  delayFrame(line, (w + tap.farOffset[2]) & m), delayFrame(line, (w + tap.farOffset[3]) & m));
    return tap.fraction * near1 + tap.complement * near0;
}

// delayReadAt for a tap whose lanes all have the same delay: lane j of one
// frame for every j is the frame itself.
QVX_INLINE Float4 delayReadAtOneDelay(const DelayLine& line, const DelayTap& tap)
{
    const Float4 near0 = delayFrame(line, (line.writeOffset + tap.nearOffset[0]) & line.byteMask);
    const Float4 near1 = delayFrame(line, (line.writeOffset + tap.farOffset[0]) & line.byteMask);
    return tap.fraction * near1 + tap.complement * near0;
}

QVX_INLINE Float4 delayRead(const DelayLine& line, Float4 delays)
{
    return delayReadAt(line, delayTap(line, delays));
}

QVX_INLINE void delayWrite(DelayLine& line, Float4 v)
{
    *reinterpret_cast<Float4*>(reinterpret_cast<unsigned char*>(line.buffer) + line.writeOffset) = v;
    line.writeOffset = (line.writeOffset - 16u) & line.byteMask;
}

// A ring for fixed delays, one per lane, read with one load per frame: lane j
// of every frame is stored turned by its whole delay, 16 x whole(j) bytes
// back from where a plain ring would have it. Each lane's ring is then the
// plain one turned by a fixed amount, so the frame at the write position
// holds every lane's frame at its whole delay and the next one every lane's
// next older frame, the same values as delayReadAt finds in a plain ring
// written with the same frames, wrap included. A ring is written and read
// one way only, from zero on.
struct SkewedTap {
    uint32_t laneOffset[4];  // per lane: where it is written, relative to the write position, within the ring
    Float4 fraction;         // as in DelayTap
    Float4 complement;
};

QVX_INLINE SkewedTap skewedTap(const DelayLine& line, Float4 delays)
{
    const DelayTap plain = delayTap(line, delays);
    SkewedTap tap;
    for (int j = 0; j < 4; ++j) tap.laneOffset[j] = (0u - plain.nearOffset[j]) & line.byteMask;
    tap.fraction = plain.fraction;
    tap.complement = plain.complement;
    return tap;
}

QVX_INLINE Float4 skewedRead(const DelayLine& line, const SkewedTap& tap)
{
    const Float4 near0 = delayFrame(line, line.writeOffset);
    const Float4 near1 = delayFrame(line, (line.writeOffset + 16u) & line.byteMask);
    return tap.fraction * near1 + tap.complement * near0;
}

QVX_INLINE void skewedWrite(DelayLine& line, const SkewedTap& tap, Float4 v)
{
    unsigned char* ring = reinterpret_cast<unsigned char*>(line.buffer);
    const uint32_t w = line.writeOffset;
    const uint32_t m = line.byteMask;
    const float lanes[4] = {v.lane(0), v.lane(1), v.lane(2), v.lane(3)};
    for (int j = 0; j < 4; ++j) std::memcpy(ring + ((w + tap.laneOffset[j]) & m) + 4 * j, &lanes[j], sizeof(float));
    line.writeOffset = (w - 16u) & m;
}
