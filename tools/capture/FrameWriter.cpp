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

FrameWriter::FrameWriter(uint32_t width, uint32_t height, int slots, SegmentVideo* video)
    : width_(width), height_(height), video_(video)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    for (int i = 0; i < slots; ++i) {
        free_.push_back(i);
    }
    rgb_.resize(pixels * 3);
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
    uint8_t* rgb = rgb_.data();
    for (size_t i = 0; i < pixels; ++i) {
        rgb[3 * i + 0] = rgba[4 * i + 0];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
    }
    // The drawing side may read the next frame into the slot while this one
    // goes on to the encoder.
    release(job.slot);
    if (video_ != nullptr && !video_->write(job.group, rgb, pixels * 3, error)) {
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
