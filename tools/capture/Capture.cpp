// The capture: the span cut into stretches of whole groups of pictures, each
// captured by a process of its own (Segment.cpp) from its moment on, side by
// side; their videos joined without encoding them again, their sound written
// as one file, their stills put in place, and the outputs made whole only once
// every stretch has succeeded.
#include "tools/capture/Capture.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "cmdline/CommandLine.h"
#include "platform/virtual/VirtualPlatform.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "shell/FrameClock.h"
#include "state/PrintableName.h"
#include "state/SoundBuffer.h"
#include "tools/capture/CaptureSpan.h"
#include "tools/capture/Encoder.h"
#include "tools/capture/Progress.h"
#include "tools/capture/Segment.h"
#include "tools/capture/SegmentVideo.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Temporaries.h"
#include "tools/output/Wav.h"

namespace {

constexpr const char* kEncoder = "ffmpeg";
constexpr const char* kProgram = "quorvanthelix-capture";
// The descriptor the muxer reads the sound from.
constexpr int kMuxSoundFd = 3;

std::string ownProgram()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "/proc/self/exe";
    }
    path[n] = '\0';
    return path;
}

unsigned processorsAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// MemAvailable from /proc/meminfo, in bytes; 0 when unknown.
uint64_t memoryAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    return 0;
}

// A `file` line of the join's list: the name alone (the list lies in the same
// folder), quoted, with each quote closed, escaped and opened again.
std::string listEntry(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string quoted = "file '";
    for (char c : name) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'\n";
}

class Capture {
public:
    explicit Capture(const CaptureOptions& options) : o_(options) {}

    ~Capture()
    {
        // Each stretch removes its own files when asked to stop. One that has
        // just handed its files over no longer counts them as its own, and its
        // records of them may still wait in its pipe: they are read to the
        // pipe's end, so that those files are removed with ours.
        for (auto& worker : workers_) {
            if (worker.process != nullptr && !worker.done) {
                worker.process->terminate();
            }
        }
        for (auto& worker : workers_) {
            if (worker.process != nullptr) {
                if (!worker.done) {
                    takeLastRecords(worker);
                }
                worker.process->stop();
            }
        }
        audio_.stop();
        removeAllTemporaries();
    }

    bool run(std::string& error)
    {
        const CaptureSpan span = captureSpan(o_.fromUs, o_.hasTo, o_.toUs);
        if (span.endFrame <= span.firstFrame) {
            error = "no frame falls between --from and --to (frames are 28.3125 ms apart)";
            return false;
        }
        // The length of the piece is known before it runs: a span past its
        // end is refused before any work, as the program refuses it.
        const uint64_t songLength = songFrames(currentSong(), kBufferFrames);
        const uint64_t whole = framesOfWholeRun(songLength / kBufferFrames);
        if (span.firstFrame >= whole) {
            error = "--from: the piece ends at " + secondsText(songLength);
            return false;
        }
        first_ = span.firstFrame;
        end_ = std::min(span.endFrame, whole);
        soundToEnd_ = !o_.hasTo || span.endFrame > whole;
        drawsFrames_ = !o_.videoPath.empty() || !o_.stillsDir.empty();
        if (!prepareOutputs(error)) {
            return false;
        }
        if (drawsFrames_) {
            plan();
        }
        if (haveWav_) {
            // The sound comes from a process of its own that draws nothing, done
            // long before the pictures, and is encoded while they are drawn.
            Worker w;
            w.first = first_;
            w.end = end_;
            w.sound = true;
            workers_.push_back(std::move(w));
        }
        Progress progress(drawsFrames_ ? end_ - first_ : 0);
        const bool captured = startWorkers(error) && collect(progress, error);
        progress.finish();
        return captured && finishOutputs(error);
    }

private:
    struct Worker {
        uint64_t first;
        uint64_t end;
        bool sound = false;  // the sound of the whole span, and no picture
        std::unique_ptr<EncoderProcess> process;
        std::string received;  // records not yet whole
        uint64_t kept = 0;
        bool done = false;
        bool ended = false;  // its closing record has come
        std::vector<std::string> groups;
        std::string soundFile;
        std::vector<std::pair<std::string, std::string>> stills;
        std::string stillTemporary;
    };

