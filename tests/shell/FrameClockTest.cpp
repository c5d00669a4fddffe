// The frame clock and the main loop over the fake platform: due-time rounding,
// the pace across the tick counter's wrap, catch-up after a stall, and messages
// before frames. The whole program runs: real engine, real frame renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "shell/FrameClock.h"
#include "shell/Program.h"
#include "voices/FloatMode.h"

namespace {

TEST(FrameClock, DueTimeRoundsToNearestWithTiesToEven)
{
    struct Case {
        double nextFrameTime;
        uint32_t due;
    };
    const Case cases[] = {
        {1226.5, 1226},
        {1227.5, 1228},
        {1226.4999, 1226},
        {1226.5001, 1227},
        {-0.5, 0},
        {-1.5, 0xFFFFFFFEu},
        {-256.0, 0xFFFFFF00u},
        // Past 2^31 and past 2^32 the due time keeps its low 32 bits.
        {2147483648.5, 0x80000000u},
        {4294967296.0 + 28.3125, 28},
        {4294967295.5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dueTick(c.nextFrameTime), c.due) << c.nextFrameTime;
    }
}

TEST(FrameClock, FrameIsDueOnlyStrictlyAfterTheRoundedTimeAcrossTheWrap)
{
    struct Case {
        uint32_t tick;
        double nextFrameTime;
        bool due;
    };
    const Case cases[] = {
        {1000, 1000.0, false},
        {1001, 1000.0, true},
        {1000, 1000.5, false},
        {1001, 1001.5, false},
        {1003, 1001.5, true},
        {1002, 1001.5, false},
        // Tick counter wrapped past 2^32, due time not yet; and the other way round.
        {5, 4294967290.0, true},
        {0xFFFFFFF0u, 4294967296.0 + 5, false},
        // The due time passed 2^31 while the ticks are just below it.
        {0x7FFFFFF0u, 2147483648.0, false},
        {0x80000001u, 2147483648.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameDue(c.tick, c.nextFrameTime), c.due) << c.tick << " vs " << c.nextFrameTime;
    }
}

// Runs the program over the fake platform from start-up until it exits.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = readFloatMode();
        fake::reset();
    }
    void TearDown() override { writeFloatMode(savedMode_); }

    // Starts at the given tick and closes the window once the clock reaches stop.
    int run(uint32_t start, uint32_t stop)
    {
        fake::State& f = fake::state();
        f.ticks = start;
        auto userSwap = f.onSwap;
        f.onSwap = [this, userSwap] {
            swapTicks.push_back(fake::state().ticks);
            events.push_back("frame");
            // A clock that never lets a frame wait would draw forever.
            if (swapTicks.size() == 10000) {
                fake::post(kMessageClose);
            }
            if (userSwap) {
                userSwap();
            }
        };
        auto userSleep = f.onSleep;
        f.onSleep = [this, stop, userSleep] {
            if (userSleep) {
                userSleep();
            }
            if (fake::state().ticks == stop) {
                fake::post(kMessageClose);
            }
        };
        auto userDispatch = f.onDispatch;
        f.onDispatch = [this, userDispatch](uint32_t message) {
            events.push_back("message " + std::to_string(message));
            if (userDispatch) {
                userDispatch(message);
            }
        };
        try {
            startProgram();
            runMainLoop();
        } catch (const fake::Exit& e) {
            return e.status;
        }
        return -1;
    }

    std::vector<uint32_t> swapTicks;
    std::vector<std::string> events;
    uint32_t savedMode_ = 0;
};

TEST_F(MainLoop, NinthFrameFollowsTheEvenRoundingOfItsDueTime)
{
    // After 8 frames the due time is start + 226.5: start + 226 for an even start,
    // start + 227 for an odd one; the frame comes at the first tick past it.
    for (uint32_t start : {1000u, 1001u}) {
        SCOPED_TRACE(start);
        SetUp();
        swapTicks.clear();
        ASSERT_EQ(run(start, start + 400), 0);
        ASSERT_GE(swapTicks.size(), 9u);
        EXPECT_EQ(swapTicks[0], start + 1);  // a due time equal to the tick waits
        EXPECT_EQ(swapTicks[8] - start, start % 2 == 0 ? 227u : 228u);
    }
}

