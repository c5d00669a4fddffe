// A song saved again while it plays: where the new one first plays
// differently from the old one, and the tracks of a point of the old song
// carried over to the same places in the new one. Up to that first
// difference the two songs put the engine through the same states, so the
// old song's checkpoints before it hold for the new song too.
#pragma once

#include <cstdint>

struct Song;
struct Track;

// The first sample at which b can sound different from a: when the wake of a
// note track there reads a record (its wait, or its event as the pattern's
// header gives it) unlike the other song's, or one of the two tracks ends
// there and the other does not. 0 when the programs, the curves or the curve
// order lists differ at all; kNoDifference when nothing differs.
constexpr uint64_t kNoDifference = ~uint64_t(0);
uint64_t firstDifferentSample(const Song& a, const Song& b);

// Points the tracks of a point of song `from` into song `to`: the same number
// of order entries read, the same offset in the pattern playing, whose bytes
// up to there must be the same in both. Meant for a point before
// firstDifferentSample(from, to). False, with the tracks left alone, when a
// track cannot be carried over.
bool carryTracks(Track* tracks, const Song& from, const Song& to);
