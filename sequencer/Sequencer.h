// The sequencer clock: 23 track records woken at exact samples between output
// frames, the synthesiser's start-up sequence and the buffer renderer.
#pragma once

#include <cstdint>

#include "sequencer/SongFormat.h"
#include "voices/VoiceEvents.h"

struct BusResonator;
struct Track;

using TrackHandler = void (*)(Track& track);

using CurveRow = float[kCurveLanes];

// One track: a note track plays one voice lane, a curve track drives one bus
// resonator. Each kind uses its own fields and leaves the other kind's alone.
struct Track {
    TrackHandler handler;          // noteTrackStep or curveTrackStep
    uint32_t ended;                // 0 or all ones; an ended track is never woken again
    uint32_t countdown;            // samples until the track is next due
    const CurveRow* curveRow;      // curve: the row the next tick moves towards
    VoiceLane voice;               // note: the lane it plays
    BusResonator* resonator;       // curve: the resonator it drives
    const uint8_t* patternHeader;  // note: the pattern being played
    uint32_t gateLane;             // curve: the lane of gateStep it sets
    const uint16_t* orderCursor;   // the next entry of the track's order list
    uint32_t rowsLeft;             // curve: ticks left in the current entry
    uint32_t rowStep;              // curve: rows per tick, 1 or 0 during a rest
    const uint8_t* patternCursor;  // note: the next byte of the pattern
};

extern Track tracks[kTrackCount];

// Sets up the tracks for the selected song, decodes its programs, sets up the
// bus resonators, seeds the noise and sets up the effects, in that order.
void initSynth();

// Fills byteCount / 4 packed stereo frames and gives all ones, or, once the
// song has ended, leaves the buffer alone and gives 0.
uint32_t renderBuffer(uint32_t* buffer, uint32_t byteCount);

// Wakes every due track in track order and sets samplesToEvent and eventSpan
// to the time until the next one is due.
void sequencerTick();
