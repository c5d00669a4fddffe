// Small songs built in memory for the sequencer tests, and render helpers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sequencer/Song.h"
#include "sequencer/SongFormat.h"

// A song assembled from parts: patterns appended to the pool, one order list
// per note track, three curve lists, and a segment stream that is flat zero
// unless replaced. The built-in programs, bases and steps.
struct TestSong {
    std::vector<uint8_t> pool{0xFF, 0xFF};
    std::vector<uint16_t> noteLists[kNoteTrackCount];
    std::vector<uint16_t> curveLists[kCurveTrackCount];
    std::vector<uint8_t> segments = flatSegments();

    // Appends a pattern (header, then record bytes, then FF FF) and gives its
    // position in the pool.
    uint16_t addPattern(std::initializer_list<uint8_t> header, std::initializer_list<uint8_t> records);

    // The song's tables; valid while this record lives unchanged.
    const Song& song();

    // Every lane at level 0 for all 3409 rows.
    static std::vector<uint8_t> flatSegments();
    // One lane's part: its first target, then (length, target) pairs, topped
    // up with level-0 segments to exactly 3409 rows.
    static std::vector<uint8_t> lane(std::initializer_list<uint8_t> start);

private:
    std::vector<uint16_t> orderWords_;
    std::vector<uint16_t> curveWords_;
    Song song_{};
};

// Renders a song from the start-up state, as the program does, in buffers of
// bufferBytes, until it ends or maxFrames are kept. Null: the built-in song.
std::vector<uint32_t> renderFrames(const Song* song, uint64_t maxFrames, uint32_t bufferBytes = 20000);

// FNV-1a, 64 bits, over frames as file bytes (left then right, little-endian).
uint64_t fnv1a(const uint32_t* frames, size_t count);

// The bytes of a file in the fixtures folder.
std::vector<uint8_t> fixtureBytes(const std::string& name);
