// Reading and writing the vector unit's control word for flush-to-zero.
#include "voices/FloatMode.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>

namespace {
constexpr uint32_t kFlushToZeroBit = 1u << 15;
// The processor flushes tiny results only while underflow is masked; unmasked, they would trap
// instead.
constexpr uint32_t kUnderflowMaskBit = 1u << 11;
}  // namespace

uint32_t readFloatMode()
{
    return _mm_getcsr();
}

void writeFloatMode(uint32_t mode)
{
    _mm_setcsr(mode);
}

void enableFlushToZero()
{
    _mm_setcsr(_mm_getcsr() | kFlushToZeroBit | kUnderflowMaskBit);
}
#else
uint32_t readFloatMode()
{
    // FlushToZeroScope saves this 0 and later hands it to writeFloatMode, which ignores it here.
    return 0;
}

void writeFloatMode(uint32_t)
{
}

void enableFlushToZero()
{
}
#endif