    bool prepareOutputs(std::string& error)
    {
        if (!o_.videoPath.empty() && !videoOut_.open(o_.videoPath, error)) {
            return false;
        }
        if (!o_.wavPath.empty() || !o_.videoPath.empty()) {
            // The sound goes to its own file when asked for, else to a scratch
            // file beside the video for the muxer. Its header is rewritten at the
            // end, so a stream gets it only then.
            const bool opened = o_.wavPath.empty() ? wav_.openScratch(videoOut_, error)
                                                   : wav_.open(o_.wavPath, OutputFile::Streams::Collected, error);
            uint8_t header[kWavHeaderBytes];
            writeWavHeader(header, 0);
            if (!opened || !wav_.write(header, sizeof header, error)) {
                return false;
            }
            haveWav_ = true;
        }
        if (!o_.stillsDir.empty()) {
            struct stat st;
            if (stat(o_.stillsDir.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    error = "--stills: " + printableName(o_.stillsDir) + " is not a folder";
                    return false;
                }
                removeStaleTemporariesIn(o_.stillsDir);
            } else if (mkdir(o_.stillsDir.c_str(), 0777) == 0) {
                rememberFolder(o_.stillsDir);
            } else {
                error = "cannot make the folder " + printableName(o_.stillsDir) + ": " + std::strerror(errno);
                return false;
            }
        }
        // The stretches' files go beside the video, else beside the sound, else
        // in the stills' folder.
        beside_ = !o_.videoPath.empty() ? videoOut_.besidePath()
                  : !o_.wavPath.empty() ? wav_.target().besidePath()
                                        : o_.stillsDir + "/";
        removeStaleTemporaries(segmentPartsBase(beside_));
        if (!o_.videoPath.empty()) {
            // The muxer writes by name: a hidden temporary, which a later run
            // removes if this one is killed outright.
            if (!createTemporary(videoOut_.besidePath(), ".mp4", muxTemp_, error)) {
                return false;
            }
        }
        return true;
    }

    // Bytes one stretch may take at the capture's size: the drawing process
    // (the picture, its depth, the read-back buffers and the writer's frames),
    // its encoder with its frames in flight (about 850 MB at 3840x2160), and for
    // a moment the encoder of the group before as it finishes. Fifteen at
    // 3840x2160 held 17.9 GB together at most, at 1920x1080 6.2 GB.
    uint64_t memoryPerJob() const
    {
        const uint64_t pixels = static_cast<uint64_t>(o_.width) * o_.height;
        return 200ull * 1000 * 1000 + pixels * 130;
    }

    unsigned jobs() const
    {
        unsigned n = o_.jobs != 0 ? o_.jobs : processorsAllowed();
        const uint64_t groups = (end_ - first_ + kGroupFrames - 1) / kGroupFrames;
        if (!drawsFrames_) {
            // The sound alone: every stretch would run idle to its moment anyway.
            n = 1;
        }
        n = static_cast<unsigned>(std::min<uint64_t>(n, groups));
        // Fewer processes rather than more memory than there is.
        const uint64_t available = memoryAvailable();
        if (available > 0) {
            const uint64_t fit = available / 4 * 3 / memoryPerJob();
            n = static_cast<unsigned>(std::min<uint64_t>(n, std::max<uint64_t>(fit, 1)));
        }
        return n == 0 ? 1 : n;
    }

    // With few processes, the span in three times as many stretches, taken in
    // turn as processes finish: a stretch that draws slower than planned then
    // holds up the end less, for the cost of reaching a few more moments.
    void plan()
    {
        concurrent_ = jobs();
        const unsigned stretches = concurrent_ <= 4 ? concurrent_ * 3 : concurrent_;
        const std::vector<uint64_t> starts = planStretches(first_, end_, stretches, o_.width, o_.height);
        for (size_t i = 0; i < starts.size(); ++i) {
            Worker w;
            w.first = starts[i];
            w.end = i + 1 < starts.size() ? starts[i + 1] : end_;
            workers_.push_back(std::move(w));
        }
    }

