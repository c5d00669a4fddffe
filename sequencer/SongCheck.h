// The checker that vouches for a song before the engine plays it: once a song
// passes, the note and curve readers stay inside its tables and every track
// either waits at least one sample between wakes or ends.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/Song.h"

struct SongProblem {
    const char* table;    // the table's chunk tag: "ORDR", "PATT", "CSEG" or "CORD"
    uint32_t offset;      // byte offset of the fault inside that table
    std::string message;  // one line, no trailing full stop
};

// Gives true for a song the engine can play, else false and the first fault.
bool checkSong(const Song& song, SongProblem& problem);

// The sample at which the last track of a checked song ends (0 when every
// list is empty). The song then renders whole buffers up to and including
// the one that holds this sample.
uint64_t songEndSample(const Song& song);

// Frames the song gives when rendered in buffers of framesPerBuffer frames.
uint64_t songFrames(const Song& song, uint32_t framesPerBuffer);
