// Four 32-bit floats processed together, lane by lane: the value type of the
// whole sound path. On x86-64 it is one SSE register; with QVX_FLOAT4_SCALAR it
// is a portable one-lane-at-a-time form that gives the same bits, including the
// SSE rules for NaN in min/max (the second operand wins when either is NaN) and
// compare masks of all-ones or all-zero lanes. In WebAssembly with SIMD the
// portable form holds one v128 value and does each operation on the four lanes
// at once, with the same rules (the same selection for min/max, the same
// truncation limits) and the results flushed in software.
//
// Both forms are always declared when SSE is available (ScalarFloat4 and
// SseFloat4) so that one test binary can hold them side by side; Float4 names
// the one the build selects.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#if !defined(QVX_FLOAT4_SCALAR) && (defined(__SSE2__) || defined(_M_X64))
#define QVX_FLOAT4_SSE 1
#include <emmintrin.h>
#endif

// Off x86 there is no MXCSR: results that would be denormal are flushed in
// software so that the scalar form keeps the flush-to-zero sound.
#if !(defined(__x86_64__) || defined(_M_X64) || defined(__i386__))
#define QVX_SOFTWARE_FLUSH 1
#endif

#if defined(__wasm_simd128__) && defined(QVX_SOFTWARE_FLUSH)
#define QVX_FLOAT4_WASM 1
#endif

#if defined(__GNUC__)
#define QVX_INLINE inline __attribute__((always_inline))
#else
#define QVX_INLINE inline
#endif

// ---------------------------------------------------------------------------
// Portable form.
#if defined(QVX_FLOAT4_WASM)
struct alignas(16) ScalarFloat4 {
    v128_t m;

    static QVX_INLINE ScalarFloat4 splat(float x) { return {wasm_f32x4_splat(x)}; }
    static QVX_INLINE ScalarFloat4 zero() { return {wasm_f32x4_splat(0.0f)}; }
    static QVX_INLINE ScalarFloat4 fromLanes(float a, float b, float c, float d)
    {
        return {wasm_f32x4_make(a, b, c, d)};
    }
    static QVX_INLINE ScalarFloat4 load(const float* p) { return {wasm_v128_load(p)}; }
    static QVX_INLINE ScalarFloat4 fromBits(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        return {wasm_i32x4_make(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                                static_cast<int32_t>(d))};
    }
    QVX_INLINE void store(float* p) const { wasm_v128_store(p, m); }
    QVX_INLINE float lane(int i) const
    {
        float t[4];
        std::memcpy(t, &m, sizeof t);
        return t[i];
    }
    QVX_INLINE uint32_t laneBits(int i) const
    {
        uint32_t t[4];
        std::memcpy(t, &m, sizeof t);
        return t[i];
    }
    QVX_INLINE void setLane(int i, float x)
    {
        float t[4];
        std::memcpy(t, &m, sizeof t);
        t[i] = x;
        std::memcpy(&m, t, sizeof t);
    }
};
#else
struct alignas(16) ScalarFloat4 {
    float v[4];

