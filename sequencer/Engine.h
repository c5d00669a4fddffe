// Puts the whole engine back to its start-up state, so one process can render
// several songs (or the same one again) from the beginning.
#pragma once

struct Song;

// Zeroes the voices, the bus, the tracks and the curve table, and the clock
// and noise fields of programState. The selected song stays selected.
void resetEngine();

// Everything the program does before its first buffer, for tools and tests:
// resetEngine, select the song (null: the built-in one), buildCurveTable and
// initSynth. The caller keeps flush-to-zero in force (FlushToZeroScope) from
// here to the last rendered buffer.
void startSong(const Song* song);
