// The scalar power of two.
#include "voices/Primitives.h"

#include <cmath>

namespace {
// 1 / k! for k = 0 .. 16, nearest doubles.
constexpr double kInverseFactorials[17] = {
    1.0,
    1.0,
    1.0 / 2.0,
    1.0 / 6.0,
    1.0 / 24.0,
    1.0 / 120.0,
    1.0 / 720.0,
    1.0 / 5040.0,
    1.0 / 40320.0,
    1.0 / 362880.0,
    1.0 / 3628800.0,
    1.0 / 39916800.0,
    1.0 / 479001600.0,
    1.0 / 6227020800.0,
    1.0 / 87178291200.0,
    1.0 / 1307674368000.0,
    1.0 / 20922789888000.0,
};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
}  // namespace

// x = n + f with n the nearest integer (ties to even) and |f| <= 0.5. 2^f is
// exp(f ln 2) by its Taylor series to degree 16 in Horner form, every step a
// plain double operation in a fixed order (no library exp or pow), so every
// compiler and platform gets the same double; the series' error is below
// 1e-18 and the rounding error a few units of the last place. For every
// stored exponent of the programs (multiples of 1/256) the exact power lies
// more than 1e-11 (relative) away from a rounding boundary of 32-bit floats,
// so the caller's rounding to float gives the correctly rounded power.
// Scaling by 2^n is exact.
double pow2(double x)
{
    if (std::isnan(x)) return x;
    if (x > 2048.0) return HUGE_VAL;
    if (x < -2048.0) return 0.0;
    const double n = std::nearbyint(x);
    const double t = (x - n) * kLn2;
    double sum = kInverseFactorials[16];
    for (int k = 15; k >= 0; --k) sum = sum * t + kInverseFactorials[k];
    return std::ldexp(sum, static_cast<int>(n));
}
