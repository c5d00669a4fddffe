// The small numeric operations of the sound path and the records they step.
// Each works on four lanes at once with straight-line code: per-lane decisions
// are compare masks and min/max, never branches. The truncated series below are
// the sound; library sin/pow/exp in their place would change it. The order of
// every sum and product is part of the result.
#pragma once

#include <cstdint>

#include "voices/Float4.h"

// 2^x on the scalar unit in double precision (see Primitives.cpp for the
// method); callers store the result as a 32-bit float.
double pow2(double x);

// c(k) = (ln 2 / 12)^k / k!, k = 1 .. 16, each the nearest 32-bit float.
extern const float kSemitoneSeries[16];

// About 2^(x/12) per lane: the series 1 + sum c(k) x^k, added term by term.
QVX_INLINE Float4 semitoneRatio(Float4 x) {
    Float4 sum = Float4::splat(1.0f);
    Float4 p = x;
    for (int k = 0; k < 15; ++k) {
        sum = sum + Float4::splat(kSemitoneSeries[k]) * p;
        p = p * x;
    }
    return sum + Float4::splat(kSemitoneSeries[15]) * p;
}

// About (1 + a)^b per lane: the first four terms of the binomial series.
QVX_INLINE Float4 binomialPower(Float4 a, Float4 b) {
    const Float4 one = Float4::splat(1.0f);
    const Float4 b1 = b - one;
    const Float4 b2 = b1 - one;
    const Float4 b3 = b2 - one;
    const Float4 t1 = b * a;
    const Float4 t2 = (b1 * a) * t1;
    const Float4 t3 = (b2 * a) * t2;
    const Float4 t4 = (b3 * a) * t3;
    return ((t1 + t2 * Float4::splat(0.5f)) +
            (t3 * Float4::splat(0.16666667f) + t4 * Float4::splat(0.041666668f))) +
           one;
}

struct SinCos {
    Float4 sine, cosine;
};

// Taylor polynomials of degree 7 (sine) and 6 (cosine). They follow the true
// functions up to about pi/2; beyond it the polynomials, not sine and cosine,
// define the filters that use them.
QVX_INLINE SinCos sinCos(Float4 x) {
    const Float4 x2 = x * x;
    const Float4 x3 = x2 * x;
    const Float4 x4 = x2 * x2;
    const Float4 x5 = x2 * x3;
    const Float4 x6 = x3 * x3;
    const Float4 x7 = x3 * x4;
    SinCos r;
    r.sine = (x + x3 * Float4::splat(-0.16666667f)) +
             (x5 * Float4::splat(0.008333334f) + x7 * Float4::splat(-0.00019841270f));
    r.cosine = (x2 * Float4::splat(-0.5f) + Float4::splat(1.0f)) +
               (x4 * Float4::splat(0.041666668f) + x6 * Float4::splat(-0.0013888889f));
    return r;
}

// Triangle-to-sawtooth oscillator. The output belongs to the phase before the
// step; at most one cycle is subtracted per step, so an increment above 1 lets
// the phase grow.
struct Oscillator {
    Float4 increment;     // phase advance per sample, in cycles
    Float4 wrapLimit;     // shape + 0.5: above it one cycle is subtracted
    Float4 risingSlope;   // 1 / wrapLimit, used at or above phase 0
    Float4 fallingSlope;  // 1 / (wrapLimit - 1), negative, used below phase 0
    Float4 phase;
    Float4 output;        // last output, -0.5 .. 0.5
};

QVX_INLINE Float4 oscillatorStep(Oscillator& o) {
    const Float4 zero = Float4::zero();
    Float4 p = o.phase;
    const Float4 out = (max4(p, zero) * o.risingSlope + min4(p, zero) * o.fallingSlope) - Float4::splat(0.5f);
    p = p + o.increment;
    // p - 0 keeps every bit of p, so subtracting the masked 1 is the select.
    p = p - and4(greaterThan(p, o.wrapLimit), Float4::splat(1.0f));
    o.phase = p;
    o.output = out;
    return out;
}

// Attack, decay and sustain on one level; release is an attack with a negative
// step and a cleared mask, set by the voice events.
struct Envelope {
    Float4 attackStep;    // added while the mask is clear
    Float4 decayStep;     // added while the mask is set and the level is above sustain; negative
    Float4 sustainLevel;
    Float4 decayMask;     // all ones once the level has passed 1
    Float4 level;         // 0 .. 1
};

