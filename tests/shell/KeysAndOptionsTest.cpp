// The viewer's keys through the window procedure and the program's command
// line, with the whole program over the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "shell/Options.h"
#include "shell/Program.h"
#include "shell/Window.h"
#include "voices/FloatMode.h"

namespace {

// Checks key handling and command-line options by comparing exact results. The fixture's tests
// start the program over the fake platform, send messages either through the queue and main loop
// or straight to the window procedure, then compare the fake's log and window state with what is
// expected. That fake state is global, so a test that starts the program again calls SetUp first,
// and clears the log when start-up entries would get in the way. The remaining tests need no
// fixture: they call the loop, option and command-line parsers directly and check a help text's
// layout line by line.
class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = readFloatMode();
        fake::reset();
    }
    void TearDown() override { writeFloatMode(savedMode_); }

    // Runs the main loop until the program ends; its exit status.
    static int runToEnd()
    {
        // The fake reports the program's exit as an exception, which is what ends the loop here.
        // Should the loop return without one, the -1 differs from the 0 the tests expect.
        try {
            runMainLoop();
        } catch (const fake::Exit& e) {
            return e.status;
        }
        return -1;
    }

    // The log from its first entry equal to `from` on.
    static std::vector<std::string> logFrom(const std::string& from)
    {
        const std::vector<std::string>& log = fake::state().log;
        // If `from` was never logged, find gives the end and the result is empty, so a caller's
        // comparison with a non-empty list fails cleanly.
        return std::vector<std::string>(std::find(log.begin(), log.end(), from), log.end());
    }

    uint32_t savedMode_ = 0;
};

TEST_F(Keys, EscAndQCloseAsACloseRequestDoes)
{
    // The close request's own path, to compare with.
    startProgram();
    // Only what the closing itself logs may stay in, since this log is the reference for both
    // keys.
    fake::state().log.clear();
    fake::post(kMessageClose);
    ASSERT_EQ(runToEnd(), 0);
    const std::vector<std::string> closed = fake::state().log;
    // With an empty reference, keys that did nothing would compare equal.
    ASSERT_FALSE(closed.empty());

    for (uintptr_t key : {kKeyEscape, kKeyQ}) {
        // The previous run has ended the program, so each key gets a reset platform and a fresh
        // start.
        SetUp();
        startProgram();
        fake::state().log.clear();
        fake::post(kMessageKeyDown, key, 1);
        EXPECT_EQ(runToEnd(), 0) << key;
        EXPECT_EQ(fake::state().log, closed) << key;
    }
}

TEST_F(Keys, F11AndAltEnterSwitchFullscreenAtTheDisplaysSizeAndBack)
{
    struct Case {
        uint32_t message;
        uintptr_t key;
        intptr_t lParam;
    };
    // With Alt held, Windows sends a key as a system key message, so the toggle has to work from
    // both message kinds. F11 switches with or without Alt; Enter only with it.
    const Case toggles[] = {
        {kMessageKeyDown, kKeyF11, 1},
        {kMessageSystemKeyDown, kKeyF11, 1 | kKeyAltDown},
        {kMessageSystemKeyDown, kKeyReturn, 1 | kKeyAltDown},
    };
    for (const Case& c : toggles) {
        SetUp();
        // Set before the start and different from the 1920x1080 display, so that leaving
        // fullscreen has a recognisable size to return to.
        fake::state().clientWidth = 800;
        fake::state().clientHeight = 450;
        startProgram();
        fake::state().log.clear();
        // Calling the window procedure directly leaves the queue unpumped, which is why the size
        // messages can be counted at the end.
        EXPECT_EQ(windowProc(fake::window(), c.message, c.key, c.lParam), 0);
        EXPECT_TRUE(isFullscreen());
        EXPECT_TRUE(fake::state().cursorHidden);
        EXPECT_EQ(fake::state().clientWidth, 1920);
        EXPECT_EQ(fake::state().clientHeight, 1080);
        // A held key's repeats change nothing.
        windowProc(fake::window(), c.message, c.key, c.lParam | kKeyRepeat);
        EXPECT_TRUE(isFullscreen());
        windowProc(fake::window(), c.message, c.key, c.lParam);
        EXPECT_FALSE(isFullscreen());
        EXPECT_FALSE(fake::state().cursorHidden);
        EXPECT_EQ(fake::state().clientWidth, 800);
        EXPECT_EQ(fake::state().clientHeight, 450);
        // Three key messages, two entries: the repeat in the middle logged neither a switch nor
        // default processing.
        EXPECT_EQ(fake::state().log, (std::vector<std::string>{"fullscreen on", "fullscreen off"}));
        // Each switch sends the new client area as a size message.
        EXPECT_EQ(fake::state().queue.size(), 2u);
    }
}

