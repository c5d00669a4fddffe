// Parsing of the program's command line, and the number formats it shares with
// the capture tool.
#include "shell/Options.h"

#include <cstring>

#include "bus/SampleKernel.h"
#include "state/PrintableName.h"

#ifndef QVX_VERSION
#define QVX_VERSION "unknown"
#endif

const char kProgramUsage[] =
    "Usage: quorvanthelix [--fullscreen] [--size WxH] [--song FILE [--watch]] [--from SECONDS]\n"
    "                     [--loop FROM:TO] [--mute PARTS] [--solo PARTS]\n"
    "\n"
    "Plays the piece in a window until the song ends or the window is closed.\n"
    "Keys: Esc or Q quits, F11 or Alt+Enter switches fullscreen on and off.\n"
    "With --watch or --loop: Left and Right go back and on a bar, Page Up and Page\n"
    "Down to the section before and the next (a score's sections, else 8 bars),\n"
    "L repeats the section playing (again: no more).\n"
    "\n"
    "  --fullscreen      start fullscreen at the display's resolution\n"
    "  --size WxH        the window's drawing area in pixels (each side 1 to 16384)\n"
    "  --song FILE       play this song instead of the built-in one: a song file\n"
    "                    (QVXS), or a text score, which tools/song/songc compiles\n"
    "  --watch           with --song: whenever FILE (or the voice files a score is\n"
    "                    compiled with) changes, compile it and go on from the same\n"
    "                    moment in the new song; a save that does not compile\n"
    "                    prints its errors (the title says so) and the last good\n"
    "                    song plays on\n"
    "  --from SECONDS    start at this moment of the piece (such as 60 or 92.5): the\n"
    "                    piece runs up to it unseen and unheard, then plays\n"
    "  --loop FROM:TO    play this stretch again and again: bars (17:25, from the\n"
    "                    start of bar 17 to that of bar 25, bars counted from 0) or\n"
    "                    seconds (30s:44.5s); it starts at FROM unless --from says\n"
    "  --mute PARTS      silence parts for the whole song: a comma list of tracks\n"
    "                    (7 or t7), channels (c0 to c4), bus resonators (r0 to r2)\n"
    "                    or, for a score, its track names (bass, pad)\n"
    "  --solo PARTS      silence every part but these\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "A bad option or song file: one line saying why, exit status 2. A failed start\n"
    "(no display, no sound device): one line naming what failed, exit status 1.\n";

namespace {

constexpr uint64_t kMaxSeconds = 1000000;
constexpr unsigned long kMaxSide = 16384;

}  // namespace

std::string programVersionText()
{
    return std::string("quorvanthelix ") + QVX_VERSION + "\nsound kernel: " + sampleKernelName(selectedSampleKernel()) +
           "\n";
}

bool parseWhole(const char* text, unsigned long long high, unsigned long long& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    unsigned long long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned long long>(*p - '0');
        if (v > high) {
            return false;
        }
    }
    value = v;
    return true;
}

bool parseSize(const char* text, unsigned long maxSide, uint16_t& width, uint16_t& height)
{
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) {
        return false;
    }
    const std::string first(text, x);
    unsigned long long w = 0;
    unsigned long long h = 0;
    if (!parseWhole(first.c_str(), maxSide, w) || !parseWhole(x + 1, maxSide, h) || w == 0 || h == 0) {
        return false;
    }
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    return true;
}

bool parseSeconds(const char* text, uint64_t& microseconds)
{
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    uint64_t whole = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + static_cast<uint64_t>(*p - '0');
        if (whole > kMaxSeconds) {
            return false;
        }
        ++p;
    }
    uint64_t fraction = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 6) {
                return false;
            }
            fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        if (digits == 0) {
            return false;
        }
        for (; digits < 6; ++digits) {
            fraction *= 10;
        }
    }
    if (*p != '\0') {
        return false;
    }
    microseconds = whole * 1000000 + fraction;
    return microseconds <= kMaxSeconds * 1000000;
}

