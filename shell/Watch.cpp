// The watch mode: the song's files are looked at from the main loop; a change
// that compiles starts the program again, in the same process and window
// place, on the new song from the moment playing now (as --from does).
#include "shell/Watch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/Platform.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "shell/Program.h"
#include "state/SoundBuffer.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#define QVX_WATCH_AVAILABLE 1
#endif

#ifndef QVX_SOURCE_DIR
#define QVX_SOURCE_DIR "."
#endif

namespace {

constexpr uint32_t kPollPeriodMs = 100;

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

}  // namespace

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
    ProgramOptions options;
    std::vector<std::string> inputs;
    std::vector<Stamp> stamps;
    uint32_t lastPoll = 0;
};
Watch watch;

// Runs the compiler without a shell, so that no file name is ever read as a command.
bool runCompiler(const std::string& scorePath, const std::string& out)
{
    const std::string compiler = songCompiler();
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        execl("/usr/bin/python3", "python3", compiler.c_str(), "--score", scorePath.c_str(), "--song-file",
              out.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "quorvanthelix: cannot run the song compiler %s\n", compiler.c_str());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void restartAt(uint64_t momentUs)
{
    std::vector<std::string> words = {"quorvanthelix", "--song", watch.options.songPath, "--watch"};
    char moment[64];
    std::snprintf(moment, sizeof moment, "%llu.%06llu", static_cast<unsigned long long>(momentUs / 1000000),
                  static_cast<unsigned long long>(momentUs % 1000000));
    words.push_back("--from");
    words.push_back(moment);
    if (watch.options.width != 0) {
        words.push_back("--size");
        words.push_back(std::to_string(watch.options.width) + "x" + std::to_string(watch.options.height));
    }
    if (watch.options.fullscreen) words.push_back("--fullscreen");
    std::fprintf(stderr, "quorvanthelix: %s changed: the new song plays from %s s\n", watch.options.songPath.c_str(),
                 moment);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The window, the display connection and the sound device go with this
    // image: nothing of them may live on in the next one.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "quorvanthelix: cannot start again on the new song\n");
    platformExitProcess(1);
}

}  // namespace

bool compileScore(const std::string& scorePath, std::string& songFile, std::string& error)
{
    char name[] = "/tmp/quorvanthelix-song-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        error = "cannot make a temporary song file";
        return false;
    }
    close(fd);
    if (!runCompiler(scorePath, name)) {
        unlink(name);
        error = scorePath + ": the score does not compile";
        return false;
    }
    songFile = name;
    return true;
}

void watchBegin(const ProgramOptions& options)
{
    watch.active = true;
    watch.options = options;
    watch.inputs = {options.songPath};
    if (isScoreFile(options.songPath)) {
        const std::string songs = folderOf(songCompiler()) + "/../../songs/";
        watch.inputs.push_back(songs + "voice.txt");
        watch.inputs.push_back(songs + "voice-curves.txt");
    }
    for (const std::string& path : watch.inputs) watch.stamps.push_back(stampOf(path));
    watch.lastPoll = platformTickCount();
}

void watchPoll()
{
    if (!watch.active) return;
    const uint32_t now = platformTickCount();
    if (now - watch.lastPoll < kPollPeriodMs) return;
    watch.lastPoll = now;
    bool changed = false;
    for (size_t i = 0; i < watch.inputs.size(); ++i) {
        const Stamp s = stampOf(watch.inputs[i]);
        if (s != watch.stamps[i]) {
            watch.stamps[i] = s;
            changed = true;
        }
    }
    if (!changed) return;
    // The moment heard now, on the clock the run started from.
    const uint64_t momentUs = programMomentUs();
    std::string songFile = watch.options.songPath;
    std::string error;
    if (isScoreFile(watch.options.songPath) && !compileScore(watch.options.songPath, songFile, error)) {
        std::fprintf(stderr, "quorvanthelix: %s; the last good song plays on\n", error.c_str());
        std::fflush(stderr);
        return;
    }
    SongData song;
    if (!readSongFile(songFile, song, error)) {
        std::fprintf(stderr, "quorvanthelix: %s; the last good song plays on\n", error.c_str());
        std::fflush(stderr);
        if (songFile != watch.options.songPath) unlink(songFile.c_str());
        return;
    }
    if (songFile != watch.options.songPath) unlink(songFile.c_str());
    const Song view = song.view();
    const uint64_t endUs = songFrames(view, kBufferFrames) * 1000000 / 44100;
    // A song now shorter than the moment goes on from its last second.
    restartAt(momentUs < endUs ? momentUs : (endUs > 1000000 ? endUs - 1000000 : 0));
}

#else

bool compileScore(const std::string& scorePath, std::string&, std::string& error)
{
    error = scorePath + ": scores are compiled by tools/song/songc, which this system does not run";
    return false;
}

void watchBegin(const ProgramOptions&) {}

void watchPoll() {}

#endif