TEST_F(MainLoop, PaceHoldsAcrossTheTickCounterPassing2To31And2To32)
{
    for (uint32_t start : {0x7FFFFF00u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        SetUp();
        swapTicks.clear();
        ASSERT_EQ(run(start, start + 1000), 0);
        // 1000 ms hold 35 or 36 frames, each 28 or 29 ms after the one before.
        ASSERT_GE(swapTicks.size(), 35u);
        ASSERT_LE(swapTicks.size(), 36u);
        for (size_t i = 1; i < swapTicks.size(); ++i) {
            const uint32_t gap = swapTicks[i] - swapTicks[i - 1];
            EXPECT_TRUE(gap == 28 || gap == 29) << i << ": " << gap;
        }
    }
}

TEST_F(MainLoop, StallIsCaughtUpBackToBackWithoutSkipping)
{
    // A message whose handling takes one second, as a long refill would.
    fake::state().onSleep = [] {
        if (fake::state().ticks == 1300) {
            fake::post(kMessagePaint);
        }
    };
    fake::state().onDispatch = [](uint32_t message) {
        if (message == kMessagePaint) {
            fake::state().ticks += 1000;
        }
    };
    ASSERT_EQ(run(1000, 3000), 0);
    // The longest run of frames drawn at one tick, that is without a sleep between.
    int burst = 0;
    for (size_t i = 0, run = 0; i < swapTicks.size(); ++i) {
        run = i > 0 && swapTicks[i] == swapTicks[i - 1] ? run + 1 : 1;
        burst = std::max(burst, static_cast<int>(run));
    }
    EXPECT_GE(burst, 35);
    EXPECT_LE(burst, 36);
    // Over the whole run the count follows elapsed time: 2000 ms, 70 or 71 frames.
    EXPECT_GE(swapTicks.size(), 70u);
    EXPECT_LE(swapTicks.size(), 71u);
}

// A host that draws the frames elsewhere (a page's program thread) has every
// frame's logic run at the ticks it would be drawn at, the noise source taken
// as by the drawn frames, and nothing drawn here.
TEST_F(MainLoop, FramesDrawnElsewhereRunUnseenAtTheSamePace)
{
    ASSERT_EQ(run(1000, 1400), 0);
    const size_t drawn = swapTicks.size();
    const ProgramState afterDrawn = programState;
    ASSERT_GE(drawn, 14u);

    SetUp();
    swapTicks.clear();
    setFramesDrawnElsewhere(true);
    const int status = run(1000, 1400);
    setFramesDrawnElsewhere(false);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fake::state().swaps, 0);
    EXPECT_EQ(programState.sceneFrame, afterDrawn.sceneFrame);
    EXPECT_EQ(static_cast<size_t>(programState.sceneFrame), drawn);
    EXPECT_EQ(programState.noiseState, afterDrawn.noiseState);
}

TEST_F(MainLoop, PendingMessagesAlwaysGoBeforeADueFrame)
{
    // Right after the third frame three messages wait and two frames fall due.
    int frames = 0;
    fake::state().onSwap = [&frames] {
        if (++frames == 3) {
            for (int i = 0; i < 3; ++i) {
                fake::post(kMessagePaint);
            }
            fake::state().ticks += 60;
        }
    };
    ASSERT_EQ(run(500, 900), 0);
    std::vector<std::string> after;
    int seen = 0;
    for (const std::string& e : events) {
        if (seen >= 3 && after.size() < 5) {
            after.push_back(e);
        }
        seen += e == "frame" ? 1 : 0;
    }
    const std::vector<std::string> expected = {"message 15", "message 15", "message 15", "frame", "frame"};
    EXPECT_EQ(after, expected);
}

}  // namespace
