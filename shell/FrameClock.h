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

// One frame lasts 453/16 ms, that is 199773/160 sound frames at 44100 per second.
constexpr uint64_t kFramePeriodNumeratorMs = 453;
constexpr uint64_t kFramePeriodDenominatorMs = 16;
constexpr uint64_t kSoundFramesPerFrameNumerator = 199773;
constexpr uint64_t kSoundFramesPerFrameDenominator = 160;

// The first frame whose time (k x 28.3125 ms) is at or after t microseconds.
constexpr uint64_t firstFrameAtOrAfter(uint64_t microseconds)
{
    const uint64_t num = microseconds * kFramePeriodDenominatorMs;
    const uint64_t den = kFramePeriodNumeratorMs * 1000;
    return (num + den - 1) / den;
}

// The sound frame at frame k's time, rounded to the nearest (halves up).
constexpr uint64_t frameStartSample(uint64_t frame)
{
    return (frame * kSoundFramesPerFrameNumerator + kSoundFramesPerFrameDenominator / 2) /
           kSoundFramesPerFrameDenominator;
}
