// The chorus, echo and reverb of the master bus and the rings they run on.
#pragma once

#include <cstdint>

#include "voices/Float4.h"
#include "voices/Primitives.h"

// One reverb comb, four lanes, each with its own loop length.
struct Comb {
    Float4 feedback;  // 0.99999 to the power L
    Float4 delays;    // 60 x L frames; read modulo the ring
    SkewedTap tap;    // the lanes' turns and weights for `delays`, fixed by setupEffects
    DelayLine line;   // 4096 frames, each lane turned by its delay (see SkewedTap)
    Smoother lowCut;  // its remainder is the high-passed signal
    Smoother highCut;
};

constexpr int kCombCount = 6;
constexpr uint32_t kChorusFrames = 8192;
constexpr uint32_t kEchoFrames = 32768;
constexpr uint32_t kCombFrames = 4096;
constexpr float kEchoDelayFrames = 20000.0f;

// Loop lengths L, four per comb: the 24 primes from 127 to 251.
inline constexpr uint8_t kCombLengths[kCombCount * 4] = {
    127, 131, 139, 137, 149, 151, 163, 157, 167, 173, 179, 181,
    193, 191, 197, 199, 211, 223, 229, 227, 233, 239, 251, 241,
};
constexpr uint32_t kCombFramesPerLength = 60;  // a lane's delay: 60 x L frames

// The fewest samples from a comb's write of a value to the first read of it.
// A lane whose delay is D frames, D modulo the ring being T, reads the values
// written T and T + 1 samples before; with T = 0 the first of them is the one
// a whole ring before, the second that of the sample before.
constexpr uint32_t combShortestReturn()
{
    uint32_t shortest = kCombFrames;
    for (uint8_t length : kCombLengths) {
        const uint32_t turn = (kCombFramesPerLength * length) % kCombFrames;
        const uint32_t first = turn == 0 ? 1 : turn;
        if (first < shortest) shortest = first;
    }
    return shortest;
}

extern DelayLine chorusLine;
extern ResonantFilter chorusLfo;
extern DelayLine echoLine;
extern ResonantFilter echoFilter;
extern DelayTap echoTap;  // the echo's fixed read, set by setupEffects
extern Comb combs[kCombCount];

// The ring storage of the lines above.
extern Float4 chorusRing[kChorusFrames];
extern Float4 echoRing[kEchoFrames];
extern Float4 combRings[kCombCount][kCombFrames];

// Set-up of the effects, in this order: chorusLine, chorusLfo, echoLine,
// echoFilter, then the six combs.
void setupEffects();

// 0.99999 (as a 32-bit float) multiplied L times into 1 in double precision,
// then rounded once.
float combFeedback(uint32_t length);
