// Working on the piece while it plays: watching the song (when the song file,
// or a score and the voice files it is compiled with, change on disk, the song
// is compiled again and the piece goes on from the same moment in the new
// song; a save that does not compile leaves the last good song playing and
// prints why), repeating a stretch, and keys that move a bar or a section.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "sequencer/SongParts.h"
#include "shell/Options.h"

// Whether the file is a text score: one that can be read and does not begin
// as a QVXS song file does.
bool isScoreFile(const std::string& path);

// Compiles a score with the song compiler into a new temporary song file, whose
// name is put in songFile, and waits for it (the start; the work mode's saves
// are compiled beside the main loop). The compiler's errors go to stderr as it
// prints them; error says in one line that the score did not compile.
bool compileScore(const std::string& scorePath, std::string& songFile, std::string& error);

// A score's track labels as part names ("pad" may name several tracks); none
// for a song file.
TrackNames scoreTrackNames(const std::string& path);

// Whether this system has the work mode (it restarts the program in place).
bool watchAvailable();

// The window whose title tells of a save that did not compile.
void watchSetWindow(PlatformWindow* window);

// Starts the work mode (--watch or --loop) for a song of songFrames frames.
void watchBegin(const ProgramOptions& options, uint64_t songFrames);

// From the main loop after every pass (idle: the pass found nothing to do,
// where a checkpoint may be kept): ends a repeated stretch at its end, looks
// at the watched files now and then (every 25 ms), starts the compiler on a
// changed score and sees whether it is done; a change that compiles goes on in
// the new song at the moment playing then, or, when it plays differently long
// before that moment, once a copy has run it there. Does nothing outside the
// work mode.
void watchPoll(bool idle);

// A key of the work mode (Left, Right, Page Up, Page Down, L); false for any
// other key and outside the work mode.
bool watchKey(uintptr_t key);
