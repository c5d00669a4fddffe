// The capture run: the program starts and loops exactly as it does on screen,
// over the virtual-clock backend; each swapped frame is read back and each
// queued buffer is taken as it is written, and the outputs are made whole only
// once everything has succeeded.
#include "tools/capture/Capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/offscreen/OffscreenGl.h"
#include "platform/virtual/VirtualPlatform.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "shell/FrameClock.h"
#include "state/PrintableName.h"
#include "shell/Program.h"
#include "state/SoundBuffer.h"
#include "tools/capture/CaptureSpan.h"
#include "tools/capture/Encoder.h"
#include "tools/capture/FrameWriter.h"
#include "tools/output/Png.h"
#include "tools/capture/Progress.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Temporaries.h"
#include "tools/output/Wav.h"
#include "visuals/Gl.h"

namespace {

constexpr const char* kEncoder = "ffmpeg";
// The descriptor the muxer reads the sound from.
constexpr int kMuxSoundFd = 3;

// Thrown from the frame and sound hooks to end the run early.
struct SpanComplete {};
struct OutputFailed {};

std::string frameName(uint64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

std::string rateText()
{
    // 1000 / 28.3125 frames per second, exactly.
    return std::to_string(kFramePeriodDenominatorMs * 1000) + "/" + std::to_string(kFramePeriodNumeratorMs);
}

class CaptureRun {
public:
    explicit CaptureRun(const CaptureOptions& options)
        : o_(options), span_(captureSpan(options.fromUs, options.hasTo, options.toUs)), progress_(expectedFrames())
    {
    }

    ~CaptureRun()
    {
        // The writer may be blocked on the encoder's pipe: ending the encoder frees it.
        video_.terminate();
        writer_.reset();
        video_.stop();
        removeAllTemporaries();
    }

    bool run(std::string& error)
    {
        if (span_.endFrame <= span_.firstFrame) {
            error = "no frame falls between --from and --to (frames are 28.3125 ms apart)";
            return false;
        }
        // The length of the piece is known before it runs: a span past its
        // end is refused before any work, as the program refuses it.
        const uint64_t songLength = songFrames(currentSong(), kBufferFrames);
        if (span_.firstFrame >= framesOfWholeRun(songLength / kBufferFrames)) {
            error = "--from: the piece ends at " + std::to_string(songLength / 44100) + " s";
            return false;
        }
        if (!prepareOutputs(error)) {
            return false;
        }
        if (!drive(error)) {
            progress_.finish();
            return false;
        }
        progress_.finish();
        if (framesDrawn_ <= span_.firstFrame) {
            error = "nothing to capture: the piece ends before --from";
            return false;
        }
        return finishOutputs(error);
    }

private:
    uint64_t expectedFrames() const
    {
        const uint64_t buffers = songFrames(currentSong(), kBufferFrames) / kBufferFrames;
        const uint64_t whole = framesOfWholeRun(buffers);
        return o_.hasTo && span_.endFrame < whole ? span_.endFrame : whole;
    }

    bool prepareOutputs(std::string& error)
    {
        if (!o_.videoPath.empty() && !videoOut_.open(o_.videoPath, error)) {
            return false;
        }
        // The sound goes to its own file when asked for, else to a scratch file
        // beside the video for the muxer. Its header is rewritten at the end, so a
        // stream gets it only then.
        if (!o_.wavPath.empty() || !o_.videoPath.empty()) {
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
        if (!o_.videoPath.empty()) {
            // The encoder writes by name: hidden temporaries, which a later run
            // removes if this one is killed outright.
            if (!createTemporary(videoOut_.besidePath(), ".video.mp4", videoTemp_, error) ||
                !createTemporary(videoOut_.besidePath(), ".mp4", muxTemp_, error)) {
                return false;
            }
            const std::string size = std::to_string(o_.width) + "x" + std::to_string(o_.height);
            // Raw frames as OpenGL reads them, bottom row first, hence the flip.
            const std::vector<std::string> arguments = {
                "-hide_banner", "-nostats",    "-loglevel", "error",      "-f",       "rawvideo", "-pix_fmt",
                "rgb24",        "-video_size", size,        "-framerate", rateText(), "-i",       "pipe:0",
                "-vf",          "vflip",       "-c:v",      "libx264",    "-preset",  "veryfast", "-crf",
                "18",           "-pix_fmt",    "yuv420p",   "-f",         "mp4",      "-y",       "file:" + videoTemp_,
            };
            if (!video_.start(kEncoder, arguments, true, error)) {
                return false;
            }
        }
        if (!o_.videoPath.empty() || !o_.stillsDir.empty()) {
            writer_ = std::make_unique<FrameWriter>(o_.width, o_.height, o_.videoPath.empty() ? nullptr : &video_);
        }
        return true;
    }

    // The program's start-up and main loop, until its own end or the end of the span.
    bool drive(std::string& error)
    {
        const char* glError = nullptr;
        if (!openOffscreenGl(o_.width, o_.height, &glError)) {
            error = glError;
            return false;
        }
        virtualclock::reset(o_.width, o_.height);
        virtualclock::setSoundSink(&CaptureRun::soundHook, this);
        setOffscreenSwapHook(&CaptureRun::swapHook, this);
        bool ended = false;
        try {
            startProgram();
            runMainLoop();
        } catch (const virtualclock::Exit& e) {
            ended = true;
            if (e.status != 0) {
                // The program has said what failed on its own line.
                error.clear();
                failed_ = true;
            }
        } catch (const SpanComplete&) {
            ended = true;
        } catch (const OutputFailed&) {
            error = failure_;
            failed_ = true;
        } catch (const virtualclock::Stalled&) {
            error = "the piece waits for a message that never comes";
            failed_ = true;
        }
        setOffscreenSwapHook(nullptr, nullptr);
        virtualclock::setSoundSink(nullptr, nullptr);
        closeOffscreenGl();
        std::string writeError;
        if (writer_ != nullptr && !writer_->drain(writeError)) {
            // A dead encoder explains itself best through its exit and its messages.
            if (!o_.videoPath.empty() && !video_.finish(error)) {
                return false;
            }
            error = writeError;
            return false;
        }
        return ended && !failed_;
    }

    static void swapHook(void* user) { static_cast<CaptureRun*>(user)->frameDrawn(); }
    static void soundHook(void* user, const uint32_t* frames, uint32_t count, uint64_t firstSample)
    {
        static_cast<CaptureRun*>(user)->soundQueued(frames, count, firstSample);
    }

    void fail(const std::string& why)
    {
        failure_ = why;
        throw OutputFailed{};
    }

    void frameDrawn()
    {
        const uint64_t k = framesDrawn_++;
        if (writer_ != nullptr && span_.keepsFrame(k)) {
            if (writer_->failed()) {
                failure_.clear();
                throw OutputFailed{};
            }
            std::string stillPath;
            std::string final;
            if (!o_.stillsDir.empty() && k % o_.every == 0) {
                final = o_.stillsDir + "/" + frameName(k);
                std::string error;
                if (!createTemporary(final, "", stillPath, error)) {
                    fail(error);
                }
                stills_.emplace_back(stillPath, final);
            }
            // RGBA is what OSMesa keeps: the read-back is a plain copy.
            uint8_t* rgba = writer_->acquire();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, o_.width, o_.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            writer_->submit(stillPath, final);
        }
        progress_.update(framesDrawn_);
        if (framesDrawn_ >= span_.endFrame && samplesSeen_ >= span_.endSample) {
            throw SpanComplete{};
        }
    }

    void soundQueued(const uint32_t* frames, uint32_t count, uint64_t firstSample)
    {
        samplesSeen_ = firstSample + count;
        if (!haveWav_) {
            return;
        }
        const uint64_t from = firstSample > span_.firstSample ? firstSample : span_.firstSample;
        const uint64_t to = samplesSeen_ < span_.endSample ? samplesSeen_ : span_.endSample;
        if (from >= to) {
            return;
        }
        const size_t n = static_cast<size_t>(to - from);
        bytes_.resize(n * 4);
        packFrames(frames + (from - firstSample), static_cast<uint32_t>(n), bytes_.data());
        std::string error;
        if (!wav_.write(bytes_.data(), bytes_.size(), error)) {
            fail(error);
        }
        samplesKept_ += n;
    }

    bool finishOutputs(std::string& error)
    {
        if (haveWav_) {
            uint8_t header[kWavHeaderBytes];
            writeWavHeader(header, samplesKept_);
            if (!wav_.writeAt(0, header, sizeof header, error)) {
                return false;
            }
        }
        if (!o_.videoPath.empty()) {
            if (!video_.finish(error)) {
                return false;
            }
            std::vector<std::string> arguments = {
                "-hide_banner",
                "-nostats",
                "-loglevel",
                "error",
                "-nostdin",
                "-i",
                "file:" + videoTemp_,
                "-f",
                "wav",
                "-i",
                "file:/dev/fd/" + std::to_string(kMuxSoundFd),
                "-map",
                "0:v:0",
            };
            if (samplesKept_ > 0) {
                arguments.insert(arguments.end(), {"-map", "1:a:0", "-c:a", "aac", "-b:a", "192k"});
            }
            arguments.insert(arguments.end(),
                             {"-c:v", "copy", "-movflags", "+faststart", "-f", "mp4", "-y", "file:" + muxTemp_});
            EncoderProcess mux;
            const EncoderProcess::Input sound = {wav_.descriptor(), kMuxSoundFd};
            if (!mux.start(kEncoder, arguments, false, error, sound) || !mux.finish(error)) {
                return false;
            }
            removeTemporary(videoTemp_);
            if (!videoOut_.deliver(muxTemp_, error)) {
                return false;
            }
        }
        if (haveWav_ && !wav_.commit(error)) {
            return false;
        }
        for (const auto& still : stills_) {
            if (!commitTemporary(still.first, still.second, error)) {
                return false;
            }
        }
        keepFolders();
        return true;
    }

    const CaptureOptions& o_;
    const CaptureSpan span_;
    Progress progress_;

    OutputTarget videoOut_;
    OutputFile wav_;
    bool haveWav_ = false;
    EncoderProcess video_;
    std::string videoTemp_;
    std::string muxTemp_;
    std::vector<std::pair<std::string, std::string>> stills_;

    std::unique_ptr<FrameWriter> writer_;
    std::vector<uint8_t> bytes_;
    uint64_t framesDrawn_ = 0;
    uint64_t samplesSeen_ = 0;
    uint64_t samplesKept_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace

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
    CaptureRun run(options);
    return run.run(error);
}
