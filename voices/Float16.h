// Sixteen 32-bit floats in one AVX-512 register: four four-lane values side by
// side (four channels, or a resonator's four groups), with the same per-lane
// rules as Float4. Compare masks are whole lanes of ones, as in Float4. Only
// the translation units built for AVX-512 include it.
#pragma once

#if !defined(__AVX512F__)
#error "voices/Float16.h needs a translation unit built with AVX-512"
#endif

// GCC 12's AVX-512 headers leave the unused source of their unmasked forms
// undefined on purpose, and its uninitialised-use warning then fires inside
// them; nothing of ours is involved.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "voices/Float4.h"

struct Float16 {
    __m512 m;

    static QVX_INLINE Float16 splat(float x) { return {_mm512_set1_ps(x)}; }
    static QVX_INLINE Float16 zero() { return {_mm512_setzero_ps()}; }
    // Quarters 0 .. 3 from a, b, c, d.
    static QVX_INLINE Float16 join(SseFloat4 a, SseFloat4 b, SseFloat4 c, SseFloat4 d)
    {
        const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(a.m), b.m, 1);
        const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(c.m), d.m, 1);
        return {_mm512_castpd_ps(
            _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(low)), _mm256_castps_pd(high), 1))};
    }
    static QVX_INLINE Float16 fourTimes(SseFloat4 a) { return {_mm512_broadcast_f32x4(a.m)}; }
    template <int q>
    QVX_INLINE SseFloat4 quarter() const
    {
        if (q == 0) return {_mm512_castps512_ps128(m)};
        return {_mm512_extractf32x4_ps(m, q)};
    }
};

namespace float16 {
QVX_INLINE __m512i bits(Float16 a)
{
    return _mm512_castps_si512(a.m);
}
QVX_INLINE Float16 fromBits(__m512i b)
{
    return {_mm512_castsi512_ps(b)};
}
QVX_INLINE Float16 fromMask(__mmask16 k)
{
    return fromBits(_mm512_maskz_set1_epi32(k, -1));
}
}  // namespace float16

QVX_INLINE Float16 operator+(Float16 a, Float16 b)
{
    return {_mm512_add_ps(a.m, b.m)};
}
QVX_INLINE Float16 operator-(Float16 a, Float16 b)
{
    return {_mm512_sub_ps(a.m, b.m)};
}
QVX_INLINE Float16 operator*(Float16 a, Float16 b)
{
    return {_mm512_mul_ps(a.m, b.m)};
}
QVX_INLINE Float16 operator/(Float16 a, Float16 b)
{
    return {_mm512_div_ps(a.m, b.m)};
}
// Same NaN rule as minps/maxps: the second operand unless the comparison holds.
QVX_INLINE Float16 min4(Float16 a, Float16 b)
{
    return {_mm512_min_ps(a.m, b.m)};
}
QVX_INLINE Float16 max4(Float16 a, Float16 b)
{
    return {_mm512_max_ps(a.m, b.m)};
}
QVX_INLINE Float16 sqrt4(Float16 a)
{
    return {_mm512_sqrt_ps(a.m)};
}
QVX_INLINE Float16 lessThan(Float16 a, Float16 b)
{
    return float16::fromMask(_mm512_cmp_ps_mask(a.m, b.m, _CMP_LT_OS));
}
QVX_INLINE Float16 greaterThan(Float16 a, Float16 b)
{
    return float16::fromMask(_mm512_cmp_ps_mask(a.m, b.m, _CMP_GT_OS));
}
QVX_INLINE Float16 and4(Float16 a, Float16 b)
{
    return float16::fromBits(_mm512_and_si512(float16::bits(a), float16::bits(b)));
}
QVX_INLINE Float16 andNot4(Float16 mask, Float16 b)
{
    return float16::fromBits(_mm512_andnot_si512(float16::bits(mask), float16::bits(b)));
}
QVX_INLINE Float16 or4(Float16 a, Float16 b)
{
    return float16::fromBits(_mm512_or_si512(float16::bits(a), float16::bits(b)));
}
// Whether every lane of a has the same 32 bits as that lane of b.
QVX_INLINE bool sameBits(Float16 a, Float16 b)
{
    return _mm512_cmpeq_epi32_mask(float16::bits(a), float16::bits(b)) == 0xFFFF;
}
