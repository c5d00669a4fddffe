// Hands read-back frames to a writer thread, which turns them into the
// encoder's planes and the stills' RGB rows and writes them while the program
// draws on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SegmentVideo;

// A frame as OpenGL reads it back (RGBA, bottom row first) as the encoder
// takes it: planar 4:2:0 Y'CbCr, top row first, Rec. 601 video range; width
// and height even.
void rgbaToYuv420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* yuv);

class FrameWriter {
public:
    // Frames of width x height in `slots` buffers that the drawing side owns;
    // video may be null (stills only).
    FrameWriter(uint32_t width, uint32_t height, int slots, SegmentVideo* video);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // A slot the writer is done with, waiting while every slot is handed over.
    // Slots come back in the order they were handed over.
    int acquire();
    // Hands over slot's frame: RGBA, bottom row first, as OpenGL reads it back,
    // at rgba until the writer gives the slot back. It goes to the video's
    // group of pictures `group`, and as a PNG picture into stillPath (an
    // existing file) unless that is empty; a failure names the picture stillName.
    void submit(int slot, const uint8_t* rgba, uint32_t group, const std::string& stillPath,
                const std::string& stillName);
    // Waits until every frame handed over is written. False (error set) when
    // anything failed.
    bool drain(std::string& error);
    // A write has failed; later frames are dropped.
    bool failed();

private:
    struct Job {
        int slot;
        const uint8_t* rgba;
        uint32_t group;
        std::string stillPath;
        std::string stillName;
    };

    void work();
    bool writeFrame(const Job& job, std::string& error);
    void release(int slot);

    const uint32_t width_;
    const uint32_t height_;
    SegmentVideo* video_;
    std::vector<uint8_t> rgb_;  // a still's rows
    std::vector<uint8_t> yuv_;  // the video's planes

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> free_;
    std::deque<Job> jobs_;
    int busy_ = 0;  // jobs taken by the thread and not yet done
    bool stopping_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};
