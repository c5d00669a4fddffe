// Start-up order, the window procedure's message table and the end of the run,
// with the whole program over the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/Timeline.h"
#include "platform/fake/FakePlatform.h"
#include "shell/Program.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "shell/Window.h"
#include "voices/FloatMode.h"

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = readFloatMode();
        fake::reset();
        fake::state().headerName = [](const WaveHeader* h) {
            return std::string(h == &headerA ? "A" : h == &headerB ? "B" : "?");
        };
    }
    void TearDown() override { writeFloatMode(savedMode_); }

    // Position of each entry in the log, in the order given; -1 when missing.
    static std::vector<long> positions(const std::vector<std::string>& entries)
    {
        const std::vector<std::string>& log = fake::state().log;
        std::vector<long> result;
        for (const std::string& e : entries) {
            auto it = std::find(log.begin(), log.end(), e);
            result.push_back(it == log.end() ? -1 : it - log.begin());
        }
        return result;
    }

    uint32_t savedMode_ = 0;
};

TEST_F(Startup, WindowCreationSetsUpGraphicsAndSoundBeforeTheWindowShows)
{
    fake::state().ticks = 0x89ABCDEFu;
    startProgram();
    const std::vector<std::string> order = {
        "registerClass cQuorvanthelix",
        "createWindow cQuorvanthelix Quorvanthelix",
        "getDC",
        "setPixelFormat 24 32",
        "createGlContext",
        "makeCurrent",
        "redrawWindow",
        "waveOutOpen 44100 2 16",
        "prepare A",
        "write A",
        "prepare B",
        "write B",
        "showWindow",
    };
    const std::vector<long> at = positions(order);
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << order[i];
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << order[i - 1] << " before " << order[i];
        }
    }
    // The first scene entry is loaded and counted before the window exists; the
    // frame clock starts from the tick count read after showing the window.
    EXPECT_EQ(programState.sceneCursor, kSceneScript + 2);
    EXPECT_EQ(programState.sceneBuffersLeft, 15);
    EXPECT_EQ(programState.nextFrameTime, static_cast<double>(static_cast<int32_t>(0x89ABCDEFu)));
    // Flush-to-zero and underflow masked, denormals-are-zero left clear.
    EXPECT_EQ(readFloatMode() & 0x8840u, 0x8800u);
    // Window creation set up the curve table and the synthesiser and queued the
    // song's first two buffers: going on from there gives the offline render.
    // (The song is silent until buffer 17, so the comparison runs past it.)
    constexpr int kCompared = 20;
    std::vector<uint32_t> played(bufferA, bufferA + kBufferFrames);
    played.insert(played.end(), bufferB, bufferB + kBufferFrames);
    played.resize(kCompared * kBufferFrames);
    for (int n = 2; n < kCompared; ++n) {
        renderBuffer(played.data() + n * kBufferFrames, kBufferBytes);
    }
    std::vector<uint32_t> offline(kCompared * kBufferFrames);
    startSong(nullptr);
    for (int n = 0; n < kCompared; ++n) {
        renderBuffer(offline.data() + n * kBufferFrames, kBufferBytes);
    }
    EXPECT_TRUE(std::any_of(offline.begin(), offline.end(), [](uint32_t w) { return w != 0; }));
    EXPECT_TRUE(played == offline);
}

TEST_F(Startup, NoWindowExitsWithOneAndSaysSo)
{
    fake::state().failCreateWindow = true;
    ::testing::internal::CaptureStderr();
    int status = -1;
    try {
        startProgram();
    } catch (const fake::Exit& e) {
        status = e.status;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvanthelix: cannot create the window: fake failure\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake::count("waveOutOpen 44100 2 16"), 0);
}

TEST_F(Startup, WindowProcedureHandlesItsFiveMessagesAndDefaultsTheRest)
{
    startProgram();
    struct Case {
        uint32_t message;
        intptr_t lParam;
        bool defaulted;
    };
    const Case cases[] = {
        {kMessageSize, 400 | (300 << 16), false},
        {kMessageSize, 0, false},
        {kMessagePaint, 0, true},
        {0x0014, 0, true},  // WM_ERASEBKGND
        {0x0400, 0, true},  // a message of the program's own range
    };
    for (const Case& c : cases) {
        fake::state().log.clear();
        EXPECT_EQ(windowProc(fake::window(), c.message, 0, c.lParam), 0);
        EXPECT_EQ(fake::count("default " + std::to_string(c.message)), c.defaulted ? 1 : 0) << c.message;
    }

    // Close: the close handling, then default processing destroys the window,
    // whose destruction posts the quit message.
    fake::state().log.clear();
    windowProc(fake::window(), kMessageClose, 0, 0);
    const std::vector<long> at = positions(
        {"deleteGlContext", "releaseDC", "waveOutReset", "waveOutClose", "default 16", "destroyWindow", "postQuit"});
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i - 1], 0);
        EXPECT_LT(at[i - 1], at[i]);
    }
    EXPECT_FALSE(fake::state().window.alive);
}

TEST_F(Startup, SongEndDestroysTheWindowAndTheLoopExitsWithZero)
{
    // The built-in song's length in buffers, rendered offline the way the
    // stream renders it.
    startProgram();
    int songBuffers = 0;
    uint32_t scratch[kBufferFrames];
    while (renderBuffer(scratch, kBufferBytes) != 0) {
        ++songBuffers;
    }
    songBuffers += 2;  // the two start-up buffers
    ASSERT_GE(songBuffers, 3);

    // Now the run itself: the device plays one buffer per sleep, so the whole
    // run passes through the main loop.
    SetUp();
    fake::state().onSleep = [] { fake::finishBuffer(); };
    int status = -1;
    try {
        startProgram();
        runMainLoop();
    } catch (const fake::Exit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake::state().written.size(), static_cast<size_t>(songBuffers));
    EXPECT_EQ(fake::count("destroyWindow"), 1);
    // The end-of-song path leaves the device and context to the process exit.
    EXPECT_EQ(fake::count("waveOutClose"), 0);
    EXPECT_EQ(fake::count("deleteGlContext"), 0);
}

}  // namespace
