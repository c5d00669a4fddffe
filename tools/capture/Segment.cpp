// One stretch of a capture, in a process of its own: the program starts and
// loops exactly as it does on screen, over the virtual-clock backend. Frames
// before the stretch are drawn idle; each frame of it is read back and each
// queued buffer is taken as it is written. The files it makes are handed to the
// process that started it, which joins them.
#include "tools/capture/Segment.h"

#include <fcntl.h>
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
#include "shell/FrameClock.h"
#include "shell/Program.h"
#include "state/SoundBuffer.h"
#include "tools/capture/CaptureSpan.h"
#include "tools/capture/FrameWriter.h"
#include "tools/capture/SegmentVideo.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Temporaries.h"
#include "tools/output/Wav.h"
#include "visuals/Gl.h"

namespace {

// Frames read back and not yet packed: enough to keep the encoder fed while a
// slow frame is drawn.
constexpr int kSlots = 3;

// Thrown from the frame and sound hooks to end the run early.
struct SpanComplete {};
struct OutputFailed {};

std::string frameName(uint64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

class SegmentRun {
public:
    SegmentRun(const CaptureOptions& options, const SegmentSpec& spec)
        : o_(options), spec_(spec), span_(segmentSpan(spec)), drawsFrames_(spec.video || !options.stillsDir.empty())
    {
    }

    ~SegmentRun()
    {
        // The writer may be blocked on an encoder's pipe: ending the encoders frees it.
        if (video_ != nullptr) {
            video_->terminate();
        }
        writer_.reset();
        video_.reset();
        if (soundFd_ >= 0) {
            close(soundFd_);
        }
        removeAllTemporaries();
    }

    bool run(std::string& error)
    {
        if (!prepareOutputs(error) || !drive(error)) {
            return false;
        }
        if (framesDrawn_ < span_.endFrame) {
            error = "the piece ended before the frames asked for";
            return false;
        }
        if (video_ != nullptr && !video_->finish(error)) {
            return false;
        }
        if (soundFd_ >= 0 && close(soundFd_) != 0) {
            soundFd_ = -1;
            error = std::string("cannot write the sound: ") + std::strerror(errno);
            return false;
        }
        soundFd_ = -1;
        // Everything is whole: the files are the starter's from here on.
        for (const std::string& file : groupFiles_) {
            report('g', file);
            forgetTemporary(file);
        }
        if (!soundPath_.empty()) {
            report('s', soundPath_);
            forgetTemporary(soundPath_);
        }
        for (const auto& still : stills_) {
            report('t', still.first);
            report('f', still.second);
            forgetTemporary(still.first);
        }
        report('e', std::to_string(kept_));
        return true;
    }

private:
    static CaptureSpan segmentSpan(const SegmentSpec& spec)
    {
        return CaptureSpan{spec.firstFrame, spec.endFrame, frameStartSample(spec.firstFrame),
                           spec.soundToEnd ? UINT64_MAX : frameStartSample(spec.endFrame)};
    }

    // A record for the starter on standard output: a letter, text, a zero byte.
    static void report(char kind, const std::string& text)
    {
        std::string record(1, kind);
        record += text;
        record.push_back('\0');
        writeAll(1, record.data(), record.size());
    }

    bool prepareOutputs(std::string& error)
    {
        const std::string parts = segmentPartsBase(spec_.beside);
        if (spec_.video) {
            const uint64_t frames = span_.endFrame - span_.firstFrame;
            const uint64_t groups = (frames + kGroupFrames - 1) / kGroupFrames;
            for (uint64_t g = 0; g < groups; ++g) {
                std::string file;
                if (!createTemporary(parts, ".mp4", file, error)) {
                    return false;
                }
                groupFiles_.push_back(file);
            }
            video_ = std::make_unique<SegmentVideo>(o_.width, o_.height, groupFiles_);
        }
        if (spec_.sound) {
            if (!createTemporary(parts, ".pcm", soundPath_, error)) {
                return false;
            }
            // Opened without creating it, so that a cleanup cannot be undone.
            soundFd_ = open(soundPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (soundFd_ < 0) {
                error = "cannot write the sound beside " + spec_.beside + ": " + std::strerror(errno);
                return false;
            }
        }
        if (drawsFrames_) {
            writer_ = std::make_unique<FrameWriter>(o_.width, o_.height, kSlots, video_.get());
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
        if (drawsFrames_) {
            packBuffers_ = startOffscreenReadbacks(kSlots);
            if (!packBuffers_) {
                for (int i = 0; i < kSlots; ++i) {
                    readSlots_.emplace_back(static_cast<size_t>(o_.width) * o_.height * 4);
                }
            }
        }
        virtualclock::reset(o_.width, o_.height);
        virtualclock::setSoundSink(&SegmentRun::soundHook, this);
        setOffscreenSwapHook(&SegmentRun::swapHook, this);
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
        setOffscreenIdle(false);
        if (!failed_ && !handOverPending()) {
            error = failure_;
            failed_ = true;
        }
        std::string writeError;
        const bool written = writer_ == nullptr || writer_->drain(writeError);
        closeOffscreenGl();
        if (!written) {
            // A dead encoder explains itself best through its exit and its messages.
            if (video_ != nullptr && !video_->finish(error, false)) {
                return false;
            }
            error = writeError;
            return false;
        }
        return ended && !failed_;
    }

    static void swapHook(void* user) { static_cast<SegmentRun*>(user)->frameDrawn(); }
    static void soundHook(void* user, const uint32_t* frames, uint32_t count, uint64_t firstSample)
    {
        static_cast<SegmentRun*>(user)->soundQueued(frames, count, firstSample);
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
            keepFrame(k);
        }
        // Frames on the way to the stretch, and every frame when no picture is
        // kept, are drawn idle.
        const bool idle = !drawsFrames_ || framesDrawn_ < span_.firstFrame || framesDrawn_ >= span_.endFrame;
        setOffscreenIdle(idle);
        if (framesDrawn_ >= span_.endFrame && samplesSeen_ >= span_.endSample) {
            throw SpanComplete{};
        }
    }

    void keepFrame(uint64_t k)
    {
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
        const uint32_t group = static_cast<uint32_t>((k - span_.firstFrame) / kGroupFrames);
        if (video_ != nullptr) {
            std::string error;
            if (!video_->startGroup(group, error)) {
                fail(error);
            }
        }
        const int slot = writer_->acquire();
        if (packBuffers_) {
            // The copy runs while the next frame is drawn; the frame before,
            // copied by now, goes to the writer.
            readOffscreenInto(slot);
            if (!handOverPending()) {
                throw OutputFailed{};
            }
            pending_ = Pending{slot, group, stillPath, final};
        } else {
            // RGBA is what OSMesa keeps: the read-back is a plain copy.
            uint8_t* rgba = readSlots_[static_cast<size_t>(slot)].data();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, o_.width, o_.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            writer_->submit(slot, rgba, group, stillPath, final);
        }
        ++kept_;
        report('p', std::to_string(kept_));
    }

    // The frame whose copy into a pixel-pack buffer was started last, if any,
    // goes to the writer. False (failure_ set) when it cannot be read.
    bool handOverPending()
    {
        if (pending_.slot < 0) {
            return true;
        }
        const uint8_t* rgba = mapOffscreenReadback(pending_.slot);
        if (rgba == nullptr) {
            failure_ = "cannot read the picture back";
            return false;
        }
        writer_->submit(pending_.slot, rgba, pending_.group, pending_.stillPath, pending_.stillName);
        pending_ = Pending{};
        return true;
    }

    void soundQueued(const uint32_t* frames, uint32_t count, uint64_t firstSample)
    {
        samplesSeen_ = firstSample + count;
        if (soundFd_ < 0) {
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
        if (!writeAll(soundFd_, bytes_.data(), bytes_.size())) {
            fail(std::string("cannot write the sound: ") + std::strerror(errno));
        }
    }

    struct Pending {
        int slot = -1;
        uint32_t group = 0;
        std::string stillPath;
        std::string stillName;
    };

    const CaptureOptions& o_;
    const SegmentSpec spec_;
    const CaptureSpan span_;
    const bool drawsFrames_;

    std::vector<std::string> groupFiles_;
    std::unique_ptr<SegmentVideo> video_;
    std::string soundPath_;
    int soundFd_ = -1;
    std::vector<std::pair<std::string, std::string>> stills_;

    std::unique_ptr<FrameWriter> writer_;
    bool packBuffers_ = false;
    std::vector<std::vector<uint8_t>> readSlots_;
    Pending pending_;
    std::vector<uint8_t> bytes_;
    uint64_t framesDrawn_ = 0;
    uint64_t samplesSeen_ = 0;
    uint64_t kept_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace

std::string segmentPartsBase(const std::string& beside)
{
    const size_t slash = beside.rfind('/');
    return (slash == std::string::npos ? std::string() : beside.substr(0, slash + 1)) + "qvx-capture-part";
}

bool runSegment(const CaptureOptions& options, const SegmentSpec& spec, std::string& error)
{
    SegmentRun run(options, spec);
    return run.run(error);
}
