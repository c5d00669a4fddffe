// Note tracks: each reads its order list and the patterns it names and
// delivers note, parameter and program events to its voice lane.
#pragma once

#include <cstdint>

struct Track;

// The pattern pool the note tracks read; initSynth sets it from the song.
extern const uint8_t* notePatternPool;

// The handler of tracks 0 .. 19.
void noteTrackStep(Track& track);

// The end-of-pattern marker as a wait value: no stored wait can take it.
constexpr uint32_t kEndOfPatternWait = 0xFFFFFFFFu;

// Reads one wait at `cursor` and moves past it: one byte below 0x80, else a
// 15-bit value stored high byte first, or kEndOfPatternWait for FF FF.
inline uint32_t readWait(const uint8_t*& cursor)
{
    const uint32_t b0 = *cursor++;
    if (b0 < 0x80) return b0;
    const uint32_t b1 = *cursor++;
    if (b0 == 0xFF && b1 == 0xFF) return kEndOfPatternWait;
    return ((b0 & 0x7Fu) << 8) | b1;
}
