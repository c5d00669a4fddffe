// The frame clock: one frame every 28.3125 ms on the 32-bit millisecond tick
// count, compared by difference so the pace survives the counter's wrap.
#pragma once

#include <cstdint>

// Exactly representable, so the due times are exactly start + n x 28.3125 ms.
constexpr double kFramePeriodMs = 28.3125;

// The due time as a tick count: rounded to nearest with ties to even (whatever
// the floating-point rounding mode), then taken modulo 2^32.
uint32_t dueTick(double nextFrameTime);

// A frame is due once the tick count is strictly past the rounded due time.
inline bool frameDue(uint32_t tick, double nextFrameTime)
{
    return static_cast<int32_t>(tick - dueTick(nextFrameTime)) > 0;
}
