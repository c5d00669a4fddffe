// The command-line rules every program shares: how options and their values
// are read, what is refused in which words, and the formats of the values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/CommandLine.h"

namespace {

// A program with a flag, an option with any value, one whose value may not be
// empty, and words of its own when `positional` says so. Each option read is
// noted as "name=value", or "word=value".
struct Reading {
    ParseOutcome outcome;
    std::string error;
    // Keeps what was handed over before an error too, so that a test can tell how far the reading
    // got.
    std::vector<std::string> taken;
};

// Runs one line through readCommandLine and brings back everything it did. The arguments come
// without a program name; the copy taken by value gets "prog" put in front, since the reader
// expects the usual argv layout.
Reading readLine(std::vector<const char*> args, bool positional = false)
{
    // The third field names what the value is and makes an empty one an error: -o with "" ends in
    // "needs a file name", while --size, which has no such text, takes "" as its value.
    static const OptionSpec kOptions[] = {{"--flag", false}, {"--size", true}, {"-o", true, "a file name"}};
    args.insert(args.begin(), "prog");
    Reading r;
    r.outcome = readCommandLine(
        static_cast<int>(args.size()), args.data(), kOptions, positional,
        [&r](size_t option, const char* value, std::string& why) {
            const std::string name = option == kPositional ? "word" : kOptions[option].name;
            // The value "refused" plays the part of one the program itself turns down. The words
            // put in why must come out unchanged as the error, and the option is not noted as
            // taken.
            if (value != nullptr && std::string(value) == "refused") {
                why = name + " refuses it";
                return false;
            }
            // A flag comes with a null value, which is noted as nothing after the sign: "--flag=".
            // An option given an empty value looks the same, as "--size=" does.
            r.taken.push_back(name + "=" + (value != nullptr ? value : ""));
            return true;
        },
        r.error);
    return r;
}

// The taken list matters in the failing cases as well: "--flag extra" has handed over the flag
// before the word is refused, and a second --flag is reported without being handed over again. In
// "--size refused --bogus" the first fault ends the reading, so the unknown option is never
// reported.
TEST(CommandLine, ReadsOptionsInOrderAndRefusesInTheSharedWords)
{
    struct Case {
        std::vector<const char*> args;
        bool positional;
        ParseOutcome outcome;
        const char* error;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {{}, false, ParseOutcome::Run, "", {}},
        {{"--size", "8x8", "--flag", "-o", "-"}, false, ParseOutcome::Run, "", {"--size=8x8", "--flag=", "-o=-"}},
        // A value is the next word, whatever it looks like.
        {{"--size", "--flag"}, false, ParseOutcome::Run, "", {"--size=--flag"}},
        {{"--size", ""}, false, ParseOutcome::Run, "", {"--size="}},
        {{"--bogus"}, false, ParseOutcome::Error, "unknown option '--bogus' (see --help)", {}},
        {{"-x"}, true, ParseOutcome::Error, "unknown option '-x' (see --help)", {}},
        {{"--flag", "extra"}, false, ParseOutcome::Error, "unexpected argument 'extra' (see --help)", {"--flag="}},
        {{"out.png", "-"}, true, ParseOutcome::Run, "", {"word=out.png", "word=-"}},
        {{"--size"}, false, ParseOutcome::Error, "option --size needs a value (see --help)", {}},
        {{"-o", ""}, false, ParseOutcome::Error, "option -o needs a file name", {}},
        {{"--flag", "--flag"}, false, ParseOutcome::Error, "option --flag is given twice", {"--flag="}},
        {{"-o", "a", "-o", "b"}, false, ParseOutcome::Error, "option -o is given twice", {"-o=a"}},
        {{"--size", "refused", "--bogus"}, false, ParseOutcome::Error, "--size refuses it", {}},
        // Control characters are shown, not sent to the terminal.
        {{"new\nline\x1b[2J"}, false, ParseOutcome::Error, "unexpected argument 'new\\nline\\x1B[2J' (see --help)", {}},
        {{"--bo\rgus"}, false, ParseOutcome::Error, "unknown option '--bo\\rgus' (see --help)", {}},
    };
    for (const Case& c : cases) {
        const Reading r = readLine(c.args, c.positional);
        // The first case has no arguments, so its label cannot come from args[0].
        const std::string shown = c.args.empty() ? "(nothing)" : c.args[0];
        EXPECT_EQ(r.outcome, c.outcome) << shown;
        EXPECT_EQ(r.error, c.error) << shown;
        EXPECT_EQ(r.taken, c.taken) << shown;
    }
}

// The first of the two words decides, so "--version --help" gives the version. Order counts for
// faults too: a value the callback refuses before --help is still the error, while -o with an
// empty value after --help passes, though on an ordinary line it is refused. An unknown option or
// a missing value is refused even after the word.
TEST(CommandLine, HelpAndVersionStandAlone)
{
    struct Case {
        std::vector<const char*> args;
        bool positional;
        ParseOutcome outcome;
        const char* error;
    };
    const Case cases[] = {
        {{"--help"}, false, ParseOutcome::Help, ""},
        {{"-h"}, false, ParseOutcome::Help, ""},
        {{"--version"}, false, ParseOutcome::Version, ""},
        {{"--version", "--help"}, false, ParseOutcome::Version, ""},
        // Options around them are left alone, unread, as long as they are options.
        {{"--help", "--size", "bad", "-o", ""}, false, ParseOutcome::Help, ""},
        {{"--size", "8x8", "--version", "--flag"}, false, ParseOutcome::Version, ""},
        {{"--size", "refused", "--help"}, false, ParseOutcome::Error, "--size refuses it"},
        // Anything else beside them is refused, even a word the program takes.
        {{"--version", "extra"}, false, ParseOutcome::Error, "unexpected argument 'extra' (see --help)"},
        {{"--help", "extra"}, false, ParseOutcome::Error, "unexpected argument 'extra' (see --help)"},
        {{"--help", "out.png"}, true, ParseOutcome::Error, "unexpected argument 'out.png' (see --help)"},
        {{"out.png", "--version"}, true, ParseOutcome::Error, "unexpected argument 'out.png' (see --help)"},
        {{"--version", "--bogus"}, false, ParseOutcome::Error, "unknown option '--bogus' (see --help)"},
        {{"--help", "--size"}, false, ParseOutcome::Error, "option --size needs a value (see --help)"},
    };
    for (const Case& c : cases) {
        const Reading r = readLine(c.args, c.positional);
        // Many of these cases begin with the same word, so the second argument joins the label
        // where there is one.
        EXPECT_EQ(r.outcome, c.outcome) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.error, c.error) << c.args[0];
    }
}

