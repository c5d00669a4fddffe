// The numeric primitives and the noise source against their defining figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DspFixture.h"
#include "state/ProgramState.h"
#include "voices/Noise.h"
#include "voices/Primitives.h"

namespace {

class Primitives : public ::testing::Test {
private:
    FlushToZeroScope flushToZero_;
};

TEST_F(Primitives, NoiseFromSeedOne)
{
    programState.noiseState = 1;
    const struct {
        uint32_t state;
        float value;
    } expected[] = {
        {1u << 23, -0.49609375f},
        {1u << 15, -0.4999847412109375f},
        {1u << 7, -0.499999940395355224609375f},
        {9u << 27, 0.0625f},
    };
    for (const auto& e : expected) {
        nextNoise();
        EXPECT_EQ(programState.noiseState, e.state);
        EXPECT_EQ(programState.noiseValue, e.value);
    }
}

TEST_F(Primitives, NoiseStepsAllEightAtOnceAsOneByOne)
{
    // Reference: the register stepped one bit at a time. States with bit 31
    // set are never reached but must still give the same result.
    const auto oneByOne = [](uint32_t s) {
        for (int i = 0; i < 8; ++i) s = (s >> 1) + (((s ^ (s >> 3)) & 1u) << 30);
        return s;
    };
    uint32_t x = 12345u;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1664525u + 1013904223u;
        for (uint32_t s : {x, x & 0x7FFFFFFFu, x | 0x80000000u}) {
            ASSERT_EQ(noiseStateAfterEightSteps(s), oneByOne(s)) << std::hex << s;
        }
    }
    for (uint32_t s : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xC0000000u}) {
        EXPECT_EQ(noiseStateAfterEightSteps(s), oneByOne(s)) << std::hex << s;
    }
}

