// The work mode: the song's files are looked at from the main loop, and a
// score is compiled beside it; a change that compiles starts the run again, in
// the same process with the same window and sound device, on the new song from
// the moment playing then (as --from does). A repeated stretch and the keys
// that move through the piece start it again at their moment the same way. The
// run's way to a moment on the virtual clocks leaves checkpoints behind every
// 32 buffers, so that a later move to any moment before the farthest one
// reached goes on from the nearest of them instead of from the song's start. A
// change whose way would be long leaves the old song playing until a copy of
// the program has run the new one close to the moment.
#include "shell/Watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "sequencer/CurveTable.h"
#include "sequencer/SongChange.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "shell/Checkpoint.h"
#include "shell/Program.h"
#include "shell/RunAhead.h"
#include "state/SoundBuffer.h"
#include "state/TemporaryFolder.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#define QVX_WATCH_AVAILABLE 1
#endif

#ifndef QVX_SOURCE_DIR
#define QVX_SOURCE_DIR "."
#endif

namespace {

// The score's lines without their comments ('#' at the start or after a blank).
std::vector<std::string> scoreLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.erase(i);
                break;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

TrackNames scoreTrackNames(const std::string& path)
{
    TrackNames names;
    if (!isScoreFile(path)) return names;
    for (const std::string& line : scoreLines(path)) {
        if (line.compare(0, 6, "track ") != 0) continue;
        const std::vector<std::string> words = wordsOf(line.substr(0, line.find(':')));
        unsigned long long track = 0;
        if (words.size() < 2 || !parseWhole(words[1].c_str(), 19, track)) continue;
        for (size_t i = 2; i < words.size(); ++i) names.push_back({words[i], TrackSet(1) << track});
    }
    return names;
}

bool isScoreFile(const std::string& path)
{
    // A file that cannot be read is left to the song file reader to name.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char magic[4] = {};
    in.read(magic, 4);
    return std::memcmp(magic, "QVXS", 4) != 0;
}

#ifdef QVX_WATCH_AVAILABLE

namespace {

constexpr uint32_t kPollPeriodMs = 25;
constexpr uint64_t kBarFrames = 80000;
constexpr uint64_t kSectionBars = 8;  // a song file's sections
constexpr uintptr_t kKeyL = 'L';

// The song compiler: QVX_SONGC names another one.
std::string songCompiler()
{
    const char* given = std::getenv("QVX_SONGC");
    return given != nullptr && *given != '\0' ? given : QVX_SOURCE_DIR "/tools/song/songc";
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct Stamp {
    bool exists = false;
    long long seconds = 0, nanoseconds = 0, size = 0, inode = 0;
    bool operator!=(const Stamp& o) const
    {
        return exists != o.exists || seconds != o.seconds || nanoseconds != o.nanoseconds || size != o.size ||
               inode != o.inode;
    }
};

Stamp stampOf(const std::string& path)
{
    Stamp s;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.seconds = static_cast<long long>(st.st_mtim.tv_sec);
        s.nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
        s.size = static_cast<long long>(st.st_size);
        s.inode = static_cast<long long>(st.st_ino);
    }
    return s;
}

struct Watch {
    bool active = false;
    bool watching = false;
    ProgramOptions options;
    uint64_t songFrames = 0;
    std::vector<uint64_t> sections;  // first frames of the sections, ascending, from 0
    std::vector<std::string> inputs;
    std::vector<Stamp> stamps;
    std::chrono::steady_clock::time_point lastPoll;
    PlatformWindow* window = nullptr;
    // What the window's title tells besides the piece's name.
    enum class Title { Plain, NotCompiled, OnItsWay } title = Title::Plain;
    // The song playing since the last reload (the first one is main's), and
    // the same with --mute and --solo applied.
    std::unique_ptr<SongData> song;
    std::unique_ptr<SongData> parts;
    Song view{};
};
Watch watch;

// Checkpoints of the song playing: number i holds the point after (i + 1) x
// kCheckpointBuffers buffers have finished on the virtual clock.
struct Kept {
    bool made = false;
    KeptPoint point;
};
std::vector<std::unique_ptr<Kept>> kept;
uint64_t nextCheckpoint = kCheckpointBuffers;  // the number of finished buffers the next one is made at
LateClock probe;

// The copy that runs ahead through the song after a load, and whether one is
// still to be started for the song playing (once its way is over).
RunAhead ahead;
bool aheadWanted = false;

// A new song on its way: a save that plays differently long before the moment
// playing (every pattern at another velocity, a program, a curve), whose way
// from its latest checkpoint would be long and silent. The old song plays on,
// unchanged, while a copy of the program runs the new one from the latest of
// the old song's checkpoints that holds for it and makes the new song's
// checkpoints; once it has made the last one before the moment then playing,
// the program goes on in the new song at that moment, from that checkpoint,
// as after a save near the moment.
struct Pending {
    std::unique_ptr<SongData> song;
    std::unique_ptr<SongData> parts;
    Song view{};
    uint64_t frames = 0;
    uint64_t firstDifferent = 0;
    RunAhead copy;
    // The old song's checkpoints that hold for the new one: their ticks and
    // the buffers finished by them.
    std::vector<std::pair<uint32_t, uint64_t>> held;
};
std::unique_ptr<Pending> pending;

// A way longer than this (about a quarter of a second at the engine's speed,
// some 100 times real time here) waits for a copy while the old song plays on.
constexpr uint64_t kLongWayFrames = 7 * kCheckpointBuffers * kBufferFrames;
// So close to the old song's end (which ends the program) the new song takes
// over at once, by the way from the checkpoints it has.
constexpr uint64_t kOldEndMarginUs = 500000;

// The song compiler at work on a save, beside the main loop: its process, the
// temporary song file it writes, and whether the score was saved again since
// it started (its song is then out of date before it is done).
struct Compile {
    pid_t child = 0;
    std::string songFile;
    bool savedAgain = false;
};
Compile compiling;

// Starts the compiler on a score into a new temporary song file, without a
// shell, so that no file name is ever read as a command.
bool startCompiler(const std::string& scorePath, Compile& c, std::string& error)
{
    const std::string folder = temporaryFolder();
    const std::string pattern = folder + "/quorvanthelix-song-XXXXXX";
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    char* name = made.data();
    const int fd = mkstemp(name);
    if (fd < 0) {
        error = "cannot make a temporary song file in " + folder;
        return false;
    }
    close(fd);
    const std::string compiler = songCompiler();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        unlink(name);
        error = "cannot start the song compiler";
        return false;
    }
    if (child == 0) {
#ifdef __linux__
        // A program killed outright takes its compiler along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
#else
        (void)parent;
#endif
        execl("/usr/bin/python3", "python3", compiler.c_str(), "--score", scorePath.c_str(), "--song-file", name,
              static_cast<char*>(nullptr));
        std::fprintf(stderr, "quorvanthelix: cannot run the song compiler %s\n", compiler.c_str());
        _exit(127);
    }
    c.child = child;
    c.songFile = name;
    c.savedAgain = false;
    return true;
}

enum class CompileEnd { Running, Compiled, Failed };

// Whether the compiler has ended (waiting for it when wait is set), and how.
// With children reaped for us (SIGCHLD ignored) its status is lost: the song
// file it leaves is then read for what it is.
CompileEnd compilerEnded(Compile& c, bool wait)
{
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(c.child, &status, wait ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) return CompileEnd::Running;
    c.child = 0;
    if (reaped < 0) return CompileEnd::Compiled;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CompileEnd::Compiled : CompileEnd::Failed;
}

// Lets a compile go: its process ended (killed if it still runs) and its file removed.
void dropCompile(Compile& c)
{
    if (c.child != 0) {
        kill(c.child, SIGKILL);
        compilerEnded(c, true);
    }
    if (!c.songFile.empty()) unlink(c.songFile.c_str());
    c = Compile{};
}

uint64_t momentFrame()
{
    return programMomentUs() * 44100 / 1000000;
}

// Whether the run is on its way to a later start (--from, a key, a stretch's
// start, a reload), where nothing of that moment is heard yet.
bool onTheWay()
{
    return watch.options.hasFrom && programMomentUs() < watch.options.fromUs;
}

// The first microsecond at or after a frame.
uint64_t frameUs(uint64_t frame)
{
    return (frame * 1000000 + 44099) / 44100;
}

Kept& keptAt(size_t i)
{
    if (kept.size() <= i) kept.resize(i + 1);
    if (!kept[i]) kept[i] = std::make_unique<Kept>();
    return *kept[i];
}

// Between passes of the main loop on the way to a moment: the point after every
// kCheckpointBuffers-th buffer is kept, once per song.
void keepCheckpoint()
{
    if (!checkpointDue(nextCheckpoint, probe)) return;
    Kept& k = keptAt(static_cast<size_t>(probe.finished / kCheckpointBuffers - 1));
    if (!k.made) {
        saveCheckpoint(k.point.state);
        k.point.clock = probe;
        k.made = true;
    }
}

// The checkpoints the copy running ahead has made since the last look, taken
// into those of the song playing (the same points, where a way made them too).
// Once it has made them all, it and its region are let go.
void takeAhead()
{
    while (const KeptPoint* point = readyCheckpoint(ahead)) {
        Kept& k = keptAt(ahead.next);
        if (!k.made) {
            std::memcpy(static_cast<void*>(&k.point), static_cast<const void*>(point), sizeof k.point);
            k.made = true;
        }
        ++ahead.next;
    }
    if (ahead.region != nullptr && ahead.next == ahead.count) releaseRunAhead(ahead);
}

// The copy is ended (a new song, the program's end); what it has made of the
// song playing is taken first.
void endAhead()
{
    stopRunAhead(ahead);
    takeAhead();
    releaseRunAhead(ahead);
}

// The program's end leaves no copy, no compiler and no temporary song file behind.
void endWorkAtExit()
{
    stopRunAhead(ahead);
    if (pending) stopRunAhead(pending->copy);
    dropCompile(compiling);
}

// A copy of the program starts from the latest checkpoint held and makes every
// one after it to the song's end, off the audio path.
void startAhead()
{
    aheadWanted = false;
    const KeptPoint* from = nullptr;
    for (const std::unique_ptr<Kept>& k : kept) {
        if (k && k->made) from = &k->point;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    startRunAhead(ahead, watch.songFrames, from);
}

// Whether every buffer written by a point (those finished and those in
// flight) was rendered before a sample.
bool renderedBy(const KeptPoint& point, uint64_t sample)
{
    return (point.clock.finished + point.clock.inFlightCount) * kBufferFrames <= sample;
}

// A new song plays as the old one did up to its first difference (the sample
// first): the checkpoints before it hold for the new song once their tracks
// point into it; the others are let go.
void carryCheckpoints(const Song& old, const Song& now, uint64_t first)
{
    for (std::unique_ptr<Kept>& k : kept) {
        if (!k || !k->made) continue;
        k->made = renderedBy(k->point, first) && carryTracks(k->point.state.tracks, old, now);
        if (k->made) k->point.state.notePatternPool = now.patternPool;
    }
}

// Whether a checkpoint of the old song would hold for the new one, the old
// one's left as it is.
bool holdsFor(const KeptPoint& point, const Song& old, const Song& now, uint64_t first)
{
    if (!renderedBy(point, first)) return false;
    Track carried[kTrackCount];
    std::memcpy(static_cast<void*>(carried), static_cast<const void*>(point.state.tracks), sizeof carried);
    return carryTracks(carried, old, now);
}

// The run goes on from a moment of the song playing: from the latest checkpoint
// before that moment's hand-over, or else from the song's start.
void startAgain(uint64_t momentUs)
{
    const uint32_t handover = handoverTickOf(momentUs);
    const Kept* from = nullptr;
    for (const std::unique_ptr<Kept>& k : kept) {
        if (k && k->made && k->point.clock.tick < handover) from = k.get();
    }
    watch.options.hasFrom = true;
    watch.options.fromUs = momentUs;
    if (from != nullptr) {
        startAgainAt(momentUs, &from->point.state, &from->point.clock);
        nextCheckpoint = from->point.clock.finished + kCheckpointBuffers;
    } else {
        startAgainAt(momentUs, nullptr, nullptr);
        nextCheckpoint = kCheckpointBuffers;
    }
}

}  // namespace

bool watchAvailable()
{
    return true;
}

void watchSetWindow(PlatformWindow* window)
{
    watch.window = window;
}

namespace {

void setTitle(Watch::Title title)
{
    if (watch.window == nullptr || title == watch.title) return;
    watch.title = title;
    platformSetWindowTitle(watch.window,
                           title == Watch::Title::NotCompiled ? "Quorvanthelix (the last save did not compile)"
                           : title == Watch::Title::OnItsWay  ? "Quorvanthelix (the new song is on its way)"
                                                              : kWindowTitle);
}

// A save that did not compile: said on stderr and in the window's title.
void tellNotCompiled(const std::string& error)
{
    std::fprintf(stderr, "quorvanthelix: %s; the last good song plays on\n", error.c_str());
    std::fflush(stderr);
    setTitle(Watch::Title::NotCompiled);
}

}  // namespace

bool compileScore(const std::string& scorePath, std::string& songFile, std::string& error)
{
    Compile c;
    if (!startCompiler(scorePath, c, error)) return false;
    if (compilerEnded(c, true) != CompileEnd::Compiled) {
        dropCompile(c);
        error = scorePath + ": the score does not compile";
        return false;
    }
    songFile = c.songFile;
    return true;
}

namespace {

// The sections' first frames: the score's, or else every eight bars.
void findSections()
{
    watch.sections = {0};
    if (isScoreFile(watch.options.songPath)) {
        for (const std::string& line : scoreLines(watch.options.songPath)) {
            if (line.compare(0, 8, "section ") != 0) continue;
            const std::vector<std::string> words = wordsOf(line);
            unsigned long long bar = 0;
            if (words.size() >= 2 && parseWhole(words[1].substr(0, words[1].find('-')).c_str(), 100000, bar) &&
                bar * kBarFrames > watch.sections.back()) {
                watch.sections.push_back(bar * kBarFrames);
            }
        }
    }
    if (watch.sections.size() == 1) {
        for (uint64_t f = kSectionBars * kBarFrames; f < watch.songFrames; f += kSectionBars * kBarFrames) {
            watch.sections.push_back(f);
        }
    }
}

}  // namespace

void watchBegin(const ProgramOptions& options, uint64_t songFrames)
{
    watch.active = true;
    watch.watching = options.watch;
    watch.options = options;
    watch.songFrames = songFrames;
    findSections();
    if (!watch.watching) return;
    watch.inputs = {options.songPath};
    if (isScoreFile(options.songPath)) {
        const std::string songs = folderOf(songCompiler()) + "/../../songs/";
        watch.inputs.push_back(songs + "voice.txt");
        watch.inputs.push_back(songs + "voice-curves.txt");
    }
    for (const std::string& path : watch.inputs) watch.stamps.push_back(stampOf(path));
    watch.lastPoll = std::chrono::steady_clock::now();
    aheadWanted = true;
    std::atexit(endWorkAtExit);
}

namespace {

// Starts again at a frame of the song playing, said on stderr.
void moveTo(uint64_t frame)
{
    if (frame >= watch.songFrames) frame = watch.songFrames > kBarFrames ? watch.songFrames - kBarFrames : 0;
    const uint64_t us = frameUs(frame);
    const uint64_t ms = (us + 500) / 1000;
    std::fprintf(stderr, "quorvanthelix: playing from %llu.%03llu s (bar %llu)\n",
                 static_cast<unsigned long long>(ms / 1000), static_cast<unsigned long long>(ms % 1000),
                 static_cast<unsigned long long>(frame / kBarFrames));
    std::fflush(stderr);
    startAgain(us);
}

// The section that holds a frame: its first frame and the next section's.
void sectionAround(uint64_t frame, uint64_t& first, uint64_t& next)
{
    first = 0;
    next = watch.songFrames;
    for (uint64_t s : watch.sections) {
        if (s <= frame) {
            first = s;
        } else {
            next = s;
            break;
        }
    }
}

}  // namespace

bool watchKey(uintptr_t key)
{
    if (!watch.active) return false;
    // On the way to a later start nothing is heard yet: a key waits for the sound.
    if (onTheWay()) return true;
    const uint64_t now = momentFrame();
    const uint64_t bar = now / kBarFrames;
    uint64_t first = 0;
    uint64_t next = 0;
    sectionAround(now, first, next);
    if (key == kKeyLeft) {
        moveTo(bar == 0 ? 0 : (bar - 1) * kBarFrames);
        return true;
    }
    if (key == kKeyRight) {
        moveTo((bar + 1) * kBarFrames);
        return true;
    }
    if (key == kKeyPageUp) {
        // Within the first bar of a section: the one before; later: this one's start.
        if (now - first < kBarFrames && first > 0) {
            uint64_t before = 0;
            uint64_t unused = 0;
            sectionAround(first - 1, before, unused);
            moveTo(before);
        } else {
            moveTo(first);
        }
        return true;
    }
    if (key == kKeyPageDown) {
        if (next < watch.songFrames) moveTo(next);
        return true;
    }
    if (key == kKeyL) {
        if (watch.options.hasLoop) {
            watch.options.hasLoop = false;
            std::fprintf(stderr, "quorvanthelix: no longer repeating\n");
        } else {
            watch.options.hasLoop = true;
            watch.options.loopFromFrame = first;
            watch.options.loopToFrame = next;
            std::fprintf(stderr, "quorvanthelix: repeating bars %llu to %llu\n",
                         static_cast<unsigned long long>(first / kBarFrames),
                         static_cast<unsigned long long>((next + kBarFrames - 1) / kBarFrames - 1));
        }
        std::fflush(stderr);
        return true;
    }
    return false;
}

namespace {

// The song with --mute and --solo applied, as main applies them at start.
bool partsOf(const Song& whole, SongData& out, std::string& error)
{
    const TrackNames names = scoreTrackNames(watch.options.songPath);
    TrackSet muted = 0;
    TrackSet solo = kAllTracks;
    if (!watch.options.mute.empty() && !parseTrackSet(watch.options.mute, muted, error, names)) {
        error = "--mute: " + error;
        return false;
    }
    if (!watch.options.solo.empty() && !parseTrackSet(watch.options.solo, solo, error, names)) {
        error = "--solo: " + error;
        return false;
    }
    return silenceTracks(whole, muted | (kAllTracks & ~solo), out, error);
}

}  // namespace

namespace {

// The moment heard now, on the clock the run started from; on the way to a
// later start, the moment it is on its way to.
uint64_t momentPlaying()
{
    return onTheWay() ? watch.options.fromUs : programMomentUs();
}

// The moment a new song of so many frames goes on from: the moment playing,
// or in a song now shorter than that, its last second.
uint64_t momentIn(uint64_t momentUs, uint64_t frames)
{
    const uint64_t endUs = frames * 1000000 / 44100;
    return momentUs < endUs ? momentUs : (endUs > 1000000 ? endUs - 1000000 : 0);
}

// Goes on in a new song at a moment of it, said on stderr. The checkpoints of
// the song playing that hold for it (those before the first sample where the
// new one differs) are carried over; those a copy made of it while the old one
// played on join them, and that copy goes on making the rest for it.
void goOnIn(std::unique_ptr<SongData> song, std::unique_ptr<SongData> parts, const Song& view, uint64_t frames,
            uint64_t first, uint64_t at, RunAhead* copy)
{
    std::fprintf(stderr, "quorvanthelix: %s changed: the new song plays from %llu.%06llu s\n",
                 watch.options.songPath.c_str(), static_cast<unsigned long long>(at / 1000000),
                 static_cast<unsigned long long>(at % 1000000));
    std::fflush(stderr);
    // The old song's tables stay until the tracks point into the new one's.
    std::unique_ptr<SongData> oldSong = std::move(watch.song);
    std::unique_ptr<SongData> oldParts = std::move(watch.parts);
    watch.song = std::move(song);
    watch.parts = std::move(parts);
    const Song old = currentSong();
    watch.view = view;
    endAhead();
    carryCheckpoints(old, watch.view, first);
    if (copy != nullptr) {
        ahead = *copy;
        *copy = RunAhead{};
        takeAhead();
        if (ahead.child == 0 && ahead.region != nullptr) releaseRunAhead(ahead);
    }
    selectSong(&watch.view);
    // The copy's checkpoints were made with the new song's curve table (the
    // old one again where the curves are the same; a start from the song's
    // beginning builds it anyway).
    if (copy != nullptr) buildCurveTable();
    watch.songFrames = frames;
    findSections();
    // A save that did not compile after the one now heard is still told of.
    if (copy == nullptr || watch.title == Watch::Title::OnItsWay) setTitle(Watch::Title::Plain);
    startAgain(at);
    aheadWanted = ahead.child == 0 && ahead.region == nullptr;
}

// Whether the way to a moment of a new song (first differing from the song
// playing at that sample), from the latest checkpoint of the song playing that
// holds for it, is long.
bool wayIsLong(const Song& view, uint64_t first, uint64_t at)
{
    const Song old = currentSong();
    const uint32_t handover = handoverTickOf(at);
    uint64_t fromFrame = 0;
    for (const std::unique_ptr<Kept>& k : kept) {
        if (k && k->made && k->point.clock.tick < handover && holdsFor(k->point, old, view, first)) {
            fromFrame = k->point.clock.finished * kBufferFrames;
        }
    }
    const uint64_t atFrame = at * 44100 / 1000000;
    return atFrame > fromFrame + kLongWayFrames;
}

// A new song on its way while the old one plays on: a copy starts on it from
// the latest checkpoint of the song playing that holds for it (or from its
// start). False, with the songs left to the caller, when no copy could be made.
bool beginPending(std::unique_ptr<SongData>& song, std::unique_ptr<SongData>& parts, const Song& view, uint64_t frames,
                  uint64_t first)
{
    // The copy of the song playing gives its processor to the new song's; what
    // it has made is kept.
    endAhead();
    const Song old = currentSong();
    std::unique_ptr<Pending> p = std::make_unique<Pending>();
    p->view = view;
    p->frames = frames;
    p->firstDifferent = first;
    const KeptPoint* latest = nullptr;
    for (const std::unique_ptr<Kept>& k : kept) {
        if (k && k->made && holdsFor(k->point, old, view, p->firstDifferent)) {
            latest = &k->point;
            p->held.push_back({k->point.clock.tick, k->point.clock.finished});
        }
    }
    std::unique_ptr<KeptPoint> from;
    if (latest != nullptr) {
        from = std::make_unique<KeptPoint>();
        std::memcpy(static_cast<void*>(from.get()), static_cast<const void*>(latest), sizeof *from);
        carryTracks(from->state.tracks, old, view);
        from->state.notePatternPool = view.patternPool;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (!startRunAhead(p->copy, frames, from.get(), &p->view)) return false;
    aheadWanted = false;
    p->song = std::move(song);
    p->parts = std::move(parts);
    const uint64_t ms = (p->firstDifferent * 1000 + 22050) / 44100;
    std::fprintf(stderr,
                 "quorvanthelix: %s changed from %llu.%03llu s on: the old song plays on while the new one is "
                 "run to the moment\n",
                 watch.options.songPath.c_str(), static_cast<unsigned long long>(ms / 1000),
                 static_cast<unsigned long long>(ms % 1000));
    std::fflush(stderr);
    pending = std::move(p);
    setTitle(Watch::Title::OnItsWay);
    return true;
}

// A newer save replaces a song on its way: its copy is ended.
void dropPending()
{
    if (!pending) return;
    releaseRunAhead(pending->copy);
    pending.reset();
}

// Whether the way to a moment of the song on its way is as short as it will
// get: the copy has made the last checkpoint before the moment (or one of the
// old song's that holds is the last before it).
bool pendingReady(const Pending& p, uint64_t at)
{
    const uint32_t handover = handoverTickOf(at);
    uint64_t best = 0;  // the buffers finished by the latest checkpoint before the moment
    for (const std::pair<uint32_t, uint64_t>& h : p.held) {
        if (h.first < handover && h.second > best) best = h.second;
    }
    for (size_t i = p.copy.next; i < p.copy.count; ++i) {
        const KeptPoint* made = madeCheckpoint(p.copy, i);
        if (made == nullptr) return at * 44100 / 1000000 < (best + kCheckpointBuffers) * kBufferFrames;
        // One past the moment: no later one before it will come.
        if (made->clock.tick >= handover) return true;
        best = made->clock.finished;
    }
    return true;
}

// The song on its way takes over once its way is short, or at once when the
// old song is about to end (which would end the program) or the copy has ended
// (lookForEnd: it died, or made them all). Not on the way to a moment of the
// old song (a key, a stretch's start): it waits for the sound.
void lookAtPending(bool lookForEnd)
{
    if (!pending || onTheWay()) return;
    const uint64_t nowUs = programMomentUs();
    const uint64_t at = momentIn(nowUs, pending->frames);
    const bool oldEnding = !watch.options.hasLoop && nowUs + kOldEndMarginUs >= frameUs(watch.songFrames);
    if (!oldEnding && !pendingReady(*pending, at) && !(lookForEnd && runAheadEnded(pending->copy))) return;
    std::unique_ptr<Pending> p = std::move(pending);
    goOnIn(std::move(p->song), std::move(p->parts), p->view, p->frames, p->firstDifferent, at, &p->copy);
}

// A song file that has changed (the watched one, or one the compiler wrote):
// read, and played from the moment heard now, at once when the way there is
// short, else once a copy has run it close to the moment playing then; one
// that cannot be read leaves the last good song playing (or on its way).
void takeNewSong(const std::string& songFile)
{
    const uint64_t momentUs = momentPlaying();
    std::string error;
    std::unique_ptr<SongData> song = std::make_unique<SongData>();
    if (!readSongFile(songFile, *song, error)) {
        tellNotCompiled(error);
        return;
    }
    std::unique_ptr<SongData> parts;
    if (!watch.options.mute.empty() || !watch.options.solo.empty()) {
        parts = std::make_unique<SongData>();
        if (!partsOf(song->view(), *parts, error)) {
            tellNotCompiled(error);
            return;
        }
    }
    dropPending();
    const Song view = parts ? parts->view() : song->view();
    const uint64_t frames = songFrames(view, kBufferFrames);
    const uint64_t at = momentIn(momentUs, frames);
    const uint64_t first = firstDifferentSample(currentSong(), view);
    if (wayIsLong(view, first, at) && beginPending(song, parts, view, frames, first)) return;
    goOnIn(std::move(song), std::move(parts), view, frames, first, at, nullptr);
}

// The compiler, once it has ended: its song is taken, or its failure told; a
// score saved again meanwhile is compiled afresh instead, its newest text.
void lookAtCompile()
{
    if (compiling.child == 0) return;
    const CompileEnd end = compilerEnded(compiling, false);
    if (end == CompileEnd::Running) return;
    std::string error;
    if (compiling.savedAgain) {
        dropCompile(compiling);
        if (!startCompiler(watch.options.songPath, compiling, error)) tellNotCompiled(error);
        return;
    }
    if (end == CompileEnd::Failed) {
        dropCompile(compiling);
        tellNotCompiled(watch.options.songPath + ": the score does not compile");
        return;
    }
    const std::string songFile = compiling.songFile;
    takeNewSong(songFile);
    dropCompile(compiling);
}

}  // namespace

void watchPoll(bool idle)
{
    if (!watch.active) return;
    if (idle) keepCheckpoint();
    takeAhead();
    // Once the way of a start or a load is over, the rest of the song's
    // checkpoints are made by a copy running ahead.
    if (aheadWanted && !onTheWay()) startAhead();
    // The end of a repeated stretch (or of the song, while repeating) goes back to its start.
    if (watch.options.hasLoop) {
        const uint64_t now = momentFrame();
        const uint64_t end = watch.options.loopToFrame < watch.songFrames ? watch.options.loopToFrame
                                                                          : watch.songFrames;
        if (now >= end) {
            moveTo(watch.options.loopFromFrame);
            return;
        }
    }
    if (!watch.watching) return;
    lookAtCompile();
    lookAtPending(false);
    // Real time: on the way to a moment the virtual clock runs far ahead of it.
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (now - watch.lastPoll < std::chrono::milliseconds(kPollPeriodMs)) return;
    watch.lastPoll = now;
    // A copy that ended before making them all leaves the rest to the ways.
    if (ahead.child != 0 && runAheadEnded(ahead)) endAhead();
    lookAtPending(true);
    bool changed = false;
    for (size_t i = 0; i < watch.inputs.size(); ++i) {
        const Stamp s = stampOf(watch.inputs[i]);
        if (s != watch.stamps[i]) {
            watch.stamps[i] = s;
            changed = true;
        }
    }
    if (!changed) return;
    if (!isScoreFile(watch.options.songPath)) {
        takeNewSong(watch.options.songPath);
        return;
    }
    // The compiler runs beside the main loop, which goes on playing and
    // drawing; a save while it works is compiled once it is done.
    if (compiling.child != 0) {
        compiling.savedAgain = true;
        return;
    }
    std::string error;
    if (!startCompiler(watch.options.songPath, compiling, error)) tellNotCompiled(error);
}

#else

bool watchAvailable()
{
    return false;
}

void watchSetWindow(PlatformWindow*)
{
}

bool compileScore(const std::string& scorePath, std::string&, std::string& error)
{
    error = scorePath + ": scores are compiled by tools/song/songc, which this system does not run";
    return false;
}

void watchBegin(const ProgramOptions&, uint64_t)
{
}

void watchPoll(bool)
{
}

bool watchKey(uintptr_t)
{
    return false;
}

#endif