// The searched pieces carry a newline at both ends, so each must stand as a whole line of its own;
// a match inside a longer line would not do. The caller's extra text, which brings its own line
// end, has to appear between the program's line and the end in the same way.
TEST(CommandLine, VersionNamesTheCopyrightAndTheLicence)
{
    const std::string text = versionText("prog", "sound kernel: sse2\n");
    EXPECT_EQ(text.substr(0, 5), "prog ");
    EXPECT_NE(text.find("\nsound kernel: sse2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCopyright (c) 2026-2027 the Quorvanthelix developers\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMIT License\n"), std::string::npos) << text;
}

TEST(CommandLine, NumbersAreDecimalOrHexadecimalWithinTheirBounds)
{
    struct Case {
        const char* text;
        unsigned long long low, high;
        bool ok;
        unsigned long long value;
    };
    const Case cases[] = {
        {"0", 0, 10, true, 0},
        {"256", 1, 256, true, 256},
        {"257", 1, 256, false, 0},
        {"0", 1, 256, false, 0},
        {"009", 0, 100, true, 9},  // never octal
        {"0x1F", 0, 0xFFFF, true, 31},
        {"0XfFfF", 0, 0xFFFF, true, 0xFFFF},
        {"0x10000", 0, 0xFFFF, false, 0},
        {"18446744073709551615", 0, ~0ull, true, ~0ull},
        // One past the largest: wraps to a small number unless the step is checked.
        {"18446744073709551616", 0, ~0ull, false, 0},
        {"99999999999999999999", 0, ~0ull, false, 0},
        {"0x1ffffffffffffffff", 0, ~0ull, false, 0},
        {"", 0, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"+1", 0, 10, false, 0},
        {" 9", 0, 10, false, 0},
        {"12x", 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        // Compared again only where the parse succeeds, so the test does not settle what a refused
        // text leaves in the variable.
        unsigned long long value = 12345;
        EXPECT_EQ(parseNumber(c.text, c.low, c.high, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    unsigned long long value = 0;
    // parseWhole takes decimal digits and an upper bound, without the hexadecimal form that
    // parseNumber accepts. The second text is 2^64, one more than the bound and than the type can
    // hold.
    EXPECT_FALSE(parseWhole("0x10", 100, value));
    EXPECT_FALSE(parseWhole("18446744073709551616", ~0ull, value));

    std::string error;
    // The message depends on the bounds: 1 to 256 are spelled out, an upper bound of ~0ull leaves
    // the range unsaid, and a last argument replaces the description altogether.
    EXPECT_FALSE(readNumber("--jobs", "two", 1, 256, value, error));
    EXPECT_EQ(error, "--jobs wants a whole number from 1 to 256, not 'two'");
    EXPECT_FALSE(readNumber("--frames", "-5", 0, ~0ull, value, error));
    EXPECT_EQ(error, "--frames wants a whole number, not '-5'");
    EXPECT_FALSE(readNumber("--flags", "0x10000", 0, 0xFFFF, value, error, "a word from 0 to 0xFFFF"));
    EXPECT_EQ(error, "--flags wants a word from 0 to 0xFFFF, not '0x10000'");
}

TEST(CommandLine, SizesAndSecondsSayWhatTheyWant)
{
    uint16_t w = 0;
    uint16_t h = 0;
    std::string error;
    // The limit holds for each side separately, and this size sits on both ends of it: 8192 is the
    // largest side allowed and 1 the smallest.
    EXPECT_TRUE(readSize("--size", "8192x1", 8192, w, h, error));
    EXPECT_EQ(w, 8192);
    EXPECT_EQ(h, 1);
    // One past the limit, a zero side that could pass for a hexadecimal prefix, a missing side, a
    // third side, a sign, a space and an empty text: each gets the same message with the text as
    // it was given.
    for (const char* bad : {"8193x1", "0x600", "800", "x", "8x", "x8", "8x8x8", "-8x8", "8 x8", "0x10x10", ""}) {
        EXPECT_FALSE(readSize("--size", bad, 8192, w, h, error)) << bad;
        EXPECT_EQ(error, "--size wants WxH, each from 1 to 8192, not '" + std::string(bad) + "'");
    }
    // Seconds are kept as whole microseconds, so six decimals survive exactly: 226.870748 becomes
    // 226870748.
    uint64_t us = 0;
    EXPECT_TRUE(readSeconds("--to", "226.870748", us, error));
    EXPECT_EQ(us, 226870748u);
    // The byte after the 1 is the delete character; the message must show it as \x7F, as other
    // control characters are shown.
    EXPECT_FALSE(readSeconds("--to", "1\x7f", us, error));
    EXPECT_EQ(error, "--to wants seconds such as 12 or 3.5 (at most 1000000), not '1\\x7F'");
}

TEST(CommandLine, LengthsInSecondsAreRoundedDownToHundredths)
{
    struct Case {
        uint64_t frames;
        const char* text;
    };
    // The built-in song: 2001 buffers of 5000 frames, 226.8707 s.
    const Case cases[] = {{2001 * 5000, "226.87 s"}, {0, "0.00 s"},     {4410, "0.10 s"},
                          {44099, "0.99 s"},         {44100, "1.00 s"}, {441, "0.01 s"}};
    for (const Case& c : cases) {
        EXPECT_EQ(secondsText(c.frames), c.text) << c.frames;
    }
}

}  // namespace
