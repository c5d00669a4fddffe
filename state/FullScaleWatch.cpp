// The full-scale watch: counting frames at the limits block by block.
#include "state/FullScaleWatch.h"

#include <cstdio>

namespace {

bool atLimit(uint32_t sample)
{
    // The halves are compared as unsigned 16-bit patterns, so 0x8000 is the sample -32768.
    return sample == 0x7FFFu || sample == 0x8000u;
}

void endBlock(FullScaleWatch& w)
{
    // Exactly half is not enough: 2205 frames of 4410 leave the block unheld, 2206 make it held.
    if (2 * w.blockAtLimit > kWatchBlockFrames) {
        if (w.runBlocks == 0) {
            w.runStart = w.blocksSeen;
        }
        ++w.runBlocks;
        // Until a run is named, it must reach five blocks; afterwards only the run with the same
        // start passes, so its length grows and later runs are ignored.
        if (w.heldBlocks == 0 ? w.runBlocks >= kHeldBlocksToName : w.heldStart == w.runStart) {
            w.heldStart = w.runStart;
            w.heldBlocks = w.runBlocks;
        }
    } else {
        w.runBlocks = 0;
    }
    // Counted after the test above, so runStart is a zero-based block index.
    ++w.blocksSeen;
    w.blockFrames = 0;
    w.blockAtLimit = 0;
}

}  // namespace

void watchOutput(FullScaleWatch& w, const uint32_t* frames, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (atLimit(frames[i] & 0xFFFFu) || atLimit(frames[i] >> 16)) {
            ++w.blockAtLimit;
        }
        // A partial block carries over to the next call.
        if (++w.blockFrames == kWatchBlockFrames) {
            endBlock(w);
        }
    }
}

std::string fullScaleWarning(const FullScaleWatch& w, bool withLength)
{
    // A block is a tenth of a second, so times come out in whole tenths.
    const unsigned long long start = w.heldStart;
    char text[128];
    // Block 754 gives 1:15.4.
    int n = std::snprintf(text, sizeof text, "the song holds the output at full scale from %llu:%02llu.%llu",
                          start / 600, start / 10 % 60, start % 10);
    if (withLength && n > 0 && static_cast<size_t>(n) < sizeof text) {
        const unsigned long long length = w.heldBlocks;
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " for %llu.%llu s", length / 10, length % 10);
    }
    return text;
}
