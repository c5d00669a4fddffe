// Eight 32-bit floats in one AVX register: two four-lane values side by side
// (two channels, or two resonator groups), with the same per-lane rules as
// Float4. Only the translation units built for AVX include it.
#pragma once

#if !defined(__AVX__)
#error "voices/Float8.h needs a translation unit built with AVX"
#endif

#include <immintrin.h>

#include "voices/Float4.h"

struct Float8 {
    __m256 m;

    static QVX_INLINE Float8 splat(float x) { return {_mm256_set1_ps(x)}; }
    static QVX_INLINE Float8 zero() { return {_mm256_setzero_ps()}; }
    // Low half from a, high half from b.
    static QVX_INLINE Float8 join(SseFloat4 a, SseFloat4 b)
    {
        return {_mm256_insertf128_ps(_mm256_castps128_ps256(a.m), b.m, 1)};
    }
    static QVX_INLINE Float8 twice(const SseFloat4* p)
    {
        return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(p))};
    }
    QVX_INLINE SseFloat4 low() const { return {_mm256_castps256_ps128(m)}; }
    QVX_INLINE SseFloat4 high() const { return {_mm256_extractf128_ps(m, 1)}; }
};

QVX_INLINE Float8 operator+(Float8 a, Float8 b)
{
    return {_mm256_add_ps(a.m, b.m)};
}
QVX_INLINE Float8 operator-(Float8 a, Float8 b)
{
    return {_mm256_sub_ps(a.m, b.m)};
}
QVX_INLINE Float8 operator*(Float8 a, Float8 b)
{
    return {_mm256_mul_ps(a.m, b.m)};
}
QVX_INLINE Float8 operator/(Float8 a, Float8 b)
{
    return {_mm256_div_ps(a.m, b.m)};
}
// Same NaN rule as minps/maxps: the second operand unless the comparison holds.
QVX_INLINE Float8 min4(Float8 a, Float8 b)
{
    return {_mm256_min_ps(a.m, b.m)};
}
QVX_INLINE Float8 max4(Float8 a, Float8 b)
{
    return {_mm256_max_ps(a.m, b.m)};
}
QVX_INLINE Float8 sqrt4(Float8 a)
{
    return {_mm256_sqrt_ps(a.m)};
}
QVX_INLINE Float8 lessThan(Float8 a, Float8 b)
{
    return {_mm256_cmp_ps(a.m, b.m, _CMP_LT_OS)};
}
QVX_INLINE Float8 greaterThan(Float8 a, Float8 b)
{
    return {_mm256_cmp_ps(a.m, b.m, _CMP_GT_OS)};
}
QVX_INLINE Float8 and4(Float8 a, Float8 b)
{
    return {_mm256_and_ps(a.m, b.m)};
}
QVX_INLINE Float8 andNot4(Float8 mask, Float8 b)
{
    return {_mm256_andnot_ps(mask.m, b.m)};
}
QVX_INLINE Float8 or4(Float8 a, Float8 b)
{
    return {_mm256_or_ps(a.m, b.m)};
}
// Whether every lane of a has the same 32 bits as that lane of b: no bit of
// their exclusive or is set (AVX has no 256-bit integer compare, but a test).
QVX_INLINE bool sameBits(Float8 a, Float8 b)
{
    const __m256i d = _mm256_castps_si256(_mm256_xor_ps(a.m, b.m));
    return _mm256_testz_si256(d, d) != 0;
}
