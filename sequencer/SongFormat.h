// The fixed sizes, flags and time units of the song tables, shared by the
// players that read them and by the checker that vouches for them.
#pragma once

#include <cstdint>

constexpr int kNoteTrackCount = 20;
constexpr int kCurveTrackCount = 3;
constexpr int kTrackCount = kNoteTrackCount + kCurveTrackCount;
constexpr int kLanesPerChannel = 4;

constexpr uint32_t kSamplesPerTick = 1250;
constexpr uint32_t kSamplesPerCurveRow = 625;

// Pattern pool: the two bytes that end a pattern (and open the pool), and the
// header in front of each pattern's records.
constexpr uint8_t kEndOfPatternByte = 0xFF;
constexpr uint32_t kPatternHeaderBytes = 4;
constexpr uint32_t kHeaderTranspose = 0;
constexpr uint32_t kHeaderVelocityBase = 2;
constexpr uint32_t kHeaderHasVelocity = 3;
// A wait whose first byte has the top bit set takes a second byte.
constexpr uint32_t kLongWaitFlag = 0x80;

// Event codes of a pattern record.
constexpr uint8_t kEventNoteOn = 0;
constexpr uint8_t kEventNoteOff = 1;
constexpr uint8_t kEventSetParameter = 2;
constexpr uint8_t kEventProgramChange = 3;

// Curve table: row 0 is the silent row the rests sit on; rows 1 .. 3409 are
// generated from the segment stream.
constexpr int kCurveLanes = 16;
constexpr uint32_t kCurveRows = 3409;
constexpr uint32_t kCurveTableRows = kCurveRows + 1;

// Curve order entries: the first word's top bit marks a rest, the other 15
// bits count ticks.
constexpr uint16_t kCurveRestFlag = 0x8000;
constexpr uint16_t kCurveRowCountMask = 0x7FFF;

// A 32-bit truth value.
constexpr uint32_t kTrue = 0xFFFFFFFFu;