TEST_F(Keys, OtherKeysAndPlainEnterGetDefaultProcessing)
{
    startProgram();
    const struct {
        uint32_t message;
        uintptr_t key;
        intptr_t lParam;
    } others[] = {
        {kMessageKeyDown, kKeyReturn, 1},
        {kMessageKeyDown, ' ', 1},
        {kMessageSystemKeyDown, 0x73, 1 | kKeyAltDown},  // Alt+F4 stays the system's
        {kMessageSystemKeyDown, kKeyQ, 1 | kKeyAltDown},
    };
    // One running program serves all the cases, because none of them may change its state; only
    // the log is cleared between them.
    for (const auto& c : others) {
        fake::state().log.clear();
        windowProc(fake::window(), c.message, c.key, c.lParam);
        // The whole log is compared, so a key that was passed on but also did something else would
        // fail. Alt+Q is the close case: plain Q ends the program, with Alt it must not.
        EXPECT_EQ(fake::state().log, (std::vector<std::string>{"default " + std::to_string(c.message)})) << c.key;
        EXPECT_TRUE(fake::state().window.alive);
        EXPECT_FALSE(isFullscreen());
    }
}

TEST_F(Keys, SizeAndFullscreenOptionsShapeTheWindowBeforeItShows)
{
    ProgramOptions options;
    options.width = 1024;
    options.height = 576;
    options.fullscreen = true;
    startProgram(options);
    // Taking the log to its very end also proves that nothing is logged after the window shows.
    const std::vector<std::string> tail = logFrom("setClientSize 1024x576");
    EXPECT_EQ(tail, (std::vector<std::string>{"setClientSize 1024x576", "fullscreen on", "showWindow"}));
    EXPECT_TRUE(isFullscreen());
    fake::state().log.clear();
    // Leaving fullscreen must give 1024x576, which works only if the size was applied before the
    // switch to fullscreen recorded it.
    windowProc(fake::window(), kMessageKeyDown, kKeyF11, 1);
    EXPECT_EQ(fake::state().clientWidth, 1024);
    EXPECT_EQ(fake::state().clientHeight, 576);

    // Without options nothing of the kind happens.
    SetUp();
    startProgram();
    // Counts cannot be negative, so a sum of 0 means that neither entry was logged.
    EXPECT_EQ(fake::count("setClientSize 1024x576") + fake::count("fullscreen on"), 0);
}

TEST_F(Keys, FromStartsTheClocksLaterBeforeAnythingOpens)
{
    // 60 s: frame 2120 is due at 60022.5 ms, drawn at tick 60023 (ties to even),
    // and its time is sound frame 2646992.
    ProgramOptions options;
    options.hasFrom = true;
    // Microseconds: 60 s is 60000000.
    options.fromUs = 60000000;
    startProgram(options);
    const std::vector<std::string>& log = fake::state().log;
    // The two entries are read by index below, so the test must stop here if they are missing.
    ASSERT_GE(log.size(), 2u);
    // 60022.5 ms over 2120 frames is 28.3125 ms a frame, so frame 2119 is due at about 59994.2 ms,
    // before the 60 s asked for. The sound position follows the due time, not the tick: 60022.5 *
    // 44.1 = 2646992.25, whereas tick 60023 would give about 2647014.
    EXPECT_EQ(log[0], "startLater 60023 2646992");
    EXPECT_EQ(log[1], "registerClass cQuorvanthelix");
}

