// The writer thread: packs each frame to RGB rows, pipes it to the encoder and
// writes the stills, while the program draws on.
#include "tools/capture/FrameWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "state/PrintableName.h"
#include "tools/capture/SegmentVideo.h"
#include "tools/output/Png.h"

void rgbaToYuv420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* yuv)
{
    // Rec. 601 in the video range (luma 16 to 235, colour 16 to 240), with 16
    // fraction bits; each colour sample from the mean of its 2x2 pixels, whose
    // sum is weighted with 2 fraction bits more.
    uint8_t* lumaPlane = yuv;
    uint8_t* bluePlane = yuv + static_cast<size_t>(width) * height;
    uint8_t* redPlane = bluePlane + static_cast<size_t>(width / 2) * (height / 2);
    const size_t stride = static_cast<size_t>(width) * 4;
    for (uint32_t y = 0; y + 1 < height; y += 2) {
        const uint8_t* top = rgba + (height - 1 - y) * stride;
        const uint8_t* below = top - stride;
        uint8_t* luma0 = lumaPlane + static_cast<size_t>(y) * width;
        uint8_t* luma1 = luma0 + width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = top + 4 * x;
            const uint8_t* q = below + 4 * x;
            luma0[x] = static_cast<uint8_t>((16829 * p[0] + 33039 * p[1] + 6416 * p[2] + (16 << 16) + 32768) >> 16);
            luma1[x] = static_cast<uint8_t>((16829 * q[0] + 33039 * q[1] + 6416 * q[2] + (16 << 16) + 32768) >> 16);
        }
        uint8_t* blue = bluePlane + static_cast<size_t>(y / 2) * (width / 2);
        uint8_t* red = redPlane + static_cast<size_t>(y / 2) * (width / 2);
        for (uint32_t x = 0; x < width / 2; ++x) {
            const uint8_t* p = top + 8 * x;
            const uint8_t* q = below + 8 * x;
            const int r = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int b = p[2] + p[6] + q[2] + q[6];
            blue[x] = static_cast<uint8_t>((-9714 * r - 19070 * g + 28784 * b + (128 << 18) + (1 << 17)) >> 18);
            red[x] = static_cast<uint8_t>((28784 * r - 24104 * g - 4680 * b + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

FrameWriter::FrameWriter(uint32_t width, uint32_t height, int slots, SegmentVideo* video)
    : width_(width), height_(height), video_(video)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    for (int i = 0; i < slots; ++i) {
        free_.push_back(i);
    }
    if (video == nullptr) {
        rgb_.resize(pixels * 3);
    } else {
        yuv_.resize(pixels * 3 / 2);
    }
    // The cleanup signals go to the main thread only, which keeps the list of
    // temporaries; the writer starts with them blocked.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    thread_ = std::thread(&FrameWriter::work, this);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

FrameWriter::~FrameWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

int FrameWriter::acquire()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    const int slot = free_.front();
    free_.pop_front();
    return slot;
}

void FrameWriter::submit(int slot, const uint8_t* rgba, uint32_t group, const std::string& stillPath,
                         const std::string& stillName)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({slot, rgba, group, stillPath, stillName});
    }
    changed_.notify_all();
}

void FrameWriter::release(int slot)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(slot);
    }
    changed_.notify_all();
}

bool FrameWriter::drain(std::string& error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
    if (failed_) {
        error = error_;
        return false;
    }
    return true;
}

bool FrameWriter::failed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void FrameWriter::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        const Job job = jobs_.front();
        jobs_.pop_front();
        ++busy_;
        const bool skip = failed_;
        lock.unlock();
        std::string error;
        bool ok = true;
        if (skip) {
            release(job.slot);
        } else {
            ok = writeFrame(job, error);
        }
        lock.lock();
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        --busy_;
        changed_.notify_all();
    }
}

bool FrameWriter::writeFrame(const Job& job, std::string& error)
{
    const uint8_t* rgba = job.rgba;
    const size_t pixels = static_cast<size_t>(width_) * height_;
    if (!job.stillPath.empty()) {
        rgb_.resize(pixels * 3);
    }
    uint8_t* rgb = rgb_.data();
    if (!job.stillPath.empty()) {
        for (size_t i = 0; i < pixels; ++i) {
            rgb[3 * i + 0] = rgba[4 * i + 0];
            rgb[3 * i + 1] = rgba[4 * i + 1];
            rgb[3 * i + 2] = rgba[4 * i + 2];
        }
    }
    if (video_ != nullptr) {
        rgbaToYuv420(rgba, width_, height_, yuv_.data());
    }
    // The drawing side may read the next frame into the slot while this one
    // goes on to the encoder.
    release(job.slot);
    if (video_ != nullptr && !video_->write(job.group, yuv_.data(), yuv_.size(), error)) {
        return false;
    }
    if (!job.stillPath.empty()) {
        const std::vector<uint8_t> png = encodePng(width_, height_, rgb, static_cast<size_t>(width_) * 3, true);
        // The temporary exists already: opened without creating it, so that a
        // still the cleanup has just removed is not made again behind its back.
        const int fd = open(job.stillPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && file == nullptr) {
            close(fd);
        }
        bool ok = file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
        ok = file != nullptr && std::fclose(file) == 0 && ok;
        if (!ok) {
            error = "cannot write " + printableName(job.stillName) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}
