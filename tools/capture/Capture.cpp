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
#include "shell/Program.h"
#include "state/SoundBuffer.h"
#include "tools/capture/CaptureSpan.h"
#include "tools/capture/Encoder.h"
#include "tools/capture/FrameWriter.h"
#include "tools/capture/Png.h"
#include "tools/capture/Progress.h"
#include "tools/capture/Temporaries.h"
#include "visuals/Gl.h"

namespace {

constexpr const char* kEncoder = "ffmpeg";
constexpr uint32_t kWavHeaderBytes = 44;

// Thrown from the frame and sound hooks to end the run early.
struct SpanComplete {
};
struct OutputFailed {
};

void putLittle16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLittle32(uint8_t* p, uint32_t v)
{
    putLittle16(p, v & 0xFFFF);
    putLittle16(p + 2, v >> 16);
}

// RIFF WAVE, PCM, 2 channels, 44100 frames per second, 16 bits.
void wavHeader(uint8_t* h, uint64_t samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples * 4);
    std::memcpy(h, "RIFF", 4);
    putLittle32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLittle32(h + 16, 16);
    putLittle16(h + 20, 1);
    putLittle16(h + 22, 2);
    putLittle32(h + 24, virtualclock::kSampleRate);
    putLittle32(h + 28, virtualclock::kSampleRate * 4);
    putLittle16(h + 32, 4);
    putLittle16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLittle32(h + 40, dataBytes);
}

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
        : o_(options), span_(captureSpan(options.fromUs, options.hasTo, options.toUs)),
          progress_(expectedFrames())
    {
    }

    ~CaptureRun()
    {
        if (wav_ != nullptr) {
            std::fclose(wav_);
        }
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
        if (!o_.stillsDir.empty()) {
            struct stat st;
            if (stat(o_.stillsDir.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    error = "--stills: " + o_.stillsDir + " is not a folder";
                    return false;
                }
            } else if (mkdir(o_.stillsDir.c_str(), 0777) == 0) {
                rememberFolder(o_.stillsDir);
            } else {
                error = "cannot make the folder " + o_.stillsDir + ": " + std::strerror(errno);
                return false;
            }
        }
        // The sound goes to its own file when asked for, else beside the video.
        if (!o_.wavPath.empty() || !o_.videoPath.empty()) {
            const std::string& beside = o_.wavPath.empty() ? o_.videoPath : o_.wavPath;
            if (!createTemporary(beside, ".wav", wavTemp_, error)) {
                return false;
            }
            wav_ = std::fopen(wavTemp_.c_str(), "wb");
            uint8_t header[kWavHeaderBytes];
            wavHeader(header, 0);
            if (wav_ == nullptr || std::fwrite(header, 1, sizeof header, wav_) != sizeof header) {
                error = "cannot write " + wavTemp_ + ": " + std::strerror(errno);
                return false;
            }
        }
        if (!o_.videoPath.empty()) {
            if (!createTemporary(o_.videoPath, ".video.mp4", videoTemp_, error) ||
                !createTemporary(o_.videoPath, ".mp4", muxTemp_, error)) {
                return false;
            }
            const std::string size = std::to_string(o_.width) + "x" + std::to_string(o_.height);
            // Raw frames as OpenGL reads them, bottom row first, hence the flip.
            const std::vector<std::string> arguments = {
                "-hide_banner", "-nostats", "-loglevel", "error",
                "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", rateText(),
                "-i", "pipe:0",
                "-vf", "vflip", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                "-f", "mp4", "-y", "file:" + videoTemp_,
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
            if (!o_.stillsDir.empty() && k % o_.every == 0) {
                const std::string final = o_.stillsDir + "/" + frameName(k);
                std::string error;
                if (!createTemporary(final, ".partial", stillPath, error)) {
                    fail(error);
                }
                stills_.emplace_back(stillPath, final);
            }
            // RGBA is what OSMesa keeps: the read-back is a plain copy.
            uint8_t* rgba = writer_->acquire();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, o_.width, o_.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            writer_->submit(stillPath);
        }
        progress_.update(framesDrawn_);
        if (framesDrawn_ >= span_.endFrame && samplesSeen_ >= span_.endSample) {
            throw SpanComplete{};
        }
    }

    void soundQueued(const uint32_t* frames, uint32_t count, uint64_t firstSample)
    {
        samplesSeen_ = firstSample + count;
        if (wav_ == nullptr) {
            return;
        }
        const uint64_t from = firstSample > span_.firstSample ? firstSample : span_.firstSample;
        const uint64_t to = samplesSeen_ < span_.endSample ? samplesSeen_ : span_.endSample;
        if (from >= to) {
            return;
        }
        // Each frame is left then right, little-endian, as the file wants them.
        const size_t n = static_cast<size_t>(to - from);
        bytes_.resize(n * 4);
        const uint32_t* p = frames + (from - firstSample);
        for (size_t i = 0; i < n; ++i) {
            putLittle32(bytes_.data() + 4 * i, p[i]);
        }
        if (std::fwrite(bytes_.data(), 1, bytes_.size(), wav_) != bytes_.size()) {
            fail("cannot write " + wavTemp_ + ": " + std::strerror(errno));
        }
        samplesKept_ += n;
    }

    bool finishOutputs(std::string& error)
    {
        if (wav_ != nullptr) {
            uint8_t header[kWavHeaderBytes];
            wavHeader(header, samplesKept_);
            const bool ok = std::fseek(wav_, 0, SEEK_SET) == 0 &&
                            std::fwrite(header, 1, sizeof header, wav_) == sizeof header;
            const bool closed = std::fclose(wav_) == 0;
            wav_ = nullptr;
            if (!ok || !closed) {
                error = "cannot write " + wavTemp_ + ": " + std::strerror(errno);
                return false;
            }
        }
        if (!o_.videoPath.empty()) {
            if (!video_.finish(error)) {
                return false;
            }
            std::vector<std::string> arguments = {
                "-hide_banner", "-nostats", "-loglevel", "error", "-nostdin",
                "-i", "file:" + videoTemp_, "-f", "wav", "-i", "file:" + wavTemp_,
                "-map", "0:v:0",
            };
            if (samplesKept_ > 0) {
                arguments.insert(arguments.end(), {"-map", "1:a:0", "-c:a", "aac", "-b:a", "192k"});
            }
            arguments.insert(arguments.end(), {"-c:v", "copy", "-movflags", "+faststart", "-f", "mp4", "-y",
                                               "file:" + muxTemp_});
            EncoderProcess mux;
            if (!mux.start(kEncoder, arguments, false, error) || !mux.finish(error)) {
                return false;
            }
            removeTemporary(videoTemp_);
            if (!commitTemporary(muxTemp_, o_.videoPath, error)) {
                return false;
            }
        }
        if (!o_.wavPath.empty()) {
            if (!commitTemporary(wavTemp_, o_.wavPath, error)) {
                return false;
            }
        } else if (!wavTemp_.empty()) {
            removeTemporary(wavTemp_);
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

    EncoderProcess video_;
    std::string videoTemp_;
    std::string muxTemp_;
    std::string wavTemp_;
    std::FILE* wav_ = nullptr;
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
