// Float4 against its one-lane scalar form, lane by lane, on the inputs where
// they could part: NaN, infinities, signed zeros, denormal results.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "DspFixture.h"
#include "voices/Float4.h"
#include "voices/FloatMode.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

#if defined(QVX_FLOAT4_SSE)
// Twenty-five inputs, so the pair loops below run 625 times. 1e-20 squared is 1e-40, below
// FLT_MIN, while 1.5e-19 squared is 2.25e-38 and stays normal; 1e-40 and 7e-39 are already
// denormal as inputs. 32767.5, -32768.5 and 2.5 are ties for the rounding conversion.
std::vector<float> trickyValues()
{
    // The pattern 0xFFFFFFFF is a NaN and also what a true compare lane holds, so the bitwise
    // operations meet a full mask too.
    return {0.0f,     -0.0f,     1.0f,    -1.0f,    0.5f,    3.0f,     -2.5f,
            1e-20f,   -1e-20f,   FLT_MIN, -FLT_MIN, 1e-40f,  FLT_MAX,  -FLT_MAX,
            kInf,     -kInf,     kNaN,    -kNaN,    1024.0f, 1.5e-19f, floatOf(0xFFFFFFFFu),
            32767.5f, -32768.5f, 2.5f,    7e-39f};
}

// Same bits, except that two NaNs only have to agree on being NaN: the
// compiler may swap the operands of a commutative operation, which changes
// only which NaN's payload comes out.
void expectSameLanes(SseFloat4 simd, ScalarFloat4 scalar, const char* what, float a, float b)
{
    for (int i = 0; i < 4; ++i) {
        const float x = simd.lane(i), y = scalar.lane(i);
        if (std::isnan(x) && std::isnan(y)) continue;
        // Comparing bits tells -0 from +0 and still fails when only one side is NaN. The message
        // prints the loop's pair, not this lane's operands: lane 1 has them swapped and lane 3
        // works on -a and b.
        EXPECT_EQ(bitsOf(x), bitsOf(y)) << what << " lane " << i << " of " << a << ", " << b;
    }
}

// Reads the lanes as integers, because a true mask is a NaN and would compare unequal to itself as
// a float.
void expectSameBits(SseFloat4 simd, ScalarFloat4 scalar, const char* what, float a, float b)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(simd.laneBits(i), scalar.laneBits(i)) << what << " lane " << i << " of " << a << ", " << b;
    }
}

TEST(Float4, SseAndScalarFormsAgreeLaneByLane)
{
    // Held for the whole test, so both forms compute under the same mode and a product such as
    // 1e-20 * 1e-20 is compared after flushing.
    FlushToZeroScope flushToZero;
    const std::vector<float> values = trickyValues();
    for (float a : values) {
        for (float b : values) {
            // Each lane pairs a with a different partner so lanes cannot mix.
            const float as[4] = {a, b, a, -a};
            // With a = 1 and b = 3 the differences are -2, 2, 0 and -4, so a result landing in the
            // wrong lane shows up.
            const float bs[4] = {b, a, 1.0f, b};
            const SseFloat4 sa = SseFloat4::load(as), sb = SseFloat4::load(bs);
            const ScalarFloat4 pa = ScalarFloat4::load(as), pb = ScalarFloat4::load(bs);
            expectSameLanes(sa + sb, pa + pb, "+", a, b);
            expectSameLanes(sa - sb, pa - pb, "-", a, b);
            expectSameLanes(sa * sb, pa * pb, "*", a, b);
            expectSameLanes(sa / sb, pa / pb, "/", a, b);
            expectSameLanes(sqrt4(sa), sqrt4(pa), "sqrt", a, b);
            // min, max and the bitwise operations must agree to the last bit,
            // NaN payloads included: they choose an operand, not compute one.
            expectSameBits(min4(sa, sb), min4(pa, pb), "min", a, b);
            expectSameBits(max4(sa, sb), max4(pa, pb), "max", a, b);
            expectSameBits(lessThan(sa, sb), lessThan(pa, pb), "<", a, b);
            expectSameBits(lessEqual(sa, sb), lessEqual(pa, pb), "<=", a, b);
            expectSameBits(greaterThan(sa, sb), greaterThan(pa, pb), ">", a, b);
            expectSameBits(greaterEqual(sa, sb), greaterEqual(pa, pb), ">=", a, b);
            expectSameBits(equal4(sa, sb), equal4(pa, pb), "==", a, b);
            expectSameBits(and4(sa, sb), and4(pa, pb), "and", a, b);
            // Operand order matters here, and both orders are covered: lanes 0 and 1 hold the pair
            // swapped.
            expectSameBits(andNot4(sa, sb), andNot4(pa, pb), "andnot", a, b);
            expectSameBits(or4(sa, sb), or4(pa, pb), "or", a, b);
            expectSameBits(truncate4(sa), truncate4(pa), "truncate", a, b);
            // FLT_MAX, the infinities and NaN do not fit an int32_t, and a plain C++ cast of them
            // is undefined. Both forms must still give the same integer.
            int32_t ts[4], tp[4], rs[4], rp[4];
            truncateLanes(sa, ts);
            truncateLanes(pa, tp);
            roundLanes(sa, rs);
            roundLanes(pa, rp);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(ts[i], tp[i]) << "truncate lane " << i << " of " << as[i];
                EXPECT_EQ(rs[i], rp[i]) << "round lane " << i << " of " << as[i];
            }
        }
    }
}

