// quorvanthelix-render: renders a song as the program plays it, without
// pictures, into a 16-bit stereo 44100 Hz WAV file; and writes song files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "sequencer/SongParts.h"
#include "state/FullScaleWatch.h"
#include "state/PrintableName.h"
#include "state/SoundBuffer.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Temporaries.h"
#include "tools/output/Wav.h"
#include "voices/FloatMode.h"

namespace {

// Starts every message on stderr and names the tool in the version text.
constexpr const char* kProgram = "quorvanthelix-render";
constexpr int kExitError = 2;

const char kUsage[] =
    "Usage: quorvanthelix-render [--song FILE] [--frames N] [--mute PARTS]\n"
    "                            [--solo PARTS] [--export-song FILE] [-o OUT.wav]\n"
    "\n"
    "Renders a song as the program plays it, without pictures, from the start-up\n"
    "state, 5000 frames at a time, until the song has ended, and writes it as a\n"
    "16-bit stereo 44100 Hz WAV file.\n"
    "\n"
    "  --song FILE         play this song file (QVXS) instead of the built-in song\n"
    "  --frames N          keep only the first N frames\n"
    "  --mute PARTS        silence these parts for the whole song; PARTS is a comma\n"
    "                      list of tracks (7 or t7: 0 to 19 the note tracks, track\n"
    "                      4c+l playing lane l of channel c, 20 to 22 the curve\n"
    "                      tracks), channels (c0 to c4: their four tracks) and bus\n"
    "                      resonators (r0 to r2: their curve tracks)\n"
    "  --solo PARTS        silence every part but these (with --mute: those too)\n"
    "  --export-song FILE  write the song (the built-in one unless --song) as a song\n"
    "                      file; without -o nothing is rendered\n"
    "  -o OUT.wav          where to write the render (- for standard output)\n"
    "  --help, -h          show this help and exit\n"
    "  --version           show the version and licence and exit\n"
    "\n"
    "Files appear only when complete, and a file replaced keeps its mode; a FIFO or\n"
    "a device (and -) is written as the render goes, never replaced. No output may\n"
    "be the song file. A song that holds the output at full scale is named in a\n"
    "warning and rendered as it is. On any error: a one-line message on stderr,\n"
    "exit status 2, and no output file.\n";

// An empty text means the option was not given; `frames` counts only when haveFrames is set, since
// 0 is a valid value.
struct Options {
    std::string songPath;
    std::string wavPath;
    std::string exportPath;
    bool haveFrames = false;
    uint64_t frames = 0;
    std::string mute;
    std::string solo;
};

// Returns the exit status, so that a caller can report an error and leave in one statement.
int failWith(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return kExitError;
}

// Gives 0 to go on, -1 after --help or --version, or the exit status of an error.
int parseOptions(int argc, char** argv, Options& options)
{
    // The order is that of the rows in kOptions, and the first five also index `texts` below.
    // kFrames stays last because it has no text there; a new text option goes before it, in all
    // three places.
    enum { kSong, kOutput, kExport, kMute, kSolo, kFrames };
    static const OptionSpec kOptions[] = {
        {"--song", true, "a file name"}, {"-o", true, "a file name"}, {"--export-song", true, "a file name"},
        {"--mute", true, "parts"},       {"--solo", true, "parts"},   {"--frames", true},
    };
    std::string error;
    const ParseOutcome outcome = readCommandLine(
        argc, argv, kOptions, false,
        [&options](size_t option, const char* value, std::string& why) {
            std::string* const texts[] = {&options.songPath, &options.wavPath, &options.exportPath, &options.mute,
                                          &options.solo};
            if (option != kFrames) {
                *texts[option] = value;
                return true;
            }
            unsigned long long frames = 0;
            // haveFrames doubles as the result: a refused number leaves it false and stops the
            // parse with `why` set. The value 0 is accepted and gives a file with a header and no
            // frames.
            options.haveFrames = readNumber("--frames", value, 0, ~0ull, frames, why);
            options.frames = frames;
            return options.haveFrames;
        },
        error);
    switch (outcome) {
    case ParseOutcome::Help:
        std::fputs(kUsage, stdout);
        return -1;
    case ParseOutcome::Version:
        std::fputs(versionText(kProgram).c_str(), stdout);
        return -1;
    case ParseOutcome::Error:
        return failWith(error);
    case ParseOutcome::Run:
        break;
    }
    // Checked only after the whole command line is read, since the options may come in any order.
    if (options.wavPath.empty() && options.exportPath.empty())
        return failWith("nothing to write: give -o OUT.wav and/or --export-song FILE (see --help)");
    if (!options.wavPath.empty() && !options.exportPath.empty() && sameOutput(options.wavPath, options.exportPath))
        return failWith("-o and --export-song name the same file");
    // An output never replaces the song it is made from.
    if (!options.songPath.empty() && !options.wavPath.empty() && sameOutput(options.songPath, options.wavPath))
        return failWith("-o and --song name the same file");
    if (!options.songPath.empty() && !options.exportPath.empty() && sameOutput(options.songPath, options.exportPath))
        return failWith("--export-song and --song name the same file");
    return 0;
}

// Writes the header and the frames to `out` but does not commit it: main does that when the status
// is 0. `watch` collects what the later full-scale warning needs.
int renderSong(const Song& song, const Options& options, OutputFile& out, FullScaleWatch& watch)
{
    const uint64_t songLength = songFrames(song, kBufferFrames);
    // --frames can only shorten the render; a number beyond the song's length gives the whole
    // song.
    const uint64_t total = options.haveFrames && options.frames < songLength ? options.frames : songLength;
    // Must come before writeWavHeader, which cuts the byte count to 32 bits. The limit is
    // 1073741814 frames, about 6 hours and 45 minutes at 44100 per second.
    if (total > kWavMaxFrames)
        return failWith("the render would be " + std::to_string(total) +
                        " frames, more than a WAV file can hold; limit it with --frames");

    std::string error;
    uint8_t header[kWavHeaderBytes];
    // The header goes out first with the expected length; if the song stops sooner, it is written
    // again after the loop.
    writeWavHeader(header, total);
    if (!out.open(options.wavPath, OutputFile::Streams::Direct, error) || !out.write(header, sizeof header, error))
        return failWith(error);

    // Progress is shown only on a terminal, so a redirected stderr gets the messages alone.
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    // A failure clears the progress line, so that its message stands alone.
    auto failDuringProgress = [showProgress](const std::string& message) {
        // Goes back to the start of the line and erases it.
        if (showProgress) std::fputs("\r\033[K", stderr);
        return failWith(message);
    };
    // Rounds up, so that a partly used last buffer counts too: at 5000 frames a buffer, 12000
    // frames make 3. Only the progress line uses it.
    const uint64_t buffers = (total + kBufferFrames - 1) / kBufferFrames;
    static uint32_t buffer[kBufferFrames];
    uint8_t bytes[kBufferFrames * 4];
    uint64_t kept = 0;
    {
        // The inner block ends this object's life as soon as the rendering is done, before the
        // header is corrected.
        FlushToZeroScope flushToZero;
        startSong(&song);
        for (uint64_t b = 0; kept < total; ++b) {
            // A result of 0 ends the loop early and leaves `kept` below `total`, which the check
            // after the loop handles.
            if (renderBuffer(buffer, sizeof buffer) == 0) break;
            // A whole buffer is rendered each time, but the last one may be kept only in part:
            // 12000 frames are taken as 5000, 5000 and 2000. The watch sees just the kept frames,
            // so a peak after the cut raises no warning.
            const uint64_t frames = total - kept < kBufferFrames ? total - kept : kBufferFrames;
            watchOutput(watch, buffer, static_cast<uint32_t>(frames));
            packFrames(buffer, static_cast<uint32_t>(frames), bytes);
            if (!out.write(bytes, static_cast<size_t>(frames) * 4, error)) return failDuringProgress(error);
            kept += frames;
            // Every 16th buffer is enough to show movement; the last is added so that the line
            // ends on the full count. `b` starts at 0, hence the + 1.
            if (showProgress && (b % 16 == 0 || kept == total))
                std::fprintf(stderr, "\rrendering: buffer %llu of %llu", static_cast<unsigned long long>(b + 1),
                             static_cast<unsigned long long>(buffers));
        }
        selectSong(nullptr);
    }
    if (showProgress) std::fputc('\n', stderr);
    if (kept != total) {
        // Same size as the first header, so it replaces exactly those bytes and leaves the frames
        // as they are.
        writeWavHeader(header, kept);
        if (!out.writeAt(0, header, sizeof header, error)) return failWith(error);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parseOptions(argc, argv, options);
    // Help and version come back as -1 and are a success, so they exit with 0; an error keeps its
    // own status.
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    cleanUpOnSignals();

    // Declared out here and not in the branch below, so that it lives as long as `song`, which may
    // be set from its view(). `parts` further down is placed likewise.
    SongData loaded;
    Song song = builtinSong();
    if (!options.songPath.empty()) {
        std::string error;
        if (!readSongFile(options.songPath, loaded, error)) return failWith(error);
        song = loaded.view();
    } else {
        // The built-in song does not pass through readSongFile, so its tables are checked here.
        SongProblem problem;
        if (!checkSong(song, problem))
            return failWith(std::string("the built-in song is broken: ") + problem.table + " at byte " +
                            std::to_string(problem.offset) + ": " + problem.message);
    }

    // Muted parts rest for as long as they played, so the song keeps its length.
    SongData parts;
    if (!options.mute.empty() || !options.solo.empty()) {
        // The defaults change nothing: no track muted, all of them soloed. Either option can
        // therefore be left out of the formula below.
        TrackSet muted = 0;
        TrackSet solo = kAllTracks;
        std::string error;
        if (!options.mute.empty() && !parseTrackSet(options.mute, muted, error)) return failWith("--mute: " + error);
        if (!options.solo.empty() && !parseTrackSet(options.solo, solo, error)) return failWith("--solo: " + error);
        // A track is silent if it is muted or not soloed, so --solo 0,1 with --mute 1 leaves only
        // track 0. Masking with kAllTracks keeps the inverted set to bits that stand for tracks.
        if (!silenceTracks(song, muted | (kAllTracks & ~solo), parts, error)) return failWith(error);
        // From here on `song` is the silenced one, for both the render and the exported song file.
        song = parts.view();
    }

    // Both outputs are opened before any work, and appear only once both are
    // complete, so a failed render leaves no exported song behind either.
    OutputFile exported;
    OutputFile rendered;
    std::string error;
    if (!options.exportPath.empty() && !exported.open(options.exportPath, OutputFile::Streams::Direct, error))
        return failWith(error);
    // Stays zeroed when there is no -o, as only renderSong fills it.
    FullScaleWatch watch{};
    if (!options.wavPath.empty()) {
        const int status = renderSong(song, options, rendered, watch);
        if (status != 0) return status;
        if (!rendered.commit(error)) return failWith(error);
    }
    if (!options.exportPath.empty()) {
        // Encodes the song as --mute and --solo left it, not as it was loaded.
        const std::vector<uint8_t> bytes = encodeSongFile(song);
        if (!exported.write(bytes.data(), bytes.size(), error) || !exported.commit(error)) return failWith(error);
    }
    // The render is what the song says, bit for bit; a song that drives the
    // output into its limits is only named.
    if (fullScaleFound(watch))
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, fullScaleWarning(watch, true).c_str());
    return 0;
}
