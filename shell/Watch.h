// Watching a song while it plays: when the song file, or a score and the voice
// files it is compiled with, change on disk, the song is compiled again and the
// piece goes on from the same moment in the new song; a save that does not
// compile leaves the last good song playing and prints why.
#pragma once

#include <string>

#include "shell/Options.h"

// Whether the file is a text score: one that can be read and does not begin
// as a QVXS song file does.
bool isScoreFile(const std::string& path);

// Compiles a score with the song compiler into a new temporary song file, whose
// name is put in songFile. The compiler's errors go to stderr as it prints
// them; error says in one line that the score did not compile.
bool compileScore(const std::string& scorePath, std::string& songFile, std::string& error);

// Starts watching options.songPath (a score or a song file).
void watchBegin(const ProgramOptions& options);

// Looks at the watched files now and then (every tenth of a second), from the
// main loop when it has nothing to do; a change that compiles restarts the
// program on the new song at the moment playing now. Does nothing unless
// watchBegin was called.
void watchPoll();