bool parseLoop(const char* text, uint64_t& fromFrame, uint64_t& toFrame)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        return false;
    }
    uint64_t frames[2] = {};
    const std::string parts[2] = {std::string(text, colon), std::string(colon + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string& part = parts[i];
        if (!part.empty() && part.back() == 's') {
            uint64_t us = 0;
            if (!parseSeconds(part.substr(0, part.size() - 1).c_str(), us)) {
                return false;
            }
            frames[i] = us * 44100 / 1000000;
        } else {
            unsigned long long bar = 0;
            if (!parseWhole(part.c_str(), 100000, bar)) {
                return false;
            }
            frames[i] = bar * 80000;
        }
    }
    if (frames[0] >= frames[1]) {
        return false;
    }
    fromFrame = frames[0];
    toFrame = frames[1];
    return true;
}

OptionsOutcome parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error)
{
    bool haveSize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return OptionsOutcome::Help;
        }
        if (arg == "--version") {
            return OptionsOutcome::Version;
        }
        if (arg == "--fullscreen") {
            if (options.fullscreen) {
                error = "option --fullscreen is given twice";
                return OptionsOutcome::Error;
            }
            options.fullscreen = true;
            continue;
        }
        if (arg == "--watch") {
            if (options.watch) {
                error = "option --watch is given twice";
                return OptionsOutcome::Error;
            }
            options.watch = true;
            continue;
        }
        if (arg != "--size" && arg != "--song" && arg != "--from" && arg != "--loop" && arg != "--mute" &&
            arg != "--solo") {
            error = arg.empty() || arg[0] != '-' ? "unexpected argument '" + printableName(arg) + "' (see --help)"
                                                 : "unknown option '" + printableName(arg) + "' (see --help)";
            return OptionsOutcome::Error;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value (see --help)";
            return OptionsOutcome::Error;
        }
        const char* value = argv[++i];
        const bool given = arg == "--size"   ? haveSize
                           : arg == "--from" ? options.hasFrom
                           : arg == "--loop" ? options.hasLoop
                           : arg == "--mute" ? !options.mute.empty()
                           : arg == "--solo" ? !options.solo.empty()
                                             : !options.songPath.empty();
        if (given) {
            error = "option " + arg + " is given twice";
            return OptionsOutcome::Error;
        }
        if (arg == "--size") {
            if (!parseSize(value, kMaxSide, options.width, options.height)) {
                error = "--size wants WxH, each from 1 to 16384, not '" + printableName(value) + "'";
                return OptionsOutcome::Error;
            }
            haveSize = true;
        } else if (arg == "--from") {
            if (!parseSeconds(value, options.fromUs)) {
                error = "--from wants seconds such as 12 or 3.5 (at most 1000000), not '" + printableName(value) + "'";
                return OptionsOutcome::Error;
            }
            options.hasFrom = true;
        } else if (arg == "--loop") {
            if (!parseLoop(value, options.loopFromFrame, options.loopToFrame)) {
                error = "--loop wants FROM:TO in bars (17:25) or seconds (30s:44.5s), FROM before TO, not '" +
                        std::string(value) + "'";
                return OptionsOutcome::Error;
            }
            options.hasLoop = true;
        } else if (arg == "--mute" || arg == "--solo") {
            if (*value == '\0') {
                error = "option " + arg + " needs parts (see --help)";
                return OptionsOutcome::Error;
            }
            (arg == "--mute" ? options.mute : options.solo) = value;
        } else {
            if (*value == '\0') {
                error = "option --song needs a file name";
                return OptionsOutcome::Error;
            }
            options.songPath = value;
        }
    }
    if (options.watch && options.songPath.empty()) {
        error = "--watch needs --song FILE: the song to watch";
        return OptionsOutcome::Error;
    }
    return OptionsOutcome::Run;
}

std::vector<std::string> splitCommandLine(const char* commandLine)
{
    std::vector<std::string> arguments;
    const char* p = commandLine == nullptr ? "" : commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0') {
            return arguments;
        }
        std::string argument;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (*p == '"') {
                    // 2n backslashes and a quote: n backslashes, the quote groups;
                    // 2n+1: n backslashes and a literal quote.
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++p;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                // Inside quotes, "" is a literal quote.
                if (quoted && p[1] == '"') {
                    argument += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            argument += *p++;
        }
        arguments.push_back(argument);
    }
}