QVX_INLINE Float4 envelopeStep(Envelope& e) {
    const Float4 mask = e.decayMask;
    const Float4 up = andNot4(mask, e.attackStep);
    const Float4 down = and4(and4(mask, lessThan(e.sustainLevel, e.level)), e.decayStep);
    const Float4 next = (e.level + up) + down;
    e.decayMask = or4(mask, lessThan(Float4::splat(1.0f), next));
    e.level = min4(max4(next, Float4::zero()), Float4::splat(1.0f));
    return e.level;
}

// Two cascaded complex one-pole stages sharing the pole q = C - iS: the real
// part of the second is a resonant low-pass, its imaginary part a band-pass.
// The states are limited from above only, at 1024.
struct ResonantFilter {
    Float4 sinCoefficient;   // S = r sin w
    Float4 cosCoefficient;   // C = r cos w
    Float4 stage1Real;
    Float4 stage1Imag;
    Float4 stage1Deviation;  // stage 1 real state minus the input, before the latest step
    Float4 stage2Real;       // low output
    Float4 stage2Imag;       // band output
};

struct FilterOutput {
    Float4 low, band;
};

QVX_INLINE FilterOutput filterStep(ResonantFilter& f, Float4 x) {
    const Float4 limit = Float4::splat(1024.0f);
    const Float4 s = f.sinCoefficient;
    const Float4 c = f.cosCoefficient;
    const Float4 d = f.stage1Real - x;
    f.stage1Deviation = d;
    const Float4 a = x + (d * c + f.stage1Imag * s);
    const Float4 b = f.stage1Imag * c - d * s;
    const Float4 y = min4(a, limit);
    f.stage1Real = y;
    f.stage1Imag = min4(b, limit);
    const Float4 d2 = f.stage2Real - y;
    const Float4 a2 = y + (d2 * c + f.stage2Imag * s);
    const Float4 b2 = f.stage2Imag * c - d2 * s;
    FilterOutput out;
    out.low = min4(a2, limit);
    out.band = min4(b2, limit);
    f.stage2Real = out.low;
    f.stage2Imag = out.band;
    return out;
}

// One-pole smoother: covers `coefficient` of the remaining distance per step.
struct Smoother {
    Float4 coefficient;
    Float4 state;
};

struct GlideOutput {
    Float4 state;  // the new state
    Float4 rest;   // the input minus the new state (a high-pass output)
};

QVX_INLINE GlideOutput glideStep(Smoother& g, Float4 x) {
    const Float4 s = (x - g.state) * g.coefficient + g.state;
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

QVX_INLINE const Float4& delayFrame(const DelayLine& line, uint32_t byteOffset) {
    return *reinterpret_cast<const Float4*>(reinterpret_cast<const unsigned char*>(line.buffer) + byteOffset);
}

// Each lane reads its own delay, with linear interpolation between the two
// frames around it; a lane's result comes only from that lane of the frames.
QVX_INLINE Float4 delayRead(const DelayLine& line, Float4 delays) {
    int32_t whole[4];
    truncateLanes(delays, whole);
    const Float4 f = delays - truncate4(delays);
    const Float4 g = Float4::splat(1.0f) - f;
    uint32_t o0[4], o1[4];
    for (int j = 0; j < 4; ++j) {
        const uint32_t base = line.writeOffset + 16u * static_cast<uint32_t>(whole[j]);
        o0[j] = base & line.byteMask;
        o1[j] = (base + 16u) & line.byteMask;
    }
    const Float4 near0 = diagonal4(delayFrame(line, o0[0]), delayFrame(line, o0[1]), delayFrame(line, o0[2]),
                                   delayFrame(line, o0[3]));
    const Float4 near1 = diagonal4(delayFrame(line, o1[0]), delayFrame(line, o1[1]), delayFrame(line, o1[2]),
                                   delayFrame(line, o1[3]));
    return f * near1 + g * near0;
}

QVX_INLINE void delayWrite(DelayLine& line, Float4 v) {
    *reinterpret_cast<Float4*>(reinterpret_cast<unsigned char*>(line.buffer) + line.writeOffset) = v;
    line.writeOffset = (line.writeOffset - 16u) & line.byteMask;
}
