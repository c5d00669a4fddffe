// One encoder process per group of pictures.
#include "tools/capture/SegmentVideo.h"

#include "shell/FrameClock.h"
#include "tools/capture/Encoder.h"

namespace {

constexpr const char* kEncoder = "ffmpeg";

std::string rateText()
{
    // 1000 / 28.3125 frames per second, exactly.
    return std::to_string(kFramePeriodDenominatorMs * 1000) + "/" + std::to_string(kFramePeriodNumeratorMs);
}

// Encoder threads by the picture's size alone, so that the output never
// depends on the processes or the machine.
std::string threadsFor(uint32_t width, uint32_t height)
{
    return static_cast<uint64_t>(width) * height >= 4000000 ? "2" : "1";
}

}  // namespace

std::vector<std::string> groupEncoderArguments(uint32_t width, uint32_t height, const std::string& file)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Planar frames as the writer makes them. One or two encoder threads,
    // fixed by the size: the pictures then depend on nothing but the input, the
    // processes side by side keep the processors busy, and the encoder's
    // memory stays at a few frames (under 900 MB at 3840x2160).
    return {
        "-hide_banner", "-nostats",
        "-loglevel",    "error",
        "-f",           "rawvideo",
        "-pix_fmt",     "yuv420p",
        "-video_size",  size,
        "-framerate",   rateText(),
        "-i",           "pipe:0",
        "-c:v",         "libx264",
        "-preset",      "veryfast",
        "-crf",         "18",
        "-threads",     threadsFor(width, height),
        "-pix_fmt",     "yuv420p",
        "-f",           "mp4",
        "-y",           "file:" + file,
    };
}

SegmentVideo::SegmentVideo(uint32_t width, uint32_t height, std::vector<std::string> files)
    : width_(width), height_(height), files_(std::move(files))
{
}

SegmentVideo::~SegmentVideo()
{
    stop();
}

bool SegmentVideo::startGroup(uint32_t group, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (group >= files_.size()) {
        error = "a frame out of its place in the capture";
        return false;
    }
    while (encoders_.size() <= group) {
        auto encoder = std::make_unique<EncoderProcess>();
        const size_t g = encoders_.size();
        if (!encoder->start(kEncoder, groupEncoderArguments(width_, height_, files_[g]), true, error)) {
            return false;
        }
        encoders_.push_back(std::move(encoder));
    }
    return true;
}

bool SegmentVideo::write(uint32_t group, const void* frame, size_t bytes, std::string& error)
{
    EncoderProcess* encoder = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (group >= encoders_.size() || group < ended_) {
            error = "a frame out of its place in the capture";
            return false;
        }
        // The groups before have all their frames: their encoders finish on
        // their own while this one is fed.
        for (; ended_ < group; ++ended_) {
            encoders_[ended_]->endInput();
        }
        encoder = encoders_[group].get();
    }
    return encoder->write(frame, bytes, error);
}

bool SegmentVideo::finish(std::string& error, bool whole)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) {
        if (!encoder->finish(error)) {
            return false;
        }
    }
    if (whole && encoders_.size() != files_.size()) {
        error = "the capture ended before its last group of pictures";
        return false;
    }
    return true;
}

void SegmentVideo::terminate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) {
        encoder->terminate();
    }
}

void SegmentVideo::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& encoder : encoders_) {
        encoder->stop();
    }
}
