// Hands read-back frames to a writer thread, so that drawing the next frame
// overlaps with feeding the encoder and writing stills.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EncoderProcess;

class FrameWriter {
public:
    // Frames of width x height; video may be null (stills only).
    FrameWriter(uint32_t width, uint32_t height, EncoderProcess* video);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Room for the next frame: RGBA, bottom row first, as OpenGL reads it back.
    // Waits while every slot is still being written.
    uint8_t* acquire();
    // Hands over the frame last acquired: to the video, and as a PNG picture into
    // stillPath (an existing file) unless that is empty; a failure names the
    // picture stillName.
    void submit(const std::string& stillPath, const std::string& stillName);
    // Waits until every frame handed over is written. False (error set) when
    // anything failed.
    bool drain(std::string& error);
    // A write has failed; later frames are dropped.
    bool failed();

private:
    struct Job {
        int slot;
        std::string stillPath;
        std::string stillName;
    };

    void work();
    bool writeFrame(const Job& job, std::string& error);

    const uint32_t width_;
    const uint32_t height_;
    EncoderProcess* video_;
    std::vector<std::vector<uint8_t>> slots_;
    std::vector<uint8_t> rgb_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> free_;
    std::deque<Job> jobs_;
    int acquired_ = -1;
    int busy_ = 0;  // jobs taken by the thread and not yet done
    bool stopping_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};
