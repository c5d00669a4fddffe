// Watches a song's output for stretches held at full scale: a song may do that
// (a curve or a program pushed to its extremes drives the bus into its limits),
// and the player says so once rather than sending it to the speakers without a
// word. Watching only counts; it never changes a sample.
//
// The output is judged in blocks of a tenth of a second: a block is held when
// more than half its frames have a sample at a limit (32767 or -32768). Loud
// music that clips now and then never comes near that; a song that has driven
// the bus into its limits stays there. The first run of at least half a second
// of held blocks is the one named.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kWatchBlockFrames = 4410;
constexpr uint32_t kHeldBlocksToName = 5;

struct FullScaleWatch {
    uint64_t blocksSeen;    // whole blocks watched so far
    uint32_t blockFrames;   // frames of the block under way
    uint32_t blockAtLimit;  // of those, frames with a sample at a limit
    uint64_t runStart;      // the current run of held blocks: its first block
    uint64_t runBlocks;     // and its length; 0 when the last block was not held
    uint64_t heldStart;     // the first run long enough to name: its first block
    uint64_t heldBlocks;    // and its length so far; 0 while there is none
};

// Counts `count` packed stereo frames (left sample in the low half), the next
// ones of the song. No allocation, no call: it may run where the sound is made.
void watchOutput(FullScaleWatch& watch, const uint32_t* frames, uint32_t count);

inline bool fullScaleFound(const FullScaleWatch& watch)
{
    return watch.heldBlocks != 0;
}

// "the song holds the output at full scale from 0:03.2", and with
// `withLength` " for 4.1 s" (the length seen so far).
std::string fullScaleWarning(const FullScaleWatch& watch, bool withLength);
