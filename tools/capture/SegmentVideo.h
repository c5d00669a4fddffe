// The video of one stretch of the capture, one group of pictures at a time:
// each group is encoded by an encoder process of its own into a file of its
// own, so that a group comes out the same whichever process draws it and the
// files join into one video without encoding them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EncoderProcess;

// Frames in a group of pictures: each group starts with a picture that needs
// no other, at a fixed place in the capture.
constexpr uint32_t kGroupFrames = 96;

// The encoder's arguments for one group: raw 4:2:0 frames of width x height on
// its input (rgbaToYuv420); H.264 in MP4 into `file`.
std::vector<std::string> groupEncoderArguments(uint32_t width, uint32_t height, const std::string& file);

class SegmentVideo {
public:
    // One file per group, made already.
    SegmentVideo(uint32_t width, uint32_t height, std::vector<std::string> files);
    ~SegmentVideo();
    SegmentVideo(const SegmentVideo&) = delete;
    SegmentVideo& operator=(const SegmentVideo&) = delete;

    // Starts the encoders of the groups up to `group`, on the thread that keeps
    // the tool's list of child processes (the drawing thread), before any of
    // its frames is written. False (error set) when one cannot be started.
    bool startGroup(uint32_t group, std::string& error);
    // A frame of group `group` (groups come in order), from the writer thread:
    // the encoders before it get the end of their input. False (error set)
    // when the encoder has stopped reading.
    bool write(uint32_t group, const void* frame, size_t bytes, std::string& error);
    // Ends every encoder and checks that each succeeded, and when `whole` that
    // every group got its frames.
    bool finish(std::string& error, bool whole = true);
    // Asks every encoder to stop (so that a blocked write returns), from any thread.
    void terminate();
    // Stops every encoder at once and waits for it.
    void stop();

private:
    const uint32_t width_;
    const uint32_t height_;
    const std::vector<std::string> files_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<EncoderProcess>> encoders_;  // one per group begun
    size_t ended_ = 0;                                       // those whose input is ended
};