TEST_F(Primitives, NoiseValuesAtTheEndsOfTheRange)
{
    const struct {
        uint32_t state;
        float value;
    } cases[] = {
        {1u, -0.5f}, {32u, -0.5f}, {33u, -0.49999997f}, {1u << 30, 0.0f}, {0x7FFFFFE0u, 0.5f}, {0x7FFFFFFFu, 0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(noiseValueOf(c.state), c.value) << c.state;
}

TEST_F(Primitives, NoiseStaysInRangeAndNeverReachesZero)
{
    programState.noiseState = 1;
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 200000; ++i) {
        nextNoise();
        ASSERT_NE(programState.noiseState, 0u);
        ASSERT_EQ(programState.noiseState >> 31, 0u);
        lowest = std::fmin(lowest, programState.noiseValue);
        highest = std::fmax(highest, programState.noiseValue);
    }
    EXPECT_GE(lowest, -0.5f);
    EXPECT_LE(highest, 0.5f);
    EXPECT_LT(lowest, -0.49f);
    EXPECT_GT(highest, 0.49f);
}

TEST_F(Primitives, SemitoneRatio)
{
    const Float4 r = semitoneRatio(Float4::fromLanes(0, 12, 24, 48));
    EXPECT_EQ(r.lane(0), 1.0f);
    EXPECT_EQ(r.lane(1), 2.0f);
    EXPECT_EQ(r.lane(2), 4.0f);
    EXPECT_EQ(r.lane(3), 16.0f);
    EXPECT_EQ(semitoneRatio(Float4::splat(-12)).lane(0), 0.49999997f);
    // The 16-term series itself is 1.13e-4 off the power at both ends of the range.
    for (int x = -60; x <= 100; ++x) {
        const double want = std::exp2(x / 12.0);
        EXPECT_NEAR(semitoneRatio(Float4::splat(static_cast<float>(x))).lane(0) / want, 1.0, 1.2e-4) << "x = " << x;
    }
    // Far below its range the truncated series is no longer the power.
    EXPECT_NEAR(semitoneRatio(Float4::splat(-100)).lane(0), 0.0219, 0.0005);
}

TEST_F(Primitives, BinomialPower)
{
    const Float4 r = binomialPower(Float4::splat(-0.5f), Float4::fromLanes(1, 2, 3, 0.0627f));
    EXPECT_EQ(r.lane(0), 0.5f);
    EXPECT_EQ(r.lane(1), 0.25f);
    EXPECT_EQ(r.lane(2), 0.125f);
    EXPECT_NEAR(r.lane(3), 0.95806f, 5e-6f);
}

TEST_F(Primitives, SinCosPolynomials)
{
    const SinCos sc = sinCos(Float4::fromLanes(0, 1.5707964f, 0.5f, -0.5f));
    EXPECT_EQ(sc.sine.lane(0), 0.0f);
    EXPECT_EQ(sc.cosine.lane(0), 1.0f);
    EXPECT_NEAR(sc.sine.lane(1), 0.99984f, 5e-6f);
    EXPECT_NEAR(sc.cosine.lane(1), -0.00089f, 5e-6f);
    EXPECT_EQ(sc.sine.lane(3), -sc.sine.lane(2));
    EXPECT_EQ(sc.cosine.lane(3), sc.cosine.lane(2));
}

TEST_F(Primitives, Pow2IsTheRoundedPowerOnEveryStoredExponent)
{
    // Programs store exponents as multiples of 1/256 (and coarser) within
    // -32 .. 32; every one must round to the nearest float of the true power.
    for (int k = -32 * 256; k <= 32 * 256; ++k) {
        const double x = k / 256.0;
        const float want = static_cast<float>(std::exp2l(static_cast<long double>(x)));
        ASSERT_EQ(static_cast<float>(pow2(x)), want) << "2^" << x;
    }
    EXPECT_EQ(pow2(0.0), 1.0);
    EXPECT_EQ(pow2(-3.0), 0.125);
    EXPECT_EQ(pow2(10.0), 1024.0);
}

TEST_F(Primitives, EnvelopeAttackReachesOneThenSetsTheMask)
{
    Envelope e{};
    e.attackStep = Float4::fromLanes(0x1p-10f, 1.0f, 0x1p-10f, 0.0f);
    e.decayStep = Float4::splat(-0.25f);
    e.sustainLevel = Float4::splat(0.3f);
    for (int i = 1; i <= 1024; ++i) envelopeStep(e);
    EXPECT_EQ(e.level.lane(0), 1.0f);
    EXPECT_EQ(e.decayMask.laneBits(0), 0u);
    envelopeStep(e);
    EXPECT_EQ(e.level.lane(0), 1.0f);
    EXPECT_EQ(e.decayMask.laneBits(0), 0xFFFFFFFFu);
    EXPECT_EQ(e.level.lane(3), 0.0f);

    Envelope fast{};
    fast.attackStep = Float4::splat(1.0f);
    fast.decayStep = Float4::splat(-0.25f);
    fast.sustainLevel = Float4::splat(0.3f);
    envelopeStep(fast);
    EXPECT_EQ(fast.level.lane(0), 1.0f);
    EXPECT_EQ(fast.decayMask.laneBits(0), 0u);
    envelopeStep(fast);
    EXPECT_EQ(fast.decayMask.laneBits(0), 0xFFFFFFFFu);
    // Decay while above sustain: 1 -> 0.75 -> 0.5 -> 0.25, and held there
    // (it may end below the sustain level by less than one step).
    const float decay[] = {0.75f, 0.5f, 0.25f, 0.25f, 0.25f};
    for (float want : decay) EXPECT_EQ(envelopeStep(fast).lane(0), want);

    // Release: a negative attack step with the mask cleared falls to 0 and stays.
    fast.attackStep = Float4::splat(-0.1f);
    fast.decayMask = Float4::zero();
    for (int i = 0; i < 10; ++i) envelopeStep(fast);
    EXPECT_EQ(bitsOf(fast.level.lane(0)), 0u);
    EXPECT_EQ(fast.decayMask.laneBits(0), 0u);
}

TEST_F(Primitives, OscillatorOutputBelongsToThePhaseBeforeTheStep)
{
    Oscillator o{};
    const float wrap[4] = {0.5f, 0.5f, 0.99609375f, 0.5f};
    o.wrapLimit = Float4::load(wrap);
    o.risingSlope = Float4::splat(1.0f) / o.wrapLimit;
    o.fallingSlope = Float4::splat(1.0f) / (o.wrapLimit - Float4::splat(1.0f));
    o.increment = Float4::fromLanes(0.25f, 1.5f, 0.25f, 0.5f);
    EXPECT_EQ(oscillatorStep(o).lane(0), -0.5f);  // phase 0
    EXPECT_EQ(oscillatorStep(o).lane(0), 0.0f);   // phase 0.25 on a symmetric triangle
    EXPECT_EQ(oscillatorStep(o).lane(0), 0.5f);   // phase 0.5, the wrap limit itself: no wrap yet
    EXPECT_EQ(o.phase.lane(0), -0.25f);           // 0.75 > 0.5 wrapped
    EXPECT_EQ(oscillatorStep(o).lane(0), 0.0f);   // phase -0.25 on the falling side
    // An increment above 1 lets the phase grow: one cycle off per step at most.
    EXPECT_EQ(o.phase.lane(1), 2.0f);
    // Lane 3 lands exactly on the limit (0.5) and then wraps from 1.0 to 0.
    EXPECT_EQ(o.phase.lane(3), 0.0f);
}

TEST_F(Primitives, FilterSettlesAtAConstantInput)
{
    ResonantFilter f{};
    const Float4 w = Float4::fromLanes(0.05f, 0.3f, 1.0f, 2.0f);
    const Float4 r = binomialPower(Float4::splat(-0.25f), w);
    const SinCos sc = sinCos(w);
    f.sinCoefficient = sc.sine * r;
    f.cosCoefficient = sc.cosine * r;
    const Float4 input = Float4::fromLanes(0.3f, -0.7f, 5.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) filterStep(f, input);
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(f.stage1Real.lane(j), input.lane(j), 1e-5f) << j;
        EXPECT_NEAR(f.stage2Real.lane(j), input.lane(j), 1e-5f) << j;
        EXPECT_NEAR(f.stage2Imag.lane(j), 0.0f, 1e-5f) << j;
    }
}

