// Parsing and checking of quorvanthelix-capture's command line.
#include "tools/capture/CaptureOptions.h"

#include "shell/Options.h"

#include "state/PrintableName.h"
#include "tools/output/OutputFile.h"

const char kCaptureUsage[] =
    "Usage: quorvanthelix-capture -o PIECE.mp4 [--size WxH] [--from SECONDS] [--to SECONDS]\n"
    "                             [--wav OUT.wav] [--stills DIR [--every N]] [--jobs N]\n"
    "\n"
    "Records the piece frame-exact, with its sound: the program's own logic runs on\n"
    "clocks of its own (the sound device's and the frame clock), draws offscreen and\n"
    "gives the same file for the same command every time. The video is H.264 in MP4\n"
    "at 16000/453 frames per second (one frame every 28.3125 ms) with the sound as\n"
    "AAC; ffmpeg encodes it.\n"
    "\n"
    "  -o FILE          write the video with its sound (MP4: a name ending in .mp4,\n"
    "                   or none; - is standard output)\n"
    "  --size WxH       picture size in pixels (default 1920x1080; the video needs\n"
    "                   even numbers)\n"
    "  --from SECONDS   leave out what comes before this time; the piece still runs\n"
    "                   from its start, so the output is the same as in a full run\n"
    "  --to SECONDS     stop at this time (default: the end of the piece)\n"
    "  --wav FILE       write the sound alone (16-bit stereo 44100 Hz WAV; .wav)\n"
    "  --stills DIR     write frames as PNG pictures DIR/frame-NNNNNN.png, numbered\n"
    "                   from the start of the piece (DIR is made if missing)\n"
    "  --every N        with --stills: every Nth frame only (default 1)\n"
    "  --jobs N         capture in N processes side by side, each its own stretch,\n"
    "                   joined into one file that is the same whatever N is\n"
    "                   (default: one per processor the capture may use; fewer\n"
    "                   when memory is short)\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "At least one of -o, --wav and --stills is needed. Files appear only when the\n"
    "whole capture has succeeded; a FIFO or a device (and -) gets its bytes at the\n"
    "end, and is never replaced. On any error (a bad option, ffmpeg missing or\n"
    "failing): a one-line message on stderr and exit status 2.\n";

namespace {

constexpr unsigned long kMaxSide = 8192;
constexpr unsigned long long kMaxJobs = 256;

// FIRST,END,FLAGS,BESIDE: frame numbers, letters of v, s and e (or -), a path.
bool parseSegment(const std::string& value, CaptureOptions& options)
{
    const size_t a = value.find(',');
    const size_t b = a == std::string::npos ? a : value.find(',', a + 1);
    const size_t c = b == std::string::npos ? b : value.find(',', b + 1);
    if (c == std::string::npos) {
        return false;
    }
    unsigned long long first = 0;
    unsigned long long end = 0;
    if (!parseWhole(value.substr(0, a).c_str(), 1ull << 40, first) ||
        !parseWhole(value.substr(a + 1, b - a - 1).c_str(), 1ull << 40, end) || end <= first) {
        return false;
    }
    for (char flag : value.substr(b + 1, c - b - 1)) {
        bool* set = flag == 'v'   ? &options.segmentVideo
                    : flag == 's' ? &options.segmentSound
                    : flag == 'e' ? &options.segmentToEnd
                                  : nullptr;
        if (set != nullptr) {
            *set = true;
        } else if (flag != '-') {
            return false;
        }
    }
    options.segment = true;
    options.segmentFirst = first;
    options.segmentEnd = end;
    options.segmentBeside = value.substr(c + 1);
    return !options.segmentBeside.empty();
}

}  // namespace

ParseOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options, std::string& error)
{
    bool haveSize = false;
    bool haveFrom = false;
    bool haveEvery = false;
    bool haveJobs = false;
    bool haveSegment = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return ParseOutcome::Help;
        }
        if (arg == "--version") {
            return ParseOutcome::Version;
        }
        const bool known = arg == "-o" || arg == "--wav" || arg == "--stills" || arg == "--size" || arg == "--from" ||
                           arg == "--to" || arg == "--every" || arg == "--jobs" || arg == "--segment";
        if (!known) {
            error = arg.empty() || arg[0] != '-' ? "unexpected argument '" + printableName(arg) + "' (see --help)"
                                                 : "unknown option '" + printableName(arg) + "' (see --help)";
            return ParseOutcome::Error;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value (see --help)";
            return ParseOutcome::Error;
        }
        const char* value = argv[++i];
        std::string* path = arg == "-o"         ? &options.videoPath
                            : arg == "--wav"    ? &options.wavPath
                            : arg == "--stills" ? &options.stillsDir
                                                : nullptr;
        if (path != nullptr) {
            if (!path->empty()) {
                error = "option " + arg + " is given twice";
                return ParseOutcome::Error;
            }
            if (*value == '\0') {
                error = "option " + arg + " needs a file name";
                return ParseOutcome::Error;
            }
            *path = value;
            continue;
        }
        bool* given = arg == "--size"      ? &haveSize
                      : arg == "--from"    ? &haveFrom
                      : arg == "--to"      ? &options.hasTo
                      : arg == "--jobs"    ? &haveJobs
                      : arg == "--segment" ? &haveSegment
                                           : &haveEvery;
        if (*given) {
            error = "option " + arg + " is given twice";
            return ParseOutcome::Error;
        }
        *given = true;
        if (arg == "--size") {
            if (!parseSize(value, kMaxSide, options.width, options.height)) {
                error = "--size wants WxH, each from 1 to 8192, not '" + printableName(value) + "'";
                return ParseOutcome::Error;
            }
        } else if (arg == "--every") {
            unsigned long long n = 0;
            if (!parseWhole(value, 0x7FFFFFFF, n) || n == 0) {
                error = "--every wants a whole number from 1 to 2147483647, not '" + printableName(value) + "'";
                return ParseOutcome::Error;
            }
            options.every = static_cast<uint32_t>(n);
        } else if (arg == "--jobs") {
            unsigned long long n = 0;
            if (!parseWhole(value, kMaxJobs, n) || n == 0) {
                error = "--jobs wants a whole number from 1 to 256, not '" + printableName(value) + "'";
                return ParseOutcome::Error;
            }
            options.jobs = static_cast<uint32_t>(n);
        } else if (arg == "--segment") {
            if (!parseSegment(value, options)) {
                error = "--segment wants FIRST,END,FLAGS,PATH, not '" + printableName(value) + "'";
                return ParseOutcome::Error;
            }
        } else {
            uint64_t& target = arg == "--from" ? options.fromUs : options.toUs;
            if (!parseSeconds(value, target)) {
                error = arg + " wants seconds such as 12 or 3.5 (at most 1000000), not '" + printableName(value) + "'";
                return ParseOutcome::Error;
            }
        }
    }

    if (options.segment) {
        if (!options.videoPath.empty() || !options.wavPath.empty() || haveFrom || options.hasTo) {
            error = "--segment takes no -o, --wav, --from or --to";
            return ParseOutcome::Error;
        }
        if (haveEvery && options.stillsDir.empty()) {
            error = "--every needs --stills";
            return ParseOutcome::Error;
        }
        if (options.segmentVideo && (options.width % 2 != 0 || options.height % 2 != 0)) {
            error = "--size: the video needs an even width and height";
            return ParseOutcome::Error;
        }
        return ParseOutcome::Run;
    }
    if (options.videoPath.empty() && options.wavPath.empty() && options.stillsDir.empty()) {
        error = "nothing to write: give -o FILE, --wav FILE or --stills DIR (see --help)";
        return ParseOutcome::Error;
    }
    if (haveEvery && options.stillsDir.empty()) {
        error = "--every needs --stills";
        return ParseOutcome::Error;
    }
    // A name that promises another container is refused rather than filled with this one.
    const struct {
        const std::string& path;
        const char* option;
        const char* extension;
        const char* container;
    } kinds[] = {{options.videoPath, "-o", ".mp4", "MP4"}, {options.wavPath, "--wav", ".wav", "WAV"}};
    for (const auto& kind : kinds) {
        const std::string extension = extensionOf(kind.path);
        if (!kind.path.empty() && !extension.empty() && extension != kind.extension) {
            error = std::string(kind.option) + " " + printableName(kind.path) + ": the file is " + kind.container +
                    ", so its name must end in " + kind.extension + " (or have no extension)";
            return ParseOutcome::Error;
        }
    }
    if (!options.videoPath.empty() && !options.wavPath.empty() && sameOutput(options.videoPath, options.wavPath)) {
        error = "-o and --wav name the same file";
        return ParseOutcome::Error;
    }
    // The encoder's 4:2:0 colour planes come in 2x2 blocks.
    if (!options.videoPath.empty() && (options.width % 2 != 0 || options.height % 2 != 0)) {
        error = "--size: the video needs an even width and height";
        return ParseOutcome::Error;
    }
    if (options.hasTo && options.toUs <= options.fromUs) {
        error = "--to must come after --from";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}
