// The program's command line: its options, its help for a terminal and for a
// window, and the splitting of a Windows command line into words.
#include "shell/Options.h"

#include <cstring>

#include "bus/SampleKernel.h"

// Turns the program's command line into a ProgramOptions and holds the texts that describe it. The
// shared readCommandLine walks the arguments against a table of options and hands each one found
// to a callback, which stores its value or says why it is refused. Rules that join two options are
// checked only after that walk. Where the system gives the command line as a single string,
// splitCommandLine cuts it into words. The two help texts and the option table are separate, so a
// new option has to be entered in all three.
const char kProgramUsage[] =
    "Usage: quorvanthelix [--fullscreen] [--size WxH] [--song FILE [--watch]]\n"
    "                     [--from SECONDS] [--loop FROM:TO] [--mute PARTS]\n"
    "                     [--solo PARTS]\n"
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
    "                    song plays on; after each load a copy of the program runs\n"
    "                    through the rest of the song in the background, at the\n"
    "                    lowest priority, so that a later save goes on quickly;\n"
    "                    a save that changes the song long before the moment\n"
    "                    lets the old one play on (the title says the new one is\n"
    "                    on its way, the keys move in the old one) until a copy\n"
    "                    has run the new one there\n"
    "  --from SECONDS    start at this moment of the piece (such as 60 or 92.5): the\n"
    "                    piece runs up to it unseen and unheard, then plays\n"
    "  --loop FROM:TO    play this stretch again and again: bars (17:25, from the\n"
    "                    start of bar 17 to that of bar 25, bars counted from 0) or\n"
    "                    seconds (30s:44.5s); it starts at FROM unless --from says\n"
    "  --mute PARTS      silence parts for the whole song: a comma list of tracks\n"
    "                    (7 or t7), channels (c0 to c4), bus resonators (r0 to r2)\n"
    "                    or, for a score, its track names (bass, pad)\n"
    "  --solo PARTS      silence every part but these\n"
    "  --help, -h        show this help and exit\n"
    "  --version         show the version and licence and exit\n"
    "\n"
    "A bad option or song file: one line saying why, exit status 2. A failed start\n"
    "(no display, no sound device): one line naming what failed, exit status 1.\n";

// A message box sets its text in a proportional font, about fifty characters
// to a line, and wraps it itself: sentences run on, each item of a list fits
// one line, nothing lines up in columns, nothing speaks of exit statuses.
const char kProgramHelpBox[] =
    "Quorvanthelix plays its piece in a window until the song ends or the window is closed.\n"
    "\n"
    "Keys:\n"
    "Esc or Q: quit\n"
    "F11 or Alt+Enter: fullscreen on or off\n"
    "\n"
    "With --watch or --loop, also:\n"
    "Left, Right: a bar back, a bar on\n"
    "Page Up, Page Down: a section back or on\n"
    "L: repeat the section playing, or no more\n"
    "\n"
    "Options go after the program's name, in a shortcut's target or at a command prompt.\n"
    "--fullscreen: start fullscreen\n"
    "--size WxH: the drawing area, such as 1280x720\n"
    "--song FILE: play a song file or a score\n"
    "--watch: with --song, follow FILE as it changes\n"
    "--from SECONDS: start there, such as 92.5\n"
    "--loop FROM:TO: repeat bars 17:25 or 30s:44.5s\n"
    "--mute PARTS: silence parts, such as c2,r0\n"
    "--solo PARTS: silence all parts but these\n"
    "--version: the version and the licence\n";

namespace {

// The usage text states this limit too, so the two change together. It also has to fit the 16-bit
// width and height of ProgramOptions.
constexpr unsigned long kMaxSide = 16384;

}  // namespace

std::string programVersionText()
{
    return versionText("quorvanthelix",
                       std::string("sound kernel: ") + sampleKernelName(selectedSampleKernel()) + "\n");
}

