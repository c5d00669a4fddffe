// The curve table: sixteen level curves side by side, one row per 625 samples,
// built once at start from the song's segment stream; and the curve tracks that
// play stretches of it into the bus resonators.
#pragma once

#include <cstdint>

#include "sequencer/SongFormat.h"

extern float curveTable[kCurveTableRows][kCurveLanes];

// The built-in curve bases (semitones) and steps (semitones per level).
extern const float kCurveBases[kCurveLanes];
extern const float kCurveSteps[kCurveLanes];

// Fills rows 1 .. 3409 from the selected song; row 0 stays zero.
void buildCurveTable();

struct Track;

// The handler of tracks 20, 21 and 22.
void curveTrackStep(Track& track);

// The gate steps a curve tick sets, and the lane-0 level at which it opens.
constexpr float kGateOpenLevel = 0.011f;
constexpr float kGateOpenStep = 4e-05f;
constexpr float kGateCloseStep = -0.0011f;
// The 32-bit float nearest 1/625: a slope covers the distance in one row.
constexpr float kSlopePerRow = 0.0016f;
