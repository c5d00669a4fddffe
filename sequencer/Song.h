// The song the engine plays: its tables, as views into memory that outlives the
// engine's use of it. The built-in song is one instance; a loaded song file is
// another. The engine reads whichever song was selected last.
#pragma once

#include <cstdint>

#include "voices/InstrumentProgram.h"

struct Song {
    const uint16_t* orderLists;  // the 20 note-track order lists, each ended by 0
    uint32_t orderListWords;
    const uint8_t* patternPool;  // opens with the end-of-pattern marker FF FF
    uint32_t patternPoolBytes;
    const uint8_t* curveSegments;  // lanes 0 .. 15 back to back
    uint32_t curveSegmentBytes;
    const uint16_t* curveOrderLists;  // the 3 curve order lists
    uint32_t curveOrderListWords;
    const int8_t (*programs)[kParameterCount];  // 12 instrument programs (mantissas)
    const float* curveBases;                    // 16 values, semitones
    const float* curveSteps;                    // 16 values, semitones per level
};

// The song built into the program.
const Song& builtinSong();

// The song that the next buildCurveTable and initSynth use. Null puts the
// built-in song back. The song's memory must stay valid while it plays.
void selectSong(const Song* song);

// The song selected now (the built-in one unless another was selected).
const Song& currentSong();
