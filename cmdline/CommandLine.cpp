// The reading of a command line and the formats of its values, shared by the
// program and its tools.
#include "cmdline/CommandLine.h"

#include <cstring>
#include <vector>

#include "state/PrintableName.h"

#ifndef QVX_VERSION
// Used only when the build defines no QVX_VERSION of its own. versionText joins it to a string, so
// an outside definition has to be text, quotes included.
#define QVX_VERSION "unknown"
#endif

namespace {

bool isHelp(const std::string& word)
{
    return word == "--help" || word == "-h";
}

// A word that starts with a dash names an option; "-" alone is a word (a name
// for standard input or output).
bool looksLikeOption(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}

// Compares whole words, so "--size=3" does not match an entry "--size". The result points into the
// caller's table, which lets readCommandLine turn it back into an index by subtraction.
const OptionSpec* findOption(const std::string& word, const OptionSpec* options, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (word == options[i].name) {
            return &options[i];
        }
    }
    return nullptr;
}

// A lone "-" is not an option to looksLikeOption, so it is reported as an unexpected argument,
// while "-z" is an unknown option.
std::string strayWord(const std::string& word)
{
    return looksLikeOption(word) ? "unknown option '" + printableName(word) + "' (see --help)"
                                 : "unexpected argument '" + printableName(word) + "' (see --help)";
}

// After --help or --version: the words from `from` on make sense as options,
// and none is a word of its own.
bool restIsWellFormed(int argc, const char* const* argv, int from, const OptionSpec* options, size_t count,
                      std::string& error)
{
    // An option repeated here is not refused, because the record of options already given is kept
    // only by readCommandLine.
    for (int i = from; i < argc; ++i) {
        const std::string word = argv[i];
        if (isHelp(word) || word == "--version") {
            continue;
        }
        const OptionSpec* option = findOption(word, options, count);
        if (option == nullptr) {
            error = strayWord(word);
            return false;
        }
        if (option->takesValue) {
            if (i + 1 >= argc) {
                error = "option " + word + " needs a value (see --help)";
                return false;
            }
            // Steps over the value unseen: in "--help --size --bogus", where --size takes a value,
            // "--bogus" counts as that value and the line is accepted.
            ++i;
        }
    }
    return true;
}

}  // namespace

// Options are handed to `take` while the line is still being read, so by the time a later word
// brings Error, Help or Version, the earlier ones have already been taken.
ParseOutcome readCommandLine(int argc, const char* const* argv, const OptionSpec* options, size_t count,
                             bool takesPositional, const TakeOption& take, std::string& error)
{
    // One flag for each table entry, not for each meaning: a long and a short name listed as two
    // entries may both be given.
    std::vector<bool> given(count, false);
    const char* firstPositional = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (isHelp(word) || word == "--version") {
            // An earlier plain word has already gone to `take`, but beside --help or --version it
            // is still refused. The first such word is the one named.
            if (firstPositional != nullptr) {
                error = strayWord(firstPositional);
                return ParseOutcome::Error;
            }
            if (!restIsWellFormed(argc, argv, i + 1, options, count, error)) {
                return ParseOutcome::Error;
            }
            return isHelp(word) ? ParseOutcome::Help : ParseOutcome::Version;
        }
        const OptionSpec* option = findOption(word, options, count);
        if (option == nullptr) {
            // The table was searched first, so only words without an entry get here. With
            // takesPositional, a lone "-" passes on to `take` as kPositional.
            if (looksLikeOption(word) || !takesPositional) {
                error = strayWord(word);
                return ParseOutcome::Error;
            }
            // Remembered only for the --help and --version check above. The number of plain words
            // is not limited here; `take` has to refuse one too many.
            if (firstPositional == nullptr) {
                firstPositional = argv[i];
            }
            if (!take(kPositional, argv[i], error)) {
                return ParseOutcome::Error;
            }
            continue;
        }
        // `option` points into `options`, so the difference is its place in the table, the number
        // by which `take` recognises it.
        const size_t index = static_cast<size_t>(option - options);
        if (given[index]) {
            error = "option " + word + " is given twice";
            return ParseOutcome::Error;
        }
        given[index] = true;
        const char* value = nullptr;
        if (option->takesValue) {
            if (i + 1 >= argc) {
                error = "option " + word + " needs a value (see --help)";
                return ParseOutcome::Error;
            }
            // The next word is the value whatever it looks like: "-o --help" gives -o the value
            // "--help". Advancing i keeps the loop from reading that word again as an option.
            value = argv[++i];
            if (option->nonEmpty != nullptr && *value == '\0') {
                error = "option " + word + " needs " + option->nonEmpty;
                return ParseOutcome::Error;
            }
        }
        if (!take(index, value, error)) {
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

std::string versionText(const char* program, const std::string& details)
{
    return std::string(program) + " " + QVX_VERSION + "\n" + details +
           "Copyright (c) 2026-2027 the Quorvanthelix developers\n"
           "MIT License\n";
}

// ---- Formats ------------------------------------------------------------------

namespace {

// Digits in this base, at least one, to the end of the text, never above `high`.
bool parseDigits(const char* text, unsigned base, unsigned long long high, unsigned long long& value)
{
    // This also refuses "0x" in parseNumber and a missing side such as "x480" in parseSize, since
    // both pass the empty rest on to here.
    if (*text == '\0') {
        return false;
    }
    unsigned long long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned digit = 0;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            digit = static_cast<unsigned>(*p - 'a' + 10);
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            digit = static_cast<unsigned>(*p - 'A' + 10);
        } else {
            return false;
        }
        // v * base + digit > high, asked without overflowing.
        if (digit > high || v > (high - digit) / base) {
            return false;
        }
        v = v * base + digit;
    }
    value = v;
    return true;
}

}  // namespace

