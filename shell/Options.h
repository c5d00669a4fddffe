// The program's command line: what the viewer may ask for before anything opens,
// and the number formats it shares with the capture tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

enum class OptionsOutcome {
    Run,      // options are in place
    Help,     // --help: show kProgramUsage, status 0
    Version,  // --version: show programVersionText(), status 0
    Error,    // error holds one line; status 2
};

extern const char kProgramUsage[];

OptionsOutcome parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);

// "quorvanthelix <version>" and the sound kernel this processor runs, one line each.
std::string programVersionText();

// A whole number of at most `high`, digits only.
bool parseWhole(const char* text, unsigned long long high, unsigned long long& value);
// WxH, each side from 1 to maxSide.
bool parseSize(const char* text, unsigned long maxSide, uint16_t& width, uint16_t& height);
// A time in seconds with at most six decimals ("12", "0.5", "3.25"), as
// microseconds; no sign, no exponent, at most 1000000 seconds.
bool parseSeconds(const char* text, uint64_t& microseconds);
// FROM:TO in bars (whole numbers, 80000 frames each) or in seconds (a number
// and s: 30s, 12.5s), as sound frames from the start; FROM before TO.
bool parseLoop(const char* text, uint64_t& fromFrame, uint64_t& toFrame);

// A Windows command line (WinMain's, without the program name) split into
// arguments the way the C runtime splits it: blanks separate, double quotes
// group, backslashes escape only before a quote.
std::vector<std::string> splitCommandLine(const char* commandLine);
