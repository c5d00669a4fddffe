// Eight 32-bit floats worked as two four-lane values side by side (two
// channels, or two resonator groups), with the same per-lane rules as Float4:
// one AVX register where the translation unit is built for AVX, and in
// WebAssembly two of its four-lane values, each operation done on both with the
// same software flush as Float4's. Only the wide kernel's translation unit
// includes it.
#pragma once

#include "voices/Float4.h"

#if defined(__AVX__)

#include <immintrin.h>

struct Float8 {
    __m256 m;

    static QVX_INLINE Float8 splat(float x) { return {_mm256_set1_ps(x)}; }
    static QVX_INLINE Float8 zero() { return {_mm256_setzero_ps()}; }
    // Low half from a, high half from b.
    static QVX_INLINE Float8 join(Float4 a, Float4 b)
    {
        return {_mm256_insertf128_ps(_mm256_castps128_ps256(a.m), b.m, 1)};
    }
    static QVX_INLINE Float8 twice(const Float4* p)
    {
        return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(p))};
    }
    QVX_INLINE Float4 low() const { return {_mm256_castps256_ps128(m)}; }
    QVX_INLINE Float4 high() const { return {_mm256_extractf128_ps(m, 1)}; }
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

#elif defined(QVX_FLOAT4_WASM)

struct Float8 {
    Float4 lo, hi;

    static QVX_INLINE Float8 splat(float x) { return {Float4::splat(x), Float4::splat(x)}; }
    static QVX_INLINE Float8 zero() { return {Float4::zero(), Float4::zero()}; }
    // Low half from a, high half from b.
    static QVX_INLINE Float8 join(Float4 a, Float4 b) { return {a, b}; }
    static QVX_INLINE Float8 twice(const Float4* p) { return {*p, *p}; }
    QVX_INLINE Float4 low() const { return lo; }
    QVX_INLINE Float4 high() const { return hi; }
};

QVX_INLINE Float8 operator+(Float8 a, Float8 b)
{
    return {a.lo + b.lo, a.hi + b.hi};
}
QVX_INLINE Float8 operator-(Float8 a, Float8 b)
{
    return {a.lo - b.lo, a.hi - b.hi};
}
QVX_INLINE Float8 operator*(Float8 a, Float8 b)
{
    return {a.lo * b.lo, a.hi * b.hi};
}
QVX_INLINE Float8 operator/(Float8 a, Float8 b)
{
    return {a.lo / b.lo, a.hi / b.hi};
}
QVX_INLINE Float8 min4(Float8 a, Float8 b)
{
    return {min4(a.lo, b.lo), min4(a.hi, b.hi)};
}
QVX_INLINE Float8 max4(Float8 a, Float8 b)
{
    return {max4(a.lo, b.lo), max4(a.hi, b.hi)};
}
QVX_INLINE Float8 sqrt4(Float8 a)
{
    return {sqrt4(a.lo), sqrt4(a.hi)};
}
QVX_INLINE Float8 lessThan(Float8 a, Float8 b)
{
    return {lessThan(a.lo, b.lo), lessThan(a.hi, b.hi)};
}
QVX_INLINE Float8 greaterThan(Float8 a, Float8 b)
{
    return {greaterThan(a.lo, b.lo), greaterThan(a.hi, b.hi)};
}
QVX_INLINE Float8 and4(Float8 a, Float8 b)
{
    return {and4(a.lo, b.lo), and4(a.hi, b.hi)};
}
QVX_INLINE Float8 andNot4(Float8 mask, Float8 b)
{
    return {andNot4(mask.lo, b.lo), andNot4(mask.hi, b.hi)};
}
QVX_INLINE Float8 or4(Float8 a, Float8 b)
{
    return {or4(a.lo, b.lo), or4(a.hi, b.hi)};
}
QVX_INLINE bool sameBits(Float8 a, Float8 b)
{
    return sameBits(a.lo, b.lo) && sameBits(a.hi, b.hi);
}

#else
#error "voices/Float8.h needs a translation unit built with AVX, or WebAssembly's SIMD"
#endif