bool parseWhole(const char* text, unsigned long long high, unsigned long long& value)
{
    return text != nullptr && parseDigits(text, 10, high, value);
}

bool parseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value)
{
    if (text == nullptr) {
        return false;
    }
    unsigned long long v = 0;
    // text[1] is looked at only after a '0', so an empty text is not read past its end.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!parseDigits(hex ? text + 2 : text, hex ? 16 : 10, high, v) || v < low) {
        return false;
    }
    value = v;
    return true;
}

// Splits at the first lower-case 'x', so "640x480x2" fails on the second 'x' in its right half,
// and "640X480" has no split at all.
bool parseSize(const char* text, unsigned long maxSide, uint16_t& width, uint16_t& height)
{
    const char* x = text == nullptr ? nullptr : std::strchr(text, 'x');
    if (x == nullptr) {
        return false;
    }
    // parseDigits reads up to the terminating null, so the left side needs a copy that ends where
    // the 'x' stood.
    const std::string first(text, x);
    unsigned long long w = 0;
    unsigned long long h = 0;
    if (!parseWhole(first.c_str(), maxSide, w) || !parseWhole(x + 1, maxSide, h) || w == 0 || h == 0) {
        return false;
    }
    // The casts keep the full value only while maxSide is at most 65535; the caller has to pass
    // such a limit.
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    return true;
}

bool parseSeconds(const char* text, uint64_t& microseconds)
{
    // Demands a leading digit, which refuses "", "-1" and ".5" alike.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    uint64_t whole = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so whole stays far from overflowing however long the text is.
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
            // A seventh decimal is refused rather than rounded, even when it is a zero.
            if (++digits > 6) {
                return false;
            }
            fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        // A point needs a digit after it: "12." is refused.
        if (digits == 0) {
            return false;
        }
        // Scales the decimals to millionths: "3.25" leaves fraction 25 with two digits, four more
        // zeros make it 250000, and the result is 3250000.
        for (; digits < 6; ++digits) {
            fraction *= 10;
        }
    }
    if (*p != '\0') {
        return false;
    }
    microseconds = whole * 1000000 + fraction;
    // The loop lets exactly kMaxSeconds through, so "1000000.5" is caught only here. microseconds
    // is already written by then and counts only when the result is true.
    return microseconds <= kMaxSeconds * 1000000;
}

std::string wantsMessage(const char* option, const std::string& what, const char* value)
{
    return std::string(option) + " wants " + what + ", not '" + printableName(value == nullptr ? "" : value) + "'";
}

// On a refusal `number` keeps its old value and `error` is set; on success `error` is left alone.
// A null value is refused too and shown as ''.
bool readNumber(const char* option, const char* value, unsigned long long low, unsigned long long high,
                unsigned long long& number, std::string& error, const char* what)
{
    if (parseNumber(value, low, high, number)) {
        return true;
    }
    const std::string bounds = low == 0 && high == ~0ull
                                   ? std::string("a whole number")
                                   : "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    error = wantsMessage(option, what != nullptr ? std::string(what) : bounds, value);
    return false;
}

bool readSize(const char* option, const char* value, unsigned long maxSide, uint16_t& width, uint16_t& height,
              std::string& error)
{
    if (parseSize(value, maxSide, width, height)) {
        return true;
    }
    error = wantsMessage(option, "WxH, each from 1 to " + std::to_string(maxSide), value);
    return false;
}

bool readSeconds(const char* option, const char* value, uint64_t& microseconds, std::string& error)
{
    if (parseSeconds(value, microseconds)) {
        return true;
    }
    error = wantsMessage(option, "seconds such as 12 or 3.5 (at most " + std::to_string(kMaxSeconds) + ")", value);
    return false;
}

std::string secondsText(uint64_t frames)
{
    // Multiplying before dividing keeps the hundredths: 46305 frames give 105, printed as "1.05
    // s", where the ".0" below supplies the zero that to_string(5) lacks.
    const uint64_t hundredths = frames * 100 / 44100;
    const unsigned fraction = static_cast<unsigned>(hundredths % 100);
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") + std::to_string(fraction) + " s";
}