TEST(ProgramOptions, LoopsAreBarsOrSeconds)
{
    struct Case {
        const char* text;
        uint64_t from, to;
    };
    // Results are sound frames: 80000 to a bar, 44100 to a second. The two ends may use different
    // units, as in 16:30.5s, where 16 * 80000 = 1280000 and 30.5 * 44100 = 1345050. A fraction of
    // a frame is dropped: 0.000023 s is 1.0143 frames, giving 1.
    const Case cases[] = {{"17:25", 17 * 80000, 25 * 80000},
                          {"0:1", 0, 80000},
                          {"30s:44.5s", 30 * 44100, 44100 * 89 / 2},
                          {"16:30.5s", 16 * 80000, 1345050},
                          {"0.000023s:1", 1, 80000}};
    for (const Case& c : cases) {
        uint64_t from = 0;
        uint64_t to = 0;
        ASSERT_TRUE(parseLoop(c.text, from, to)) << c.text;
        EXPECT_EQ(from, c.from) << c.text;
        EXPECT_EQ(to, c.to) << c.text;
    }
    uint64_t from = 0;
    uint64_t to = 0;
    // Both ends must be present and the first strictly before the second, so 2:2 is refused as
    // well as 3:1. Fractions belong to seconds only, hence no 1.5:2.
    for (const char* bad : {"", ":", "1:", ":2", "2:2", "3:1", "1.5:2", "a:b", "1s:0.5s", "-1:2", "1:2:3"}) {
        EXPECT_FALSE(parseLoop(bad, from, to)) << bad;
    }
}

TEST(ProgramOptions, AcceptedAndRefusedCommandLines)
{
    struct Case {
        std::vector<const char*> args;
        ParseOutcome outcome;
        const char* error;
    };
    // The error text is compared whole and stays empty for every outcome but Error. In '0x600' the
    // width is 0, one below the range, as 16385 is one above it. Asking for the version does not
    // hide a bad argument after it.
    const Case cases[] = {
        {{}, ParseOutcome::Run, ""},
        {{"--fullscreen", "--size", "800x600", "--song", "a.qvxs", "--from", "60.5"}, ParseOutcome::Run, ""},
        {{"--size", "800x600", "--help"}, ParseOutcome::Help, ""},
        {{"--version"}, ParseOutcome::Version, ""},
        {{"--size", "800"}, ParseOutcome::Error, "--size wants WxH, each from 1 to 16384, not '800'"},
        {{"--size", "0x600"}, ParseOutcome::Error, "--size wants WxH, each from 1 to 16384, not '0x600'"},
        {{"--size", "16385x600"}, ParseOutcome::Error, "--size wants WxH, each from 1 to 16384, not '16385x600'"},
        {{"--size"}, ParseOutcome::Error, "option --size needs a value (see --help)"},
        {{"--song", ""}, ParseOutcome::Error, "option --song needs a file name"},
        {{"--fullscreen", "--fullscreen"}, ParseOutcome::Error, "option --fullscreen is given twice"},
        {{"--song", "a", "--song", "b"}, ParseOutcome::Error, "option --song is given twice"},
        {{"--from", "-1"}, ParseOutcome::Error, "--from wants seconds such as 12 or 3.5 (at most 1000000), not '-1'"},
        {{"--from", "1", "--from", "2"}, ParseOutcome::Error, "option --from is given twice"},
        {{"--loud"}, ParseOutcome::Error, "unknown option '--loud' (see --help)"},
        {{"--song", "a.score", "--watch"}, ParseOutcome::Run, ""},
        {{"--watch"}, ParseOutcome::Error, "--watch needs --song FILE: the song to watch"},
        {{"--watch", "--song", "a", "--watch"}, ParseOutcome::Error, "option --watch is given twice"},
        {{"--loop", "17:25", "--mute", "c2,bass", "--solo", "t9"}, ParseOutcome::Run, ""},
        {{"--loop", "30s:44.5s"}, ParseOutcome::Run, ""},
        {{"--loop", "25:17"},
         ParseOutcome::Error,
         "--loop wants FROM:TO in bars (17:25) or seconds (30s:44.5s), FROM before TO, not '25:17'"},
        {{"--loop", "17"},
         ParseOutcome::Error,
         "--loop wants FROM:TO in bars (17:25) or seconds (30s:44.5s), FROM before TO, not '17'"},
        {{"--loop", "1:2", "--loop", "1:3"}, ParseOutcome::Error, "option --loop is given twice"},
        {{"--mute", ""}, ParseOutcome::Error, "option --mute needs parts"},
        {{"--version", "extra"}, ParseOutcome::Error, "unexpected argument 'extra' (see --help)"},
        {{"--loop", "1:\x1b"},
         ParseOutcome::Error,
         "--loop wants FROM:TO in bars (17:25) or seconds (30s:44.5s), FROM before TO, not '1:\\x1B'"},
        {{"song.qvxs"}, ParseOutcome::Error, "unexpected argument 'song.qvxs' (see --help)"},
        // Control characters are shown, not sent to the terminal.
        {{"new\nline\x1b[2J"}, ParseOutcome::Error, "unexpected argument 'new\\nline\\x1B[2J' (see --help)"},
        {{"--size", "8\t00x600"}, ParseOutcome::Error, "--size wants WxH, each from 1 to 16384, not '8\\t00x600'"},
    };
    for (const Case& c : cases) {
        // The first word stands for the program's name; the case's own words follow it. The empty
        // case therefore passes a count of 1 and must simply run.
        std::vector<const char*> argv = {"quorvanthelix"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramOptions options;
        std::string error;
        EXPECT_EQ(parseProgramOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.outcome)
            << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(error, c.error);
    }
    ProgramOptions options;
    std::string error;
    const char* const argv[] = {"quorvanthelix", "--fullscreen", "--size", "800x600",
                                "--song",        "a.qvxs",       "--from", "60.5"};
    // The count of 8 is the name and seven words. The fields below mean something only after a
    // successful parse, so anything else stops the test.
    ASSERT_EQ(parseProgramOptions(8, argv, options, error), ParseOutcome::Run);
    EXPECT_TRUE(options.fullscreen);
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 600);
    EXPECT_EQ(options.songPath, "a.qvxs");
    EXPECT_TRUE(options.hasFrom);
    // 60.5 s in microseconds.
    EXPECT_EQ(options.fromUs, 60500000u);
}

