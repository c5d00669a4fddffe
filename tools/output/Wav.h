// The WAV container of the tools' sound: 16-bit stereo PCM at 44100 frames per
// second.
#pragma once

#include <cstdint>

constexpr uint32_t kWavHeaderBytes = 44;
// The RIFF size field is 32 bits and counts the data plus 36 header bytes.
constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

// The 44-byte header of a file holding `frames` stereo frames.
void writeWavHeader(uint8_t* header, uint64_t frames);

// Packed frames (left sample in the low 16 bits) as file bytes: left then
// right, each little-endian.
void packFrames(const uint32_t* frames, uint32_t count, uint8_t* bytes);