    bool startWorkers(std::string& error)
    {
        // The driver rasterises on threads of its own, one per processor unless
        // told: beside other processes that only costs time in handing work over
        // (a third of a drawing process's time at 1920x1080 with fifteen), so each
        // process gets its share of the processors. The pictures are the same
        // however many threads draw them.
        if (drawsFrames_ && std::getenv("LP_NUM_THREADS") == nullptr) {
            const size_t share = processorsAllowed() / concurrent_;
            setenv("LP_NUM_THREADS", std::to_string(share > 1 ? share - 1 : 0).c_str(), 1);
        }
        unsigned drawing = 0;
        for (size_t i = 0; i < workers_.size(); ++i) {
            if (workers_[i].sound || drawing < concurrent_) {
                drawing += workers_[i].sound ? 0 : 1;
                if (!startWorker(workers_[i], error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The next stretch not yet begun, once one has ended.
    bool startNext(std::string& error)
    {
        for (Worker& w : workers_) {
            if (w.process == nullptr) {
                return startWorker(w, error);
            }
        }
        return true;
    }

    bool startWorker(Worker& w, std::string& error)
    {
        static const std::string self = ownProgram();
        std::string flags;
        flags += w.sound ? "s" : !o_.videoPath.empty() ? "v" : "";
        flags += w.sound && soundToEnd_ ? "e" : "";
        std::vector<std::string> arguments = {
            "--size",
            std::to_string(o_.width) + "x" + std::to_string(o_.height),
            "--segment",
            std::to_string(w.first) + "," + std::to_string(w.end) + "," + (flags.empty() ? "-" : flags) + "," + beside_,
        };
        if (!o_.stillsDir.empty() && !w.sound) {
            arguments.insert(arguments.end(), {"--stills", o_.stillsDir, "--every", std::to_string(o_.every)});
        }
        w.process = std::make_unique<EncoderProcess>();
        w.process->cleansUpAfterItself();
        return w.process->start(self, arguments, false, error, {-1, -1}, true);
    }

    // Reads every stretch's records until each has ended; false (error set) as
    // soon as one fails.
    bool collect(Progress& progress, std::string& error)
    {
        size_t running = workers_.size();
        while (running > 0) {
            std::vector<pollfd> fds;
            std::vector<size_t> which;
            for (size_t i = 0; i < workers_.size(); ++i) {
                if (workers_[i].process != nullptr && !workers_[i].done) {
                    fds.push_back({workers_[i].process->output(), POLLIN, 0});
                    which.push_back(i);
                }
            }
            if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) {
                error = std::string("cannot wait for the capture's processes: ") + std::strerror(errno);
                return false;
            }
            for (size_t j = 0; j < fds.size(); ++j) {
                if (fds[j].revents == 0) {
                    continue;
                }
                Worker& w = workers_[which[j]];
                char chunk[4096];
                const ssize_t n = read(fds[j].fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n > 0) {
                    w.received.append(chunk, static_cast<size_t>(n));
                    takeRecords(w);
                    continue;
                }
                // Its output has ended: so has it.
                w.done = true;
                --running;
                std::string failure;
                if (!w.process->finish(failure)) {
                    error = w.process->lastMessage();
                    const std::string prefix = std::string(kProgram) + ": ";
                    if (error.compare(0, prefix.size(), prefix) == 0) {
                        error.erase(0, prefix.size());
                    }
                    if (error.empty()) {
                        error = "a capture process failed (" + failure + ")";
                    }
                    return false;
                }
                if (!w.ended || w.kept != (w.sound ? 0 : w.end - w.first)) {
                    error = "a capture process ended without its frames";
                    return false;
                }
                if (w.sound ? !startSoundEncoder(w, error) : !startNext(error)) {
                    return false;
                }
            }
            uint64_t done = 0;
            for (const Worker& w : workers_) {
                done += w.kept;
            }
            progress.update(done);
        }
        return true;
    }

    void takeRecords(Worker& w)
    {
        size_t at = 0;
        for (;;) {
            const size_t zero = w.received.find('\0', at);
            if (zero == std::string::npos) {
                break;
            }
            const char kind = w.received[at];
            std::string text = w.received.substr(at + 1, zero - at - 1);
            at = zero + 1;
            // The files are ours from here on: removed with ours if we stop.
            if (kind == 'p') {
                w.kept = std::strtoull(text.c_str(), nullptr, 10);
            } else if (kind == 'g') {
                rememberTemporary(text);
                w.groups.push_back(std::move(text));
            } else if (kind == 's') {
                rememberTemporary(text);
                w.soundFile = std::move(text);
            } else if (kind == 't') {
                rememberTemporary(text);
                w.stillTemporary = std::move(text);
            } else if (kind == 'f') {
                w.stills.emplace_back(std::move(w.stillTemporary), std::move(text));
            } else if (kind == 'e') {
                w.kept = std::strtoull(text.c_str(), nullptr, 10);
                w.ended = true;
            }
        }
        w.received.erase(0, at);
    }

    // What a stopping stretch has still written, up to the end of its output
    // (a few seconds at most: it ends once it has removed its own files).
    void takeLastRecords(Worker& w)
    {
        const int fd = w.process->output();
        for (int waited = 0; fd >= 0 && waited < 40;) {
            pollfd ready = {fd, POLLIN, 0};
            const int got = poll(&ready, 1, 100);
            if (got < 0 && errno != EINTR) {
                return;
            }
            if (got <= 0) {
                ++waited;
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            w.received.append(chunk, static_cast<size_t>(n));
            takeRecords(w);
        }
    }

    bool appendSound(const std::string& part, std::string& error)
    {
        std::ifstream in(part, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const size_t n = static_cast<size_t>(in.gcount());
            if (n > 0 && !wav_.write(chunk.data(), n, error)) {
                return false;
            }
            samplesKept_ += n / 4;
        }
        if (!in.eof()) {
            error = "cannot read back the captured sound: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }

    // The sound, whole: into the WAV, and for a video into AAC, while the
    // pictures are still being drawn.
    bool startSoundEncoder(const Worker& w, std::string& error)
    {
        if (!appendSound(w.soundFile, error)) {
            return false;
        }
        removeTemporary(w.soundFile);
        uint8_t header[kWavHeaderBytes];
        writeWavHeader(header, samplesKept_);
        if (!wav_.writeAt(0, header, sizeof header, error)) {
            return false;
        }
        if (o_.videoPath.empty() || samplesKept_ == 0) {
            return true;
        }
        if (!createTemporary(segmentPartsBase(beside_), ".m4a", audioTemp_, error)) {
            return false;
        }
        // clang-format off
        const std::vector<std::string> arguments = {
            "-hide_banner",
            "-nostats",
            "-loglevel",
            "error",
            "-nostdin",
            "-f",
            "wav",
            "-i",
            "file:/dev/fd/" + std::to_string(kMuxSoundFd),
            "-c:a",
            "aac",
            "-b:a",
            "192k",
            "-f",
            "mp4",
            "-y",
            "file:" + audioTemp_,
        };
        // clang-format on
        const EncoderProcess::Input sound = {wav_.descriptor(), kMuxSoundFd};
        return audio_.start(kEncoder, arguments, false, error, sound);
    }

    bool finishOutputs(std::string& error)
    {
        if (!audioTemp_.empty() && !audio_.finish(error)) {
            return false;
        }
        if (!o_.videoPath.empty() && !joinVideo(error)) {
            return false;
        }
        if (haveWav_ && !wav_.commit(error)) {
            return false;
        }
        for (const Worker& w : workers_) {
            for (const auto& still : w.stills) {
                if (!commitTemporary(still.first, still.second, error)) {
                    return false;
                }
            }
        }
        keepFolders();
        return true;
    }

    // The groups' files in order, joined as they are, with the sound encoded once.
    bool joinVideo(std::string& error)
    {
        std::string list;
        if (!createTemporary(segmentPartsBase(beside_), ".txt", list, error)) {
            return false;
        }
        std::string text = "ffconcat version 1.0\n";
        for (const Worker& w : workers_) {
            for (const std::string& g : w.groups) {
                text += listEntry(g);
            }
        }
        {
            std::ofstream out(list, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush()) {
                error = "cannot write the list of the video's parts beside " + videoOut_.asked();
                return false;
            }
        }
        // clang-format off
        std::vector<std::string> arguments = {
            "-hide_banner", "-nostats", "-loglevel", "error", "-nostdin",     "-f",
            "concat",       "-safe",    "0",         "-i",    "file:" + list,
        };
        // clang-format on
        if (!audioTemp_.empty()) {
            arguments.insert(arguments.end(), {"-i", "file:" + audioTemp_});
        }
        arguments.insert(arguments.end(), {"-map", "0:v:0"});
        if (!audioTemp_.empty()) {
            arguments.insert(arguments.end(), {"-map", "1:a:0"});
        }
        arguments.insert(arguments.end(),
                         {"-c", "copy", "-movflags", "+faststart", "-f", "mp4", "-y", "file:" + muxTemp_});
        EncoderProcess mux;
        if (!mux.start(kEncoder, arguments, false, error) || !mux.finish(error)) {
            return false;
        }
        removeTemporary(list);
        if (!audioTemp_.empty()) {
            removeTemporary(audioTemp_);
        }
        for (const Worker& w : workers_) {
            for (const std::string& g : w.groups) {
                removeTemporary(g);
            }
        }
        return videoOut_.deliver(muxTemp_, error);
    }

    const CaptureOptions& o_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    bool soundToEnd_ = false;
    bool drawsFrames_ = false;

    OutputTarget videoOut_;
    OutputFile wav_;
    bool haveWav_ = false;
    std::string beside_;
    std::string muxTemp_;
    std::string audioTemp_;
    EncoderProcess audio_;
    std::vector<Worker> workers_;
    unsigned concurrent_ = 1;  // stretches drawn at once
    uint64_t samplesKept_ = 0;
};

}  // namespace

std::vector<uint64_t> planStretches(uint64_t first, uint64_t end, unsigned jobs, uint32_t width, uint32_t height)
{
    const uint64_t frames = end > first ? end - first : 0;
    const uint64_t groups = (frames + kGroupFrames - 1) / kGroupFrames;
    const double pixels = static_cast<double>(width) * height;
    // Milliseconds for one process, its encoder included: a kept frame, and an
    // idle one on the way to a stretch's moment.
    const double keptCost = 6.0 + 14.0 * pixels / 1e6;
    const double idleCost = 0.7;
    const auto groupFrames = [&](uint64_t g) {
        return static_cast<double>(std::min<uint64_t>(kGroupFrames, frames - g * kGroupFrames));
    };
    // The fewest stretches whose longest costs at most `limit`, packed from the start.
    const auto cut = [&](double limit, std::vector<uint64_t>* starts) {
        uint64_t g = 0;
        unsigned used = 0;
        while (g < groups) {
            const uint64_t start = first + g * kGroupFrames;
            double cost = idleCost * static_cast<double>(start) + keptCost * groupFrames(g);
            if (starts != nullptr) {
                starts->push_back(start);
            }
            ++g;
            while (g < groups && cost + keptCost * groupFrames(g) <= limit) {
                cost += keptCost * groupFrames(g);
                ++g;
            }
            ++used;
        }
        return used;
    };
    double low = 0.0;
    double high = idleCost * static_cast<double>(end) + keptCost * static_cast<double>(frames);
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (cut(mid, nullptr) <= std::max(jobs, 1u) ? high : low) = mid;
    }
    std::vector<uint64_t> starts;
    cut(high, &starts);
    return starts;
}

uint64_t framesOfWholeRun(uint64_t buffers)
{
    // The first tick at which the last buffer has finished.
    const uint64_t den = virtualclock::kSampleRate;
    const uint64_t end = (buffers * kBufferFrames * 1000 + den - 1) / den;
    uint64_t frames = 0;
    while (static_cast<uint64_t>(dueTick(static_cast<double>(frames) * kFramePeriodMs)) + 1 < end) {
        ++frames;
    }
    return frames;
}

bool runCapture(const CaptureOptions& options, std::string& error)
{
    Capture capture(options);
    return capture.run(error);
}
