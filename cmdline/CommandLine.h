// The command line as the program and its tools all read it: options in any
// order, each at most once, a value as the next word; --help, -h and --version;
// one set of number, size and time formats; and one wording for every refusal.
//
// A program lists its options and hands each one met, with its value, to its
// own code; everything else (an unknown option, a missing value, an option
// given twice, a stray word) is refused here, in the same words everywhere.
// It runs before anything else starts, so it may allocate freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One option a program takes.
struct OptionSpec {
    const char* name;  // "--size", "-o"
    bool takesValue;
    // For a value that may not be empty, what it must be ("a file name",
    // "parts"): an empty one is refused in these words. Null hands an empty
    // value on like any other.
    const char* nonEmpty = nullptr;
};

enum class ParseOutcome {
    Run,      // the options are in place
    Help,     // --help or -h: show the usage, status 0
    Version,  // --version: show versionText(), status 0
    Error,    // error holds one line; status 2
};

// The option at this place in the table (or kPositional, for a word that is
// no option, when the program takes such words) with its value (null for an
// option without one). Gives false, with error set, to refuse it.
using TakeOption = std::function<bool(size_t option, const char* value, std::string& error)>;
constexpr size_t kPositional = static_cast<size_t>(-1);

// Reads argv[1..] in order and hands each option to `take`. The first refusal
// ends the reading. --help, -h and --version end it as well, after the rest of
// the line has been checked for unknown options, missing values and stray
// words (values are not read then); they stand alone, so a word that is no
// option is refused beside them even where the program takes such words.
ParseOutcome readCommandLine(int argc, const char* const* argv, const OptionSpec* options, size_t count,
                             bool takesPositional, const TakeOption& take, std::string& error);

template <size_t N>
ParseOutcome readCommandLine(int argc, const char* const* argv, const OptionSpec (&options)[N], bool takesPositional,
                             const TakeOption& take, std::string& error)
{
    return readCommandLine(argc, argv, options, N, takesPositional, take, error);
}

// "NAME VERSION", the lines in `details` (each ending in a newline), then the
// copyright and the licence.
std::string versionText(const char* program, const std::string& details = "");

// ---- Formats ------------------------------------------------------------------

// A whole number of at most `high`, decimal digits only.
bool parseWhole(const char* text, unsigned long long high, unsigned long long& value);
// A whole number from `low` to `high`, decimal or 0x-hexadecimal (a leading
// zero is only a zero, never octal); no sign, no blanks.
bool parseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value);
// WxH, each side from 1 to maxSide, in decimal.
bool parseSize(const char* text, unsigned long maxSide, uint16_t& width, uint16_t& height);
// A time in seconds with at most six decimals ("12", "0.5", "3.25"), as
// microseconds; no sign, no exponent, at most kMaxSeconds seconds.
constexpr uint64_t kMaxSeconds = 1000000;
bool parseSeconds(const char* text, uint64_t& microseconds);

// The same, with the refusal in the shared words: "OPTION wants WHAT, not
// 'VALUE'". A number's WHAT is "a whole number from LOW to HIGH" (with no
// bounds, "a whole number") unless `what` names it otherwise.
bool readNumber(const char* option, const char* value, unsigned long long low, unsigned long long high,
                unsigned long long& number, std::string& error, const char* what = nullptr);
bool readSize(const char* option, const char* value, unsigned long maxSide, uint16_t& width, uint16_t& height,
              std::string& error);
bool readSeconds(const char* option, const char* value, uint64_t& microseconds, std::string& error);
// "OPTION wants WHAT, not 'VALUE'", the value shown printable.
std::string wantsMessage(const char* option, const std::string& what, const char* value);

// A length in sound frames (44100 a second) as seconds with two decimals,
// rounded down, so that any moment before the time shown lies within it:
// "226.87 s".
std::string secondsText(uint64_t frames);