    static QVX_INLINE ScalarFloat4 splat(float x) { return {{x, x, x, x}}; }
    static QVX_INLINE ScalarFloat4 zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    static QVX_INLINE ScalarFloat4 fromLanes(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static QVX_INLINE ScalarFloat4 load(const float* p)
    {
        ScalarFloat4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    // A lane whose 32 bits are given; used for masks and tests.
    static QVX_INLINE ScalarFloat4 fromBits(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        const uint32_t bits[4] = {a, b, c, d};
        ScalarFloat4 r;
        std::memcpy(r.v, bits, sizeof r.v);
        return r;
    }
    QVX_INLINE void store(float* p) const { std::memcpy(p, v, sizeof v); }
    QVX_INLINE float lane(int i) const { return v[i]; }
    QVX_INLINE uint32_t laneBits(int i) const
    {
        uint32_t b;
        std::memcpy(&b, &v[i], sizeof b);
        return b;
    }
    QVX_INLINE void setLane(int i, float x) { v[i] = x; }
};
#endif

namespace scalar4 {

// A zero exponent field means zero or denormal: keep only the sign. Done on the
// bits, which WebAssembly engines run several times faster than a compare of
// the float and a copy of its sign.
QVX_INLINE float flushed(float x)
{
#if defined(QVX_SOFTWARE_FLUSH)
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= (bits & 0x7F800000u) == 0 ? 0x80000000u : 0xFFFFFFFFu;
    std::memcpy(&x, &bits, sizeof x);
#endif
    return x;
}

QVX_INLINE uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

QVX_INLINE float floatOf(uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

}  // namespace scalar4

// Truncation toward zero, as cvttps2dq: out of range or NaN gives INT32_MIN.
QVX_INLINE int32_t truncateToInt(float x)
{
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Round to nearest, ties to even, as cvtss2si in the default rounding mode;
// out of range or NaN gives INT32_MIN.
QVX_INLINE int32_t roundToInt(float x)
{
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(x));
}

#if defined(QVX_FLOAT4_WASM)
// The four lanes' IEEE results in one operation, then the same flush as
// flushed(), for all four at once: a magnitude below the smallest normal (a
// zero exponent field; never a NaN) keeps only its sign. The absolute value of
// the all-ones mask is the magnitude bits to clear, which engines form without
// a constant.
QVX_INLINE ScalarFloat4 flushedLanes(v128_t r)
{
    const v128_t tiny = wasm_f32x4_lt(wasm_f32x4_abs(r), wasm_f32x4_splat(1.17549435e-38f));
    return {wasm_v128_andnot(r, wasm_f32x4_abs(tiny))};
}
QVX_INLINE ScalarFloat4 operator+(ScalarFloat4 a, ScalarFloat4 b)
{
    return flushedLanes(wasm_f32x4_add(a.m, b.m));
}
QVX_INLINE ScalarFloat4 operator-(ScalarFloat4 a, ScalarFloat4 b)
{
    return flushedLanes(wasm_f32x4_sub(a.m, b.m));
}
QVX_INLINE ScalarFloat4 operator*(ScalarFloat4 a, ScalarFloat4 b)
{
    return flushedLanes(wasm_f32x4_mul(a.m, b.m));
}
QVX_INLINE ScalarFloat4 operator/(ScalarFloat4 a, ScalarFloat4 b)
{
    return flushedLanes(wasm_f32x4_div(a.m, b.m));
}
// The plain IEEE operations, for results that cannot be denormal (see
// addUnflushed below).
QVX_INLINE ScalarFloat4 addUnflushed(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_add(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 subUnflushed(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_sub(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 mulUnflushed(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_mul(a.m, b.m)};
}
// pmin(p, q) is q < p ? q : p, so with the operands swapped it is minps's
// a < b ? a : b (a NaN on either side yields b); pmax likewise.
QVX_INLINE ScalarFloat4 min4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_pmin(b.m, a.m)};
}
QVX_INLINE ScalarFloat4 max4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_pmax(b.m, a.m)};
}
QVX_INLINE ScalarFloat4 lessThan(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_lt(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 lessEqual(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_le(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 greaterThan(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_gt(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 greaterEqual(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_ge(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 equal4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_f32x4_eq(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 and4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_v128_and(a.m, b.m)};
}
// The bits of the second operand where the first (the mask) is clear.
QVX_INLINE ScalarFloat4 andNot4(ScalarFloat4 mask, ScalarFloat4 b)
{
    return {wasm_v128_andnot(b.m, mask.m)};
}
QVX_INLINE ScalarFloat4 or4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_v128_or(a.m, b.m)};
}
QVX_INLINE ScalarFloat4 xor4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_v128_xor(a.m, b.m)};
}

QVX_INLINE bool sameBits(ScalarFloat4 a, ScalarFloat4 b)
{
    return wasm_i32x4_all_true(wasm_i32x4_eq(a.m, b.m));
}

QVX_INLINE ScalarFloat4 sqrt4(ScalarFloat4 a)
{
    return {wasm_f32x4_sqrt(a.m)};
}

template <int i0, int i1, int i2, int i3>
QVX_INLINE ScalarFloat4 shuffle4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {wasm_i32x4_shuffle(a.m, b.m, i0, i1, i2 + 4, i3 + 4)};
}

template <int i>
QVX_INLINE ScalarFloat4 broadcastLane(ScalarFloat4 a)
{
    return {wasm_i32x4_shuffle(a.m, a.m, i, i, i, i)};
}

QVX_INLINE ScalarFloat4 diagonal4(ScalarFloat4 f0, ScalarFloat4 f1, ScalarFloat4 f2, ScalarFloat4 f3)
{
    const v128_t low = wasm_i32x4_shuffle(f0.m, f1.m, 0, 5, 2, 3);   // f0[0] f1[1] . .
    const v128_t high = wasm_i32x4_shuffle(f2.m, f3.m, 0, 1, 2, 7);  // . . f2[2] f3[3]
    return {wasm_i32x4_shuffle(low, high, 0, 1, 6, 7)};
}

// truncateToInt() on each lane: the saturating truncation where the lane is in
// range, INT32_MIN where it is out of range or NaN.
QVX_INLINE v128_t truncatedLanes(v128_t x)
{
    const v128_t inRange = wasm_v128_and(wasm_f32x4_ge(x, wasm_f32x4_splat(-2147483648.0f)),
                                         wasm_f32x4_lt(x, wasm_f32x4_splat(2147483648.0f)));
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(x), wasm_i32x4_splat(INT32_MIN), inRange);
}

QVX_INLINE void truncateLanes(ScalarFloat4 a, int32_t out[4])
{
    wasm_v128_store(out, truncatedLanes(a.m));
}

QVX_INLINE ScalarFloat4 truncate4(ScalarFloat4 a)
{
    return {wasm_f32x4_convert_i32x4(truncatedLanes(a.m))};
}

// Rounding keeps a lane in range or out of it, so the range test may follow it.
QVX_INLINE void roundLanes(ScalarFloat4 a, int32_t out[4])
{
    wasm_v128_store(out, truncatedLanes(wasm_f32x4_nearest(a.m)));
}
#else
#define QVX_SCALAR_LANEWISE(name, expr)                          \
    QVX_INLINE ScalarFloat4 name(ScalarFloat4 a, ScalarFloat4 b) \
    {                                                            \
        ScalarFloat4 r;                                          \
        for (int i = 0; i < 4; ++i) {                            \
            const float x = a.v[i], y = b.v[i];                  \
            r.v[i] = (expr);                                     \
        }                                                        \
        return r;                                                \
    }
#define QVX_SCALAR_BITWISE(name, expr)                                               \
    QVX_INLINE ScalarFloat4 name(ScalarFloat4 a, ScalarFloat4 b)                     \
    {                                                                                \
        ScalarFloat4 r;                                                              \
        for (int i = 0; i < 4; ++i) {                                                \
            const uint32_t x = scalar4::bitsOf(a.v[i]), y = scalar4::bitsOf(b.v[i]); \
            r.v[i] = scalar4::floatOf(expr);                                         \
        }                                                                            \
        return r;                                                                    \
    }

QVX_SCALAR_LANEWISE(operator+, scalar4::flushed(x + y))
QVX_SCALAR_LANEWISE(operator-, scalar4::flushed(x - y))
QVX_SCALAR_LANEWISE(operator*, scalar4::flushed(x* y))
QVX_SCALAR_LANEWISE(operator/, scalar4::flushed(x / y))
// minps/maxps: the first operand only if the comparison holds, so a NaN on
// either side yields the second operand.
QVX_SCALAR_LANEWISE(min4, x < y ? x : y)
QVX_SCALAR_LANEWISE(max4, x > y ? x : y)
QVX_SCALAR_LANEWISE(lessThan, scalar4::floatOf(x < y ? 0xFFFFFFFFu : 0u))
QVX_SCALAR_LANEWISE(lessEqual, scalar4::floatOf(x <= y ? 0xFFFFFFFFu : 0u))
QVX_SCALAR_LANEWISE(greaterThan, scalar4::floatOf(x > y ? 0xFFFFFFFFu : 0u))
QVX_SCALAR_LANEWISE(greaterEqual, scalar4::floatOf(x >= y ? 0xFFFFFFFFu : 0u))
QVX_SCALAR_LANEWISE(equal4, scalar4::floatOf(x == y ? 0xFFFFFFFFu : 0u))
QVX_SCALAR_BITWISE(and4, x& y)
// The bits of the second operand where the first (the mask) is clear.
QVX_SCALAR_BITWISE(andNot4, ~x& y)
QVX_SCALAR_BITWISE(or4, x | y)
QVX_SCALAR_BITWISE(xor4, x ^ y)

#undef QVX_SCALAR_LANEWISE
#undef QVX_SCALAR_BITWISE

// Whether every lane of a has the same 32 bits as that lane of b.
QVX_INLINE bool sameBits(ScalarFloat4 a, ScalarFloat4 b)
{
    return std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

QVX_INLINE ScalarFloat4 sqrt4(ScalarFloat4 a)
{
    ScalarFloat4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = std::sqrt(a.v[i]);
    return r;
}

// Lanes (a[i0], a[i1], b[i2], b[i3]), like shufps.
template <int i0, int i1, int i2, int i3>
QVX_INLINE ScalarFloat4 shuffle4(ScalarFloat4 a, ScalarFloat4 b)
{
    return {{a.v[i0], a.v[i1], b.v[i2], b.v[i3]}};
}

template <int i>
QVX_INLINE ScalarFloat4 broadcastLane(ScalarFloat4 a)
{
    return ScalarFloat4::splat(a.v[i]);
}

// Lane j of frame j: (f0[0], f1[1], f2[2], f3[3]).
QVX_INLINE ScalarFloat4 diagonal4(ScalarFloat4 f0, ScalarFloat4 f1, ScalarFloat4 f2, ScalarFloat4 f3)
{
    return {{f0.v[0], f1.v[1], f2.v[2], f3.v[3]}};
}

// Each lane truncated toward zero to an integer, then the integers.
QVX_INLINE void truncateLanes(ScalarFloat4 a, int32_t out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = truncateToInt(a.v[i]);
}

// Each lane truncated toward zero, as a float (the integer part).
QVX_INLINE ScalarFloat4 truncate4(ScalarFloat4 a)
{
    ScalarFloat4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = static_cast<float>(truncateToInt(a.v[i]));
    return r;
}

QVX_INLINE void roundLanes(ScalarFloat4 a, int32_t out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = roundToInt(a.v[i]);
}
#endif

// ---------------------------------------------------------------------------
// SSE form.
#if defined(QVX_FLOAT4_SSE)
struct SseFloat4 {
    __m128 m;

    static QVX_INLINE SseFloat4 splat(float x) { return {_mm_set1_ps(x)}; }
    static QVX_INLINE SseFloat4 zero() { return {_mm_setzero_ps()}; }
    static QVX_INLINE SseFloat4 fromLanes(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    static QVX_INLINE SseFloat4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    static QVX_INLINE SseFloat4 fromBits(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        return {_mm_castsi128_ps(
            _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d)))};
    }
    QVX_INLINE void store(float* p) const { _mm_storeu_ps(p, m); }
    QVX_INLINE float lane(int i) const
    {
        alignas(16) float t[4];
        _mm_store_ps(t, m);
        return t[i];
    }
    QVX_INLINE uint32_t laneBits(int i) const
    {
        alignas(16) uint32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_castps_si128(m));
        return t[i];
    }
    QVX_INLINE void setLane(int i, float x)
    {
        alignas(16) float t[4];
        _mm_store_ps(t, m);
        t[i] = x;
        m = _mm_load_ps(t);
    }
};

QVX_INLINE SseFloat4 operator+(SseFloat4 a, SseFloat4 b)
{
    return {_mm_add_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 operator-(SseFloat4 a, SseFloat4 b)
{
    return {_mm_sub_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 operator*(SseFloat4 a, SseFloat4 b)
{
    return {_mm_mul_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 operator/(SseFloat4 a, SseFloat4 b)
{
    return {_mm_div_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 min4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_min_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 max4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_max_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 sqrt4(SseFloat4 a)
{
    return {_mm_sqrt_ps(a.m)};
}
QVX_INLINE bool sameBits(SseFloat4 a, SseFloat4 b)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a.m), _mm_castps_si128(b.m))) == 0xFFFF;
}
QVX_INLINE SseFloat4 lessThan(SseFloat4 a, SseFloat4 b)
{
    return {_mm_cmplt_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 lessEqual(SseFloat4 a, SseFloat4 b)
{
    return {_mm_cmple_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 greaterThan(SseFloat4 a, SseFloat4 b)
{
    return {_mm_cmpgt_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 greaterEqual(SseFloat4 a, SseFloat4 b)
{
    return {_mm_cmpge_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 equal4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_cmpeq_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 and4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_and_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 andNot4(SseFloat4 mask, SseFloat4 b)
{
    return {_mm_andnot_ps(mask.m, b.m)};
}
QVX_INLINE SseFloat4 or4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_or_ps(a.m, b.m)};
}
QVX_INLINE SseFloat4 xor4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_xor_ps(a.m, b.m)};
}

template <int i0, int i1, int i2, int i3>
QVX_INLINE SseFloat4 shuffle4(SseFloat4 a, SseFloat4 b)
{
    return {_mm_shuffle_ps(a.m, b.m, _MM_SHUFFLE(i3, i2, i1, i0))};
}

template <int i>
QVX_INLINE SseFloat4 broadcastLane(SseFloat4 a)
{
    return {_mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(i, i, i, i))};
}

QVX_INLINE SseFloat4 diagonal4(SseFloat4 f0, SseFloat4 f1, SseFloat4 f2, SseFloat4 f3)
{
    const __m128 low = _mm_move_ss(f1.m, f0.m);                               // f0[0] f1[1] . .
    const __m128 high = _mm_shuffle_ps(f2.m, f3.m, _MM_SHUFFLE(3, 3, 2, 2));  // f2[2] f2[2] f3[3] f3[3]
    return {_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 1, 1, 0))};
}

QVX_INLINE void truncateLanes(SseFloat4 a, int32_t out[4])
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(a.m));
}

QVX_INLINE SseFloat4 truncate4(SseFloat4 a)
{
    return {_mm_cvtepi32_ps(_mm_cvttps_epi32(a.m))};
}

QVX_INLINE void roundLanes(SseFloat4 a, int32_t out[4])
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvtps_epi32(a.m));
}
#endif

#if defined(QVX_FLOAT4_SSE)
using Float4 = SseFloat4;
#else
using Float4 = ScalarFloat4;
#endif

// Every lane's 32 bits set: the "true" of a compare mask.
QVX_INLINE Float4 allOnes4()
{
    return Float4::fromBits(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

// Sums, differences and products whose result is zero or normal whatever it
// is flushed by, so that the software flush has nothing to do: the wasm form
// skips it, every other form (hardware flush-to-zero, or the portable form's
// own) is the plain operator, the same bits either way. Each use says why its
// result cannot be denormal, by one of these two rules:
// - A sum or difference with an operand of magnitude at least 2^-101 (such as
//   the constants 0.5 and 1), the other operand being any float. Were the sum
//   nonzero and below 2^-126 in magnitude, the other operand would be above
//   2^-102 in magnitude, so both would be whole multiples of 2^-125 (a float
//   from 2^e on is a multiple of 2^(e-23)), and so would the exact sum: it
//   would be at least 2^-125. The exact sum is therefore 0 or at least 2^-126,
//   and rounding keeps it so (2^-126 is a float; rounding is monotone).
// - A product of a zero or normal operand by a constant of magnitude at least
//   1: the exact product is 0 or at least 2^-126, and rounding keeps it so.
template <class V>
QVX_INLINE V addUnflushed(const V& a, const V& b)
{
    return a + b;
}
template <class V>
QVX_INLINE V subUnflushed(const V& a, const V& b)
{
    return a - b;
}
template <class V>
QVX_INLINE V mulUnflushed(const V& a, const V& b)
{
    return a * b;
}

// a where the mask is set, b where it is clear.
template <typename F>
QVX_INLINE F select4(F mask, F a, F b)
{
    return or4(and4(mask, a), andNot4(mask, b));
}
