// The virtual sound clock, and where a late start's sound begins at its hand-over.
#include <gtest/gtest.h>

#include <vector>

#include "platform/BackendRules.h"
#include "platform/SoundClock.h"

namespace {

TEST(SoundClock, BuffersFinishInOrderAtNTimes5000Over44100Seconds)
{
    WaveHeader a{};
    WaveHeader b{};
    SoundClock clock;
    ASSERT_TRUE(clock.write(&a));
    ASSERT_TRUE(clock.write(&b));
    // Buffer 1 ends at 113.38 ms, buffer 2 at 226.76 ms.
    clock.tick = 113;
    EXPECT_EQ(clock.takeFinished(), nullptr);
    clock.tick = 114;
    uint64_t number = 0;
    EXPECT_EQ(clock.takeFinished(&number), &a);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(a.flags & waveheader::kDone, waveheader::kDone);
    EXPECT_EQ(clock.takeFinished(), nullptr);
    clock.tick = 227;
    EXPECT_EQ(clock.takeFinished(&number), &b);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(clock.finished(), 2u);
    EXPECT_EQ(clock.playing(), 0u);
}

// Runs a late start's clock the way the stream uses it: two buffers in flight,
// each finished one refilled and written again, until the hand-over tick.
LateStart::Start runTo(LateStart& late, uint32_t handoverTick, std::vector<uint32_t>& a, std::vector<uint32_t>& b,
                       WaveHeader& ha, WaveHeader& hb)
{
    uint32_t next = 0;  // the first frame number the next refill holds
    auto fill = [&](std::vector<uint32_t>& buffer) {
        for (uint32_t& frame : buffer) {
            frame = next++;
        }
    };
    fill(a);
    fill(b);
    late.clock.write(&ha);
    late.clock.write(&hb);
    while (late.clock.tick < handoverTick) {
        ++late.clock.tick;
        while (WaveHeader* done = late.takeFinished()) {
            fill(done == &ha ? a : b);
            late.clock.write(done);
        }
    }
    return late.handOver();
}

TEST(LateStart, TheSoundBeginsAtTheMomentsFrameWhereverItLies)
{
    struct Case {
        uint32_t handoverTick;
        uint64_t firstFrame;
        uint32_t leadInFrames;
        uint32_t firstOffsetBytes;
    };
    const Case cases[] = {
        {60023, 2646992, 0, 1992 * 4},  // inside the buffer in flight
        {50341, 2219977, 23, 0},        // the last 23 frames of a buffer already finished
        {1, 0, 0, 0},                   // the very start
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> a(kBufferFrames);
        std::vector<uint32_t> b(kBufferFrames);
        WaveHeader ha{reinterpret_cast<char*>(a.data()), kBufferBytes, 0, 0, 0, 0, nullptr, 0};
        WaveHeader hb{reinterpret_cast<char*>(b.data()), kBufferBytes, 0, 0, 0, 0, nullptr, 0};
        LateStart late;
        late.begin(c.handoverTick, c.firstFrame);
        const LateStart::Start start = runTo(late, c.handoverTick, a, b, ha, hb);
        EXPECT_FALSE(late.active());
        EXPECT_EQ(start.leadInFrames, c.leadInFrames) << c.firstFrame;
        EXPECT_EQ(start.firstOffsetBytes, c.firstOffsetBytes) << c.firstFrame;
        ASSERT_EQ(start.inFlightCount, 2u);
        // Played in order, the frames run on from the moment without a gap.
        std::vector<uint32_t> played;
        if (start.leadIn != nullptr) {
            played.assign(start.leadIn, start.leadIn + start.leadInFrames);
        }
        for (uint32_t i = 0; i < start.inFlightCount; ++i) {
            const uint32_t* frames = reinterpret_cast<const uint32_t*>(start.inFlight[i]->data);
            const uint32_t skip = i == 0 ? start.firstOffsetBytes / 4 : 0;
            played.insert(played.end(), frames + skip, frames + kBufferFrames);
        }
        for (size_t i = 0; i < played.size(); ++i) {
            ASSERT_EQ(played[i], c.firstFrame + i) << c.firstFrame << " at " << i;
        }
    }
}

}  // namespace
