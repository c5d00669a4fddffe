// Working on one part: a song with some of its tracks silenced, each for as
// long as it played, so that the rest of the song sounds as before, sample for
// sample, and the song still ends where it did.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/Song.h"
#include "sequencer/SongFile.h"

// One bit per track: note tracks 0 to 19 (track 4c + l plays lane l of
// channel c), then the curve tracks 20 to 22 of bus resonators 0 to 2.
using TrackSet = uint32_t;
constexpr TrackSet kAllTracks = (TrackSet(1) << 23) - 1;

// Reads a comma-separated list of parts: a track ("7", "track7", "t7"), a
// channel's four tracks ("channel2", "c2") or a bus resonator's curve track
// ("resonator1", "r1"), or one of the names given (a score's track labels).
// False, with error set to one line, for anything else.
using TrackNames = std::vector<std::pair<std::string, TrackSet>>;
bool parseTrackSet(const std::string& text, TrackSet& tracks, std::string& error, const TrackNames& names = {});

// The checked song with the tracks in silenced playing nothing: a note track
// plays rests of its own length, with no program, so its lane stays silent; a
// curve track rests on the silent row for as long as it played. False, with
// error set, when the rests would lie past the 64 KiB that order entries reach.
bool silenceTracks(const Song& song, TrackSet silenced, SongData& out, std::string& error);
