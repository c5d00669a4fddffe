// Drawing the progress bar.
#include "tools/capture/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kBarWidth = 30;

std::string clock(double seconds)
{
    // Rounds to the nearest second, so 59.6 gives 1:00; a negative time counts as zero.
    const long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(uint64_t total)
    : shown_(isatty(2) == 1), total_(total == 0 ? 1 : total), start_(Clock::now()), lastDrawn_(start_)
{
}

std::string Progress::line(uint64_t done, uint64_t total, double elapsedSeconds)
{
    if (total == 0) {
        total = 1;
    }
    // The total may be an estimate: once passed, it grows with done, which keeps filled within
    // kBarWidth and total - done from wrapping around.
    if (done > total) {
        total = done;
    }
    // Rounds down, so the bar is full only when done reaches total: 239 of 240 fills 29.
    const int filled = static_cast<int>(done * kBarWidth / total);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] ";
    bar += std::to_string(done) + "/" + std::to_string(total) + " frames  " + clock(elapsedSeconds) + " elapsed";
    if (done > 0) {
        // Assumes the remaining frames take the average time so far: 60 of 240 after 4 s leaves 4
        // * 180 / 60 = 12 s.
        bar += "  " + clock(elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    }
    return bar;
}

void Progress::update(uint64_t done)
{
    if (!shown_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Without drawn_, the first update could be held back, as lastDrawn_ starts at start_.
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(200)) {
        return;
    }
    lastDrawn_ = now;
    drawn_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Erasing to the line's end removes leftovers of a longer previous bar.
    std::fprintf(stderr, "\r%s\033[K", line(done, total_, elapsed).c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    if (shown_ && drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    // Lets a later update draw at once.
    drawn_ = false;
}