TEST_F(Primitives, FilterWithPoleOutsideTheUnitCircleStaysFinite)
{
    // Poles of radius above 1 with a real part at or below zero, as the
    // overshooting polynomials give at cutoffs far above half the sample
    // rate: the states jump between the upper limit and large negative values
    // but never run away.
    ResonantFilter f{};
    f.cosCoefficient = Float4::fromLanes(-1.5f, -1.2f, -1.3f, 0.0f);
    f.sinCoefficient = Float4::fromLanes(0.0f, 0.9f, 0.2f, 1.5f);
    programState.noiseState = 1;
    float lowest = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        nextNoise();
        const FilterOutput out = filterStep(f, Float4::splat(programState.noiseValue));
        for (int j = 0; j < 4; ++j) {
            ASSERT_TRUE(std::isfinite(out.low.lane(j)) && std::isfinite(out.band.lane(j))) << i << " lane " << j;
            ASSERT_LE(out.low.lane(j), 1024.0f);
            ASSERT_LE(f.stage1Imag.lane(j), 1024.0f);
            lowest = std::fmin(lowest, out.low.lane(j));
        }
    }
    EXPECT_LT(lowest, -1024.0f);
}

TEST_F(Primitives, GlideCoversItsFractionOfTheDistance)
{
    Smoother g{Float4::splat(0.25f), Float4::splat(8.0f)};
    const GlideOutput out = glideStep(g, Float4::splat(0.0f));
    EXPECT_EQ(out.state.lane(0), 6.0f);
    EXPECT_EQ(out.rest.lane(0), -6.0f);
    EXPECT_EQ(g.state.lane(0), 6.0f);
}

