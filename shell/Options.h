// The program's command line: what the viewer may ask for before anything opens.
// Its reading, formats and refusals are those every tool shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"

struct ProgramOptions {
    bool fullscreen = false;  // --fullscreen
    uint16_t width = 0;       // --size: the client area; 0 leaves the platform's default
    uint16_t height = 0;
    std::string songPath;  // --song: a song file instead of the built-in song
    bool hasFrom = false;  // --from: start at this moment of the piece
    uint64_t fromUs = 0;
    bool watch = false;    // --watch: play the song again from the same moment whenever it changes
    bool hasLoop = false;  // --loop: play this stretch again and again, in sound frames
    uint64_t loopFromFrame = 0;
    uint64_t loopToFrame = 0;
    std::string mute;  // --mute, --solo: parts silenced for the whole song
    std::string solo;
};

// The help for a terminal (with the exit statuses), and the same for a
// message box, laid out for a window.
extern const char kProgramUsage[];
extern const char kProgramHelpBox[];

// Run, Help (show kProgramUsage), Version (show programVersionText()) or
// Error (error holds one line; status 2).
ParseOutcome parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);

// "quorvanthelix <version>", the sound kernel this processor runs, the
// copyright and the licence, one line each.
std::string programVersionText();

// FROM:TO in bars (whole numbers, 80000 frames each) or in seconds (a number
// and s: 30s, 12.5s), as sound frames from the start; FROM before TO.
bool parseLoop(const char* text, uint64_t& fromFrame, uint64_t& toFrame);

// A Windows command line (WinMain's, without the program name) split into
// arguments the way the C runtime splits it: blanks separate, double quotes
// group, backslashes escape only before a quote.
std::vector<std::string> splitCommandLine(const char* commandLine);