TEST(Float4, SseAndScalarFormsAgreeOnLaneMoves)
{
    // Each lane value is distinct, 1 to 16 across the test, so it names the lane it came from. The
    // forms are held to each other; no expected order is written here.
    const SseFloat4 a = SseFloat4::fromLanes(1, 2, 3, 4), b = SseFloat4::fromLanes(5, 6, 7, 8);
    const ScalarFloat4 p = ScalarFloat4::fromLanes(1, 2, 3, 4), q = ScalarFloat4::fromLanes(5, 6, 7, 8);
    expectSameBits(shuffle4<1, 0, 3, 2>(a, b), shuffle4<1, 0, 3, 2>(p, q), "shuffle", 0, 0);
    expectSameBits(shuffle4<0, 2, 1, 3>(a, b), shuffle4<0, 2, 1, 3>(p, q), "shuffle", 0, 0);
    expectSameBits(broadcastLane<2>(a), broadcastLane<2>(p), "broadcast", 0, 0);
    const SseFloat4 c = SseFloat4::fromLanes(9, 10, 11, 12), d = SseFloat4::fromLanes(13, 14, 15, 16);
    const ScalarFloat4 r = ScalarFloat4::fromLanes(9, 10, 11, 12), s = ScalarFloat4::fromLanes(13, 14, 15, 16);
    expectSameBits(diagonal4(a, b, c, d), diagonal4(p, q, r, s), "diagonal", 0, 0);
}
#endif

// The semantics every form must have, checked on the selected Float4.
TEST(Float4, MinMaxTakeTheSecondOperandWhenEitherIsNaN)
{
    // This is the rule a < b ? a : b: a compare with NaN is false, so the second operand comes
    // out. Callers must mind the order, since min4(x, limit) turns a NaN x into the limit but
    // min4(limit, x) lets it through.
    const Float4 nan = Float4::splat(kNaN), two = Float4::splat(2.0f);
    EXPECT_EQ(min4(nan, two).lane(0), 2.0f);
    EXPECT_TRUE(std::isnan(min4(two, nan).lane(0)));
    EXPECT_EQ(max4(nan, two).lane(0), 2.0f);
    EXPECT_TRUE(std::isnan(max4(two, nan).lane(0)));
    // Between zeros the second operand wins too.
    EXPECT_EQ(bitsOf(min4(Float4::splat(-0.0f), Float4::zero()).lane(0)), 0u);
    // Bits are compared because -0 == 0 holds for floats and would hide which operand was taken.
    EXPECT_EQ(bitsOf(max4(Float4::zero(), Float4::splat(-0.0f)).lane(0)), 0x80000000u);
}

TEST(Float4, ComparesGiveWholeLaneMasks)
{
    // Only 1 < 2 holds: 2 < 2 is false, a NaN compares false, and -0 equals 0.
    const Float4 m = lessThan(Float4::fromLanes(1, 2, kNaN, -0.0f), Float4::fromLanes(2, 2, 3, 0.0f));
    EXPECT_EQ(m.laneBits(0), 0xFFFFFFFFu);
    EXPECT_EQ(m.laneBits(1), 0u);
    EXPECT_EQ(m.laneBits(2), 0u);
    EXPECT_EQ(m.laneBits(3), 0u);
    const Float4 v = Float4::fromLanes(5, 6, 7, 8);
    const Float4 chosen = select4(m, v, Float4::splat(-1.0f));
    EXPECT_EQ(chosen.lane(0), 5.0f);
    EXPECT_EQ(chosen.lane(1), -1.0f);
}

TEST(Float4, DenormalResultsFlushToSignedZeroUnderTheScope)
{
    const uint32_t before = readFloatMode();
    {
        FlushToZeroScope flushToZero;
#if defined(__x86_64__) || defined(_M_X64)
        // 0x8000 is flush-to-zero, 0x0800 the underflow mask and 0x0040 DAZ. The processor flushes
        // only while underflow is masked, so both of the first two bits are needed.
        EXPECT_EQ(readFloatMode() & 0x8840u, 0x8800u) << "flush-to-zero and underflow mask set, DAZ clear";
#endif
        // Volatile keeps the compiler from working out the product at build time, where the
        // run-time float mode would not apply.
        volatile float tiny = 1e-30f;
        // The products are 1e-40, -1e-40, 1e-30 and 1e-38. The last lies just under FLT_MIN, about
        // 1.18e-38, so it flushes as well; the third is normal and survives.
        const Float4 product = Float4::splat(tiny) * Float4::fromLanes(1e-10f, -1e-10f, 1.0f, 1e-8f);
        EXPECT_EQ(product.laneBits(0), 0u);
        EXPECT_EQ(product.laneBits(1), 0x80000000u);
        EXPECT_EQ(product.lane(2), 1e-30f);
        EXPECT_EQ(product.laneBits(3), 0u);
        // Denormal inputs are not treated as zero (no DAZ).
        const Float4 sum = Float4::splat(1e-40f) + Float4::splat(FLT_MIN);
        // With DAZ set, 1e-40 would count as zero and the sum would be exactly FLT_MIN, failing
        // this strict compare.
        EXPECT_GT(sum.lane(0), FLT_MIN);
    }
    // Read after the inner block has destroyed the scope: the whole mode value must be back, not
    // just the three bits tested above.
    EXPECT_EQ(readFloatMode(), before);
}

TEST(Float4, ConversionsTruncateAndRoundTiesToEven)
{
    int32_t t[4], r[4];
    // The ties 2.5 and 3.5 round to 2 and 4, which rounding halves upward would not give. -1.75
    // truncates toward zero to -1 but rounds to -2.
    const Float4 v = Float4::fromLanes(2.5f, -2.5f, 3.5f, -1.75f);
    truncateLanes(v, t);
    roundLanes(v, r);
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[1], -2);
    EXPECT_EQ(t[3], -1);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], -2);
    EXPECT_EQ(r[2], 4);
    EXPECT_EQ(r[3], -2);
}

}  // namespace