TEST_F(Primitives, DelayReadOffsets)
{
    static Float4 ring[16];
    for (Float4& f : ring) f = Float4::zero();
    DelayLine line{ring, 16 * 16 - 1, 0};
    // Frame n holds n + 1 in every lane, plus 100 x the lane number.
    for (int n = 0; n < 10; ++n) delayWrite(line, Float4::fromLanes(n + 1.0f, n + 101.0f, n + 201.0f, n + 301.0f));
    EXPECT_EQ(line.writeOffset, 6u * 16u);  // backwards from 0: 15, 14, ... 6

    const Float4 last = delayRead(line, Float4::splat(1.0f));
    EXPECT_EQ(last.lane(0), 10.0f);
    EXPECT_EQ(last.lane(3), 310.0f);
    // Offset 0 is the frame the next write overwrites: here still zero.
    EXPECT_EQ(delayRead(line, Float4::splat(0.0f)).lane(0), 0.0f);
    // Delay 0.25 mixes 0.75 of offset 0 and 0.25 of offset 1.
    EXPECT_EQ(delayRead(line, Float4::splat(0.25f)).lane(0), 0.25f * 10.0f);
    // A ring length more wraps around.
    const Float4 three = delayRead(line, Float4::splat(3.0f));
    const Float4 wrapped = delayRead(line, Float4::splat(19.0f));
    EXPECT_EQ(three.lane(0), 8.0f);
    EXPECT_EQ(bitsOf(wrapped.lane(0)), bitsOf(three.lane(0)));
    // Every lane reads its own delay and only its own lane of the frames.
    const Float4 mixed = delayRead(line, Float4::fromLanes(1.0f, 2.5f, 4.0f, 10.0f));
    EXPECT_EQ(mixed.lane(0), 10.0f);
    EXPECT_EQ(mixed.lane(1), 0.5f * 109.0f + 0.5f * 108.0f);
    EXPECT_EQ(mixed.lane(2), 207.0f);
    EXPECT_EQ(mixed.lane(3), 301.0f);

    // A kept tap reads from wherever the line has moved since, and the
    // one-delay read of a uniform tap gives every lane of the general one,
    // including a wrapped far frame.
    const DelayTap wrappedTap = delayTap(line, Float4::splat(15.5f));
    for (int n = 0; n < 5; ++n) {
        const Float4 general = delayReadAt(line, wrappedTap);
        const Float4 uniform = delayReadAtOneDelay(line, wrappedTap);
        const Float4 fresh = delayRead(line, Float4::splat(15.5f));
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(bitsOf(uniform.lane(j)), bitsOf(general.lane(j))) << "write " << n << " lane " << j;
            EXPECT_EQ(bitsOf(fresh.lane(j)), bitsOf(general.lane(j))) << "write " << n << " lane " << j;
        }
        delayWrite(line, Float4::fromLanes(n + 11.0f, n + 111.0f, n + 211.0f, n + 311.0f));
    }
}

// The skewed ring reads what a plain ring written with the same frames reads
// at the same fixed delays: a delay within the ring, a fractional one, a
// whole ring (offset 0) and one past the ring's length, for more writes than
// the ring holds.
TEST_F(Primitives, SkewedRingReadsAsThePlainRing)
{
    static Float4 plainRing[16], skewedRing[16];
    for (int n = 0; n < 16; ++n) plainRing[n] = skewedRing[n] = Float4::zero();
    DelayLine plain{plainRing, 16 * 16 - 1, 0};
    DelayLine skewed{skewedRing, 16 * 16 - 1, 0};
    const Float4 delays = Float4::fromLanes(3.0f, 5.25f, 16.0f, 37.0f);
    const DelayTap plainTap = delayTap(plain, delays);
    const SkewedTap skewedTapped = skewedTap(skewed, delays);
    for (int n = 0; n < 40; ++n) {
        const Float4 expected = delayReadAt(plain, plainTap);
        const Float4 got = skewedRead(skewed, skewedTapped);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(bitsOf(got.lane(j)), bitsOf(expected.lane(j))) << "write " << n << " lane " << j;
        const Float4 v = Float4::fromLanes(n + 1.0f, -(n + 101.0f), n * 0.5f + 201.0f, n - 20.0f);
        delayWrite(plain, v);
        skewedWrite(skewed, skewedTapped, v);
    }
}

}  // namespace
