// Parsing and checking of quorvanthelix-capture's command line.
#include "tools/capture/CaptureOptions.h"

#include "state/PrintableName.h"
#include "tools/output/OutputFile.h"

// Turns the argument list into a filled CaptureOptions, or into one line of error text. Reading
// goes in two passes: a callback stores each option's value as it is met, then checks that need
// several options at once run on the result. A --segment line, whose value parseSegment splits,
// leaves through a shorter set of checks than a user's own line. Options that are not given keep
// the initial values from the struct, so the caller has to pass a fresh one. The defaults quoted
// in the usage text are plain words and must be changed by hand along with those initial values.
const char kCaptureUsage[] =
    "Usage: quorvanthelix-capture -o PIECE.mp4 [--size WxH] [--from SECONDS]\n"
    "                             [--to SECONDS] [--wav OUT.wav]\n"
    "                             [--stills DIR [--every N]] [--jobs N]\n"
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
    "  --help, -h       show this help and exit\n"
    "  --version        show the version and licence and exit\n"
    "\n"
    "At least one of -o, --wav and --stills is needed. Files appear only when the\n"
    "whole capture has succeeded; a FIFO or a device (and -) gets its bytes at the\n"
    "end, and is never replaced. On any error (a bad option, ffmpeg missing or\n"
    "failing): a one-line message on stderr and exit status 2.\n";

namespace {

// Also keeps both sides well within the uint16_t fields that hold width and height.
constexpr unsigned long kMaxSide = 8192;
constexpr unsigned long long kMaxJobs = 256;

// FIRST,END,FLAGS,BESIDE: frame numbers, letters of v, s and e (or -), a path.
bool parseSegment(const std::string& value, CaptureOptions& options)
{
    // Each search is skipped once an earlier one has failed: npos + 1 wraps to 0, which would
    // start again at the front and find the first comma twice.
    const size_t a = value.find(',');
    const size_t b = a == std::string::npos ? a : value.find(',', a + 1);
    const size_t c = b == std::string::npos ? b : value.find(',', b + 1);
    if (c == std::string::npos) {
        return false;
    }
    unsigned long long first = 0;
    unsigned long long end = 0;
    // The range is half open, so "480,480,v,x" is refused as empty, while "480,481,v,x" is one
    // frame.
    if (!parseWhole(value.substr(0, a).c_str(), 1ull << 40, first) ||
        !parseWhole(value.substr(a + 1, b - a - 1).c_str(), 1ull << 40, end) || end <= first) {
        return false;
    }
    // Letters may come in any order and only switch things on; "-" stands for no flag and changes
    // nothing. An unknown letter fails the whole value, though flags read before it stay set, so
    // options is not to be used after a false return.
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
    // Everything after the third comma is the path, further commas included: "0,480,vs,/tmp/a,b"
    // gives frames 0 to 479, picture and sound, and the path "/tmp/a,b".
    options.segmentBeside = value.substr(c + 1);
    return !options.segmentBeside.empty();
}

}  // namespace

ParseOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options, std::string& error)
{
    // These values are positions in kOptions below, and the switch relies on that: a new option
    // goes into both lists at the same place.
    enum { kVideo, kWav, kStills, kSize, kFrom, kTo, kEvery, kJobs, kSegment };
    static const OptionSpec kOptions[] = {
        {"-o", true, "a file name"},
        {"--wav", true, "a file name"},
        {"--stills", true, "a file name"},
        {"--size", true},
        {"--from", true},
        {"--to", true},
        {"--every", true},
        {"--jobs", true},
        {"--segment", true},
    };
    // Giving --from 0 or --every 1 leaves the same value as not giving the option, so these two
    // flags record that it was there at all.
    bool haveFrom = false;
    bool haveEvery = false;
    const ParseOutcome outcome = readCommandLine(
        argc, argv, kOptions, false,
        [&](size_t option, const char* value, std::string& why) {
            unsigned long long n = 0;
            switch (option) {
            case kVideo:
                options.videoPath = value;
                return true;
            case kWav:
                options.wavPath = value;
                return true;
            case kStills:
                options.stillsDir = value;
                return true;
            case kSize:
                return readSize("--size", value, kMaxSide, options.width, options.height, why);
            case kFrom:
                haveFrom = true;
                return readSeconds("--from", value, options.fromUs, why);
            case kTo:
                options.hasTo = true;
                return readSeconds("--to", value, options.toUs, why);
            case kEvery:
                haveEvery = true;
                if (!readNumber("--every", value, 1, 0x7FFFFFFF, n, why)) {
                    return false;
                }
                // The upper bound 0x7FFFFFFF fits in 32 bits, so the cast loses nothing.
                options.every = static_cast<uint32_t>(n);
                return true;
            case kJobs:
                // The least accepted value is 1, which leaves 0 in options.jobs to mean that no
                // number was asked for.
                if (!readNumber("--jobs", value, 1, kMaxJobs, n, why)) {
                    return false;
                }
                options.jobs = static_cast<uint32_t>(n);
                return true;
            default:
                if (!parseSegment(value, options)) {
                    why = wantsMessage("--segment", "FIRST,END,FLAGS,PATH", value);
                    return false;
                }
                return true;
            }
        },
        error);
    // Help and Version leave here too, so they work on a line that would fail the checks below.
    if (outcome != ParseOutcome::Run) {
        return outcome;
    }

    // A segment may have no output option, since its flags say what it makes, and its range
    // replaces --from and --to.
    if (options.segment) {
        if (!options.videoPath.empty() || !options.wavPath.empty() || haveFrom || options.hasTo) {
            error = "--segment takes no -o, --wav, --from or --to";
            return ParseOutcome::Error;
        }
        if (haveEvery && options.stillsDir.empty()) {
            error = "--every needs --stills";
            return ParseOutcome::Error;
        }
        // Only a segment with the v flag needs even sides; one for sound or stills alone may have
        // odd ones.
        if (options.segmentVideo && (options.width % 2 != 0 || options.height % 2 != 0)) {
            error = "--size: the video needs an even width and height";
            return ParseOutcome::Error;
        }
        return ParseOutcome::Run;
    }
    // From here on the line is a user's own, and the first check that fails supplies the message.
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
        // A reference, so the table is only good while options stays in place.
        const std::string& path;
        const char* option;
        const char* extension;
        const char* container;
    } kinds[] = {{options.videoPath, "-o", ".mp4", "MP4"}, {options.wavPath, "--wav", ".wav", "WAV"}};
    for (const auto& kind : kinds) {
        const std::string extension = extensionOf(kind.path);
        // "-o take.mkv" is refused, "-o take" passes, and an output that was not asked for is
        // skipped by its empty path.
        if (!kind.path.empty() && !extension.empty() && extension != kind.extension) {
            error = std::string(kind.option) + " " + printableName(kind.path) + ": the file is " + kind.container +
                    ", so its name must end in " + kind.extension + " (or have no extension)";
            return ParseOutcome::Error;
        }
    }
    // Both paths must be given before they are compared, as either output may be left out.
    if (!options.videoPath.empty() && !options.wavPath.empty() && sameOutput(options.videoPath, options.wavPath)) {
        error = "-o and --wav name the same file";
        return ParseOutcome::Error;
    }
    // The encoder's 4:2:0 colour planes come in 2x2 blocks.
    if (!options.videoPath.empty() && (options.width % 2 != 0 || options.height % 2 != 0)) {
        error = "--size: the video needs an even width and height";
        return ParseOutcome::Error;
    }
    // Without --from the start is 0, so "--to 0" is refused as well; equal times would leave
    // nothing to keep.
    if (options.hasTo && options.toUs <= options.fromUs) {
        error = "--to must come after --from";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}