// Cuts the text at its first colon and converts each side to sound frames by itself, so the units
// may be mixed: 17:44.5s runs from frame 1360000 to frame 1962450. The results are written only on
// success.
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
        // A closing s alone decides the unit; without it the side is read as a bar number.
        if (!part.empty() && part.back() == 's') {
            uint64_t us = 0;
            if (!parseSeconds(part.substr(0, part.size() - 1).c_str(), us)) {
                return false;
            }
            // Multiplied before dividing, so that fractions of a second survive: 44.5 s is
            // 44500000 us and gives 1962450 frames. What is left below one frame is dropped.
            frames[i] = us * 44100 / 1000000;
        } else {
            unsigned long long bar = 0;
            if (!parseWhole(part.c_str(), 100000, bar)) {
                return false;
            }
            // Bars count from 0, so bar 17 begins at 17 * 80000 = 1360000.
            frames[i] = bar * 80000;
        }
    }
    // Compared as frames, which makes the test hold for mixed units too. An empty stretch such as
    // 17:17 is refused.
    if (frames[0] >= frames[1]) {
        return false;
    }
    fromFrame = frames[0];
    toFrame = frames[1];
    return true;
}

ParseOutcome parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error)
{
    // These values are the indexes of the rows in kOptions, which the callback receives as option:
    // both lists must keep the same order.
    enum { kFullscreen, kWatch, kSize, kSong, kFrom, kLoop, kMute, kSolo };
    static const OptionSpec kOptions[] = {
        {"--fullscreen", false}, {"--watch", false}, {"--size", true},          {"--song", true, "a file name"},
        {"--from", true},        {"--loop", true},   {"--mute", true, "parts"}, {"--solo", true, "parts"},
    };
    // The callback writes straight into options, so after an Error they may be partly filled in.
    const ParseOutcome outcome = readCommandLine(
        argc, argv, kOptions, false,
        [&options](size_t option, const char* value, std::string& why) {
            switch (option) {
            case kFullscreen:
                options.fullscreen = true;
                return true;
            case kWatch:
                options.watch = true;
                return true;
            case kSize:
                return readSize("--size", value, kMaxSide, options.width, options.height, why);
            case kSong:
                options.songPath = value;
                return true;
            case kFrom:
                // The flag takes the outcome of the reading, so fromUs means something only while
                // hasFrom is true.
                options.hasFrom = readSeconds("--from", value, options.fromUs, why);
                return options.hasFrom;
            case kLoop:
                options.hasLoop = parseLoop(value, options.loopFromFrame, options.loopToFrame);
                if (!options.hasLoop) {
                    // parseLoop gives no reason of its own, unlike readSize and readSeconds, which
                    // are handed why to fill in.
                    why =
                        wantsMessage("--loop", "FROM:TO in bars (17:25) or seconds (30s:44.5s), FROM before TO", value);
                }
                return options.hasLoop;
            case kMute:
                options.mute = value;
                return true;
            // This is kSolo. An option added to the enum needs a case of its own, or its value
            // would end up here.
            default:
                options.solo = value;
                return true;
            }
        },
        error);
    // Checked after the whole line has been read, so --watch may stand before --song. Only a Run
    // outcome is tested, which lets a request for help or the version through and keeps an earlier
    // error's message.
    if (outcome == ParseOutcome::Run && options.watch && options.songPath.empty()) {
        error = "--watch needs --song FILE: the song to watch";
        return ParseOutcome::Error;
    }
    return outcome;
}

// Each round of the outer loop skips blanks and then builds one argument, so --song "my song.txt"
// --watch gives three words, the second without its quotes.
std::vector<std::string> splitCommandLine(const char* commandLine)
{
    std::vector<std::string> arguments;
    // A null command line counts as an empty one and gives no arguments.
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
        // Blanks end the argument only outside quotes, and quotes may open in the middle of a
        // word: a" "b is the single argument a b. A quote left open runs to the end of the text.
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                // The whole run is counted first, because its meaning depends on the character
                // after it: in C:\songs\a no quote follows, so each backslash stays as it is.
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (*p == '"') {
                    // 2n backslashes and a quote: n backslashes, the quote groups;
                    // 2n+1: n backslashes and a literal quote.
                    argument.append(slashes / 2, '\\');
                    // Three backslashes and a quote give one backslash and a literal quote,
                    // consumed here. After an even run the quote is left in place for the next
                    // round to treat as grouping.
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++p;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
                // Back to the loop's own test, since p may now be at a blank or at the terminator,
                // which the code below would append and step past.
                continue;
            }
            if (*p == '"') {
                // Inside quotes, "" is a literal quote.
                if (quoted && p[1] == '"') {
                    // Both quotes are consumed and the group stays open: "a""b" gives a"b.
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
        // Added even when empty, so a pair of quotes with nothing between them still counts as an
        // argument and can be an option's value.
        arguments.push_back(argument);
    }
}
