// The length of the program's sound buffers: the stream fills buffers of it, the
// virtual clock counts them, and the offline tools render in them.
#pragma once

#include <cstdint>

// 16-bit stereo frames, about 113 ms at 44100 frames per second.
constexpr uint32_t kBufferFrames = 5000;
constexpr uint32_t kBufferBytes = kBufferFrames * 4;
