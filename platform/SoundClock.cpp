// The virtual sound clock and the hand-over of a late start.
#include "platform/SoundClock.h"

#include <cstring>

#include "platform/BackendRules.h"

// Keeps the sound buffers in flight in a ring and decides from the tick alone which have finished;
// a late start runs on that clock, then hands its state to a real device. Buffers enter through
// write and leave oldest first, and finished() is written minus in flight, so taking one off
// advances it. LateStart also copies the latest full-size buffer, which handOver and read may need
// after it has left the ring.
bool SoundClock::write(WaveHeader* header)
{
    if (count_ == kCapacity) {
        return false;
    }
    slots_[(head_ + count_) % kCapacity] = header;
    ++count_;
    ++written_;
    return true;
}

WaveHeader* SoundClock::takeOldest(uint64_t* number)
{
    if (count_ == 0) {
        return nullptr;
    }
    WaveHeader* header = slots_[head_];
    // The number is taken before count_ drops: with 5 written and 3 in flight, finished() is 2 and
    // the oldest is buffer 3.
    if (number != nullptr) {
        *number = finished() + 1;
    }
    head_ = (head_ + 1) % kCapacity;
    --count_;
    waveheader::markDone(header);
    return header;
}

void SoundClock::restore(uint32_t atTick, uint64_t finishedCount, WaveHeader* const* inFlight, uint32_t inFlightCount)
{
    *this = SoundClock{};
    tick = atTick;
    for (uint32_t i = 0; i < inFlightCount && i < kCapacity; ++i) {
        slots_[i] = inFlight[i];
    }
    count_ = inFlightCount < kCapacity ? inFlightCount : kCapacity;
    // Rebuilt so that finished() gives finishedCount again, which keeps the numbers and due times
    // of later buffers right.
    written_ = finishedCount + count_;
}

WaveHeader* SoundClock::takeFinished(uint64_t* number)
{
    // Buffer 1 ends after 5000 / 44100 s, about 113.4 ms, so it is held back at tick 113 and
    // released at 114.
    if (count_ == 0 || !virtualclock::bufferFinishedBy(finished() + 1, tick)) {
        return nullptr;
    }
    return takeOldest(number);
}

void LateStart::begin(uint32_t handoverTick, uint64_t firstFrame)
{
    *this = LateStart{};
    active_ = true;
    handoverTick_ = handoverTick;
    firstFrame_ = firstFrame;
}

WaveHeader* LateStart::takeFinished()
{
    uint64_t number = 0;
    WaveHeader* header = clock.takeFinished(&number);
    // The latest finished buffer is kept: the hand-over may come after it has
    // finished but before all of it was due, and a point read from the clock
    // takes it along for the same reason.
    if (header != nullptr && header->length == kBufferBytes) {
        std::memcpy(kept_, header->data, kBufferBytes);
        keptNumber_ = number;
    }
    return header;
}

void LateStart::read(LateClock& point) const
{
    point.tick = clock.tick;
    point.finished = clock.finished();
    point.inFlightCount = clock.playing();
    for (uint32_t i = 0; i < point.inFlightCount; ++i) {
        point.inFlight[i] = clock.playingAt(i);
    }
    point.hasLastFinished = keptNumber_ != 0 && keptNumber_ == point.finished;
    if (point.hasLastFinished) {
        std::memcpy(point.lastFinished, kept_, kBufferBytes);
    }
}

void LateStart::resume(const LateClock& point, uint32_t handoverTick, uint64_t firstFrame)
{
    // begin clears the whole object, the clock included, so it has to come before the restore.
    begin(handoverTick, firstFrame);
    clock.restore(point.tick, point.finished, point.inFlight, point.inFlightCount);
    if (point.hasLastFinished) {
        std::memcpy(kept_, point.lastFinished, kBufferBytes);
        keptNumber_ = point.finished;
    }
}

LateStart::Start LateStart::handOver()
{
    Start start = {};
    active_ = false;
    // The first buffer in flight starts at this frame of the sound.
    const uint64_t flightStart = clock.finished() * kBufferFrames;
    // With 2 buffers of 5000 frames finished, flightStart is 10000: a first frame of 9000 gives a
    // lead-in of 1000 frames from kept_ + 4000, while 10100 skips 400 bytes of the first buffer in
    // flight. leadIn points into this object, so the lead-in must be used before the next begin or
    // resume.
    if (firstFrame_ < flightStart && keptNumber_ == clock.finished()) {
        const uint64_t keptStart = flightStart - kBufferFrames;
        const uint64_t from = firstFrame_ > keptStart ? firstFrame_ : keptStart;
        start.leadIn = kept_ + (from - keptStart);
        start.leadInFrames = static_cast<uint32_t>(flightStart - from);
    } else if (firstFrame_ > flightStart) {
        start.firstOffsetBytes = static_cast<uint32_t>((firstFrame_ - flightStart) * 4);
    }
    start.inFlightCount = clock.playing();
    for (uint32_t i = 0; i < start.inFlightCount; ++i) {
        start.inFlight[i] = clock.playingAt(i);
    }
    return start;
}
