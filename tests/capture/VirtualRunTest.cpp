// The whole program, start-up to its own end, over the virtual-clock backend and
// a small offscreen picture, with a short fixture song: when frames are drawn,
// which finished buffers come before them, what the sound sink receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/FrameClock.h"
#include "shell/Program.h"
#include "tests/capture/FixtureSongRun.h"
#include "tools/capture/Capture.h"
#include "visuals/Gl.h"

namespace {

struct FrameSeen {
    uint32_t tick;
    uint64_t finished;
};

struct SoundSeen {
    uint64_t firstFrame;
    uint32_t count;
};

struct Recording {
    std::vector<FrameSeen> frames;
    std::vector<SoundSeen> sound;
};

void onSwap(void* user)
{
    static_cast<Recording*>(user)->frames.push_back({virtualclock::tick(), virtualclock::buffersFinished()});
}

void onSound(void* user, const uint32_t*, uint32_t count, uint64_t firstFrame)
{
    static_cast<Recording*>(user)->sound.push_back({firstFrame, count});
}

class VirtualRun : public FixtureSongRun {
protected:
    void SetUp() override
    {
        FixtureSongRun::SetUp();
        if (HasFatalFailure()) return;
        virtualclock::reset(kWidth, kHeight);
        virtualclock::setSoundSink(onSound, &recording_);
        setOffscreenSwapHook(onSwap, &recording_);
    }

    // Start-up and the main loop until the program ends itself; its exit status.
    int runProgram()
    {
        try {
            startProgram();
            runMainLoop();
        } catch (const virtualclock::Exit& e) {
            return e.status;
        }
        return -1;
    }

    Recording recording_;
};

TEST_F(VirtualRun, FramesFallOnTheTickAfterTheirDueTimeWithEveryDueBufferHandledFirst)
{
    ASSERT_EQ(runProgram(), 0);
    const uint64_t buffers = songFrames(view_, 5000) / 5000;
    ASSERT_GT(buffers, 20u);
    EXPECT_EQ(virtualclock::buffersWritten(), buffers);

    const std::vector<FrameSeen>& frames = recording_.frames;
    ASSERT_EQ(frames.size(), framesOfWholeRun(buffers));
    for (size_t k = 0; k < frames.size(); ++k) {
        const double due = static_cast<double>(k) * 28.3125;
        ASSERT_EQ(frames[k].tick, dueTick(due) + 1) << "frame " << k;
        // Buffer n finishes at n x 5000 / 44100 s: those due by this tick have
        // been handled, none later.
        const uint64_t due_buffers = static_cast<uint64_t>(frames[k].tick) * 44100 / 5000000;
        ASSERT_EQ(frames[k].finished, due_buffers < buffers ? due_buffers : buffers) << "frame " << k;
    }
    // The last buffer's message ended the run before another frame was drawn.
    const uint32_t endTick = static_cast<uint32_t>((buffers * 5000000 + 44099) / 44100);
    EXPECT_EQ(virtualclock::tick(), endTick);
    EXPECT_LT(frames.back().tick, endTick);
    EXPECT_GE(frames.back().tick + 29, endTick);
}

TEST_F(VirtualRun, SoundArrivesWholeAndInPlayOrderAndTheWindowHasThePictureSize)
{
    ASSERT_EQ(runProgram(), 0);
    const std::vector<SoundSeen>& sound = recording_.sound;
    ASSERT_EQ(sound.size(), virtualclock::buffersWritten());
    for (size_t i = 0; i < sound.size(); ++i) {
        EXPECT_EQ(sound[i].firstFrame, i * 5000) << i;
        EXPECT_EQ(sound[i].count, 5000u) << i;
    }
    // The size message carried the picture's size to the program's projection.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
}

// A key or a close arrives after the 40th frame; the run ends there.
struct LateMessage {
    Recording* recording;
    uint32_t message;
    uintptr_t key;
    intptr_t lParam;
};

void postAfterFrame40(void* user)
{
    const LateMessage& m = *static_cast<LateMessage*>(user);
    onSwap(m.recording);
    if (m.recording->frames.size() == 40) {
        virtualclock::post(m.message, m.key, m.lParam);
    }
}

TEST_F(VirtualRun, EscAndQEndTheRunAsACloseDoesAndOtherKeysDoNot)
{
    struct Case {
        uint32_t message;
        uintptr_t key;
        intptr_t lParam;
    };
    // The close first: the others must end at the same frame and buffer.
    const Case cases[] = {
        {kMessageClose, 0, 0},
        {kMessageKeyDown, kKeyEscape, 1},
        {kMessageKeyDown, kKeyQ, 1},
        {kMessageKeyDown, kKeyF11, 1},  // fullscreen: the offscreen picture keeps its size
    };
    size_t closedFrames = 0;
    uint64_t closedBuffers = 0;
    for (const Case& c : cases) {
        TearDown();
        recording_ = Recording{};
        SetUp();
        LateMessage late{&recording_, c.message, c.key, c.lParam};
        setOffscreenSwapHook(postAfterFrame40, &late);
        ASSERT_EQ(runProgram(), 0) << c.key;
        if (c.message == kMessageClose) {
            closedFrames = recording_.frames.size();
            closedBuffers = virtualclock::buffersWritten();
            EXPECT_LT(closedFrames, 45u);
        } else if (c.key == kKeyF11) {
            EXPECT_GT(recording_.frames.size(), closedFrames + 100);  // played on to the song's end
        } else {
            EXPECT_EQ(recording_.frames.size(), closedFrames) << c.key;
            EXPECT_EQ(virtualclock::buffersWritten(), closedBuffers) << c.key;
        }
    }
}

}  // namespace
