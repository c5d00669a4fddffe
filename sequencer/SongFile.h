// Song files (QVXS, version 1): a magic, a version and tagged chunks holding a
// song's tables. Loading checks the whole file before anything plays; a refusal
// is one line naming the chunk and the byte offset of the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/Song.h"
#include "sequencer/SongFormat.h"

// A song read from a file: it owns its tables, and view() lends them out.
// Optional tables the file leaves out hold the built-in values.
struct SongData {
    std::vector<uint16_t> orderLists;
    std::vector<uint8_t> patternPool;
    std::vector<uint8_t> curveSegments;
    std::vector<uint16_t> curveOrderLists;
    int8_t programs[kProgramCount][kParameterCount];
    float curveBases[kCurveLanes];
    float curveSteps[kCurveLanes];

    // The tables as a Song; valid while this record lives unchanged.
    Song view() const;
};

constexpr uint32_t kSongFileVersion = 1;
// The largest song file readSongFile reads: hundreds of times the built-in
// song's, so that a wrong file (a device, a video) is refused unread.
constexpr size_t kMaxSongFileBytes = 16 << 20;

// Reads a whole song file from memory. On a fault gives false and sets error
// to one line: "<chunk> at byte <offset>: <what is wrong>".
bool decodeSongFile(const uint8_t* data, size_t size, SongData& song, std::string& error);

// Reads a song file from disk; errors as decodeSongFile, or why it could not
// be read. A file larger than kMaxSongFileBytes is refused without reading
// more of it than that.
bool readSongFile(const std::string& path, SongData& song, std::string& error);

// The song as a file: every chunk, the optional ones included.
std::vector<uint8_t> encodeSongFile(const Song& song);
