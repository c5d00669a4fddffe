// The sound clock of runs on virtual time, and the start of a real-time run at
// a later moment of the piece that is reached on that clock.
//
// The clock: the tick count starts at 0 and moves only when told (sleeping);
// the sound starts at tick 0, and the n-th buffer written (counting from 1)
// finishes at n x 5000 / 44100 s, so a buffer due at tau ms is reported before
// anything done at a tick t >= tau. The virtual backend runs whole on it.
//
// A late start (the program's --from): a real-time backend runs the program's
// own logic on this clock, the device untouched and nothing shown, until the
// tick at which the frame of that moment is drawn. Then it hands over: the
// device plays from the moment's sound frame on (the part of an already
// finished buffer that is still to come, kept for it, then the buffers in
// flight, the first from the right byte), and the tick count goes on from there
// in real time.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "state/SoundBuffer.h"

namespace virtualclock {

constexpr uint32_t kSampleRate = 44100;

// Whether buffer n (counting from 1) has finished by tick t: n x 5000 / 44100 s
// is at most t ms.
inline bool bufferFinishedBy(uint64_t n, uint64_t t)
{
    return n * kBufferFrames * 1000 <= t * kSampleRate;
}

}  // namespace virtualclock

// Buffers written and not yet finished, numbered in play order, on the tick.
class SoundClock {
public:
    static constexpr uint32_t kCapacity = 8;
    static_assert(sizeof(LateClock::inFlight) / sizeof(WaveHeader*) == kCapacity, "a read clock holds all in flight");

    uint32_t tick = 0;

    // Queues a written buffer (its flags are the caller's); false when full.
    bool write(WaveHeader* header);
    // The oldest buffer once it has finished by the tick, else null; it is
    // taken off the clock, marked done, and numbered in *number.
    WaveHeader* takeFinished(uint64_t* number = nullptr);
    // The oldest buffer whatever the tick (a reset), else null.
    WaveHeader* takeOldest(uint64_t* number = nullptr);

    uint32_t playing() const { return count_; }
    WaveHeader* playingAt(uint32_t i) const { return slots_[(head_ + i) % kCapacity]; }
    uint64_t written() const { return written_; }
    uint64_t finished() const { return written_ - count_; }

    // Back to a point read from playing() and friends: the tick, the buffers
    // finished so far and those still in flight, oldest first.
    void restore(uint32_t atTick, uint64_t finishedCount, WaveHeader* const* inFlight, uint32_t inFlightCount);

private:
    WaveHeader* slots_[kCapacity] = {};
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    uint64_t written_ = 0;
};

class LateStart {
public:
    // Runs on the clock until the tick handoverTick, then plays from sound
    // frame firstFrame.
    void begin(uint32_t handoverTick, uint64_t firstFrame);
    bool active() const { return active_; }
    // The clock has reached the hand-over and nothing is left to report.
    bool due() const { return active_ && clock.tick >= handoverTick_; }

    SoundClock clock;

    // The next finished buffer, as SoundClock::takeFinished, its sound kept
    // when the device may still have to play part of it.
    WaveHeader* takeFinished();

    // What the device plays first at the hand-over; the buffers still on the
    // clock (inFlight) are the device's from here on.
    struct Start {
        const uint32_t* leadIn;  // the rest of a finished buffer, or null
        uint32_t leadInFrames;
        uint32_t firstOffsetBytes;  // where the first buffer in flight starts
        WaveHeader* inFlight[SoundClock::kCapacity];
        uint32_t inFlightCount;
    };
    Start handOver();

    // The clock between two passes of the main loop, and a late start that
    // goes on from such a point (the device's own queue is the backend's).
    void read(LateClock& point) const;
    void resume(const LateClock& point, uint32_t handoverTick, uint64_t firstFrame);

private:
    bool active_ = false;
    uint32_t handoverTick_ = 0;
    uint64_t firstFrame_ = 0;
    uint32_t kept_[kBufferFrames] = {};
    uint64_t keptNumber_ = 0;  // the latest finished buffer, which kept_ holds; 0 for none
};
