// Rounding of the frame clock's due time into tick-count form.
#include "shell/FrameClock.h"

#include <cmath>

uint32_t dueTick(double nextFrameTime)
{
    // floor and the subtraction are exact for doubles this size, so the tie test
    // is exact; the 64-bit integer holds any due time of a run.
    const double whole = std::floor(nextFrameTime);
    const double fraction = nextFrameTime - whole;
    int64_t rounded = static_cast<int64_t>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) {
        ++rounded;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(rounded));
}
