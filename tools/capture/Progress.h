// The progress bar on stderr: frames done, time elapsed and time left, redrawn
// a few times a second, and only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
public:
    // total: frames the whole run will draw (an estimate is fine).
    explicit Progress(uint64_t total);
    void update(uint64_t done);
    // Clears the bar so later messages start on an empty line.
    void finish();

    // One line of the bar, e.g. "[#####-----] 120/240 frames  0:04 elapsed  0:04 left".
    static std::string line(uint64_t done, uint64_t total, double elapsedSeconds);

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    bool drawn_ = false;
};
