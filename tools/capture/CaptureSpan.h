// Which frames and which samples a capture keeps. Frame k of the piece belongs
// at k x 28.3125 ms = k x 453/16 ms; sample s (one stereo frame of sound) at
// s / 44100 s. A capture keeps the frames whose time lies in [from, to) and the
// sound from the first kept frame's time to the end of the last kept one, so
// both streams of the video start together.
#pragma once

#include <cstdint>

#include "shell/FrameClock.h"

struct CaptureSpan {
    uint64_t firstFrame;   // kept frames: firstFrame <= k < endFrame
    uint64_t endFrame;     // UINT64_MAX: up to the end of the piece
    uint64_t firstSample;  // kept sound: firstSample <= s < endSample
    uint64_t endSample;    // UINT64_MAX: up to the end of the piece

    bool keepsFrame(uint64_t k) const { return k >= firstFrame && k < endFrame; }
};

constexpr CaptureSpan captureSpan(uint64_t fromUs, bool hasTo, uint64_t toUs)
{
    const uint64_t first = firstFrameAtOrAfter(fromUs);
    const uint64_t end = hasTo ? firstFrameAtOrAfter(toUs) : UINT64_MAX;
    return CaptureSpan{first, end, frameStartSample(first), hasTo ? frameStartSample(end) : UINT64_MAX};
}