// What keeps a help text from reading well in a message box, which wraps lines
// itself in a proportional font at about fifty characters: the terminal's
// columns (lines broken near 80 columns, hanging indents, runs of blanks), list
// items too long for a line, and exit statuses, which nobody who double-clicked
// can read. Empty when there is nothing.
std::string notForAWindow(const std::string& text)
{
    if (text.find("exit status") != std::string::npos) {
        return "speaks of exit statuses";
    }
    if (text.find("  ") != std::string::npos) {
        return "lines up columns with blanks";
    }
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // A line is a whole thought: a sentence, a heading ("Keys:"), or an
        // item of a list ("--size WxH: ...").
        const bool whole = line.empty() || line.back() == '.' || line.back() == ':' ||
                           line.find(": ") != std::string::npos;
        // Runs of two blanks were caught above, so this finds a line indented by a single one.
        if (!whole || (!line.empty() && line[0] == ' ')) {
            return "breaks a line: " + line;
        }
        // The box wraps at about fifty characters: an item of a list fits.
        if (!line.empty() && line.back() != '.' && line.size() > 48) {
            // Lines ending in a full stop are exempt, since a wrapped sentence still reads well.
            return "an item longer than a line of the box: " + line;
        }
        start = end + 1;
    }
    return "";
}

TEST(ProgramOptions, TheHelpBoxIsLaidOutForAWindow)
{
    EXPECT_EQ(notForAWindow(kProgramHelpBox), "");
    // The terminal's text must be objected to, which shows that the check can fail; its mention of
    // exit statuses is enough.
    EXPECT_NE(notForAWindow(kProgramUsage), "");
    // The second line, "side from 1 to 16384", has no full stop and no colon, so it counts as a
    // broken line.
    EXPECT_NE(notForAWindow("Options:\n--size WxH: the window's drawing area, each\nside from 1 to 16384\n"), "");
    // This item is 65 characters long with no full stop at its end, over the limit of 48.
    EXPECT_NE(notForAWindow("Options:\n--size WxH: the window's drawing area in pixels, such as 1280x720\n"), "");
    // Every option of the terminal's help is in the box, and the terminal's
    // help keeps its statuses.
    const std::string box = kProgramHelpBox;
    for (const char* option :
         {"--fullscreen", "--size", "--song", "--watch", "--from", "--loop", "--mute", "--solo", "--version"}) {
        EXPECT_NE(box.find(option), std::string::npos) << option;
        EXPECT_NE(std::string(kProgramUsage).find(option), std::string::npos) << option;
    }
    EXPECT_NE(std::string(kProgramUsage).find("exit status 2"), std::string::npos);
}

TEST(ProgramOptions, WindowsCommandLinesSplitAsTheCRuntimeSplitsThem)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Backslashes are special only before a quote. Two of them make one backslash and leave the
    // quote to open or close, so a\\"b c" becomes a\b c; a single one makes the quote literal, so
    // a\"b becomes a"b. Inside quotes, a doubled quote stands for one.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"--size 800x600", {"--size", "800x600"}},
        {"  --song\t\"C:\\My Songs\\a.qvxs\"  ", {"--song", "C:\\My Songs\\a.qvxs"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
    }
}

}  // namespace
