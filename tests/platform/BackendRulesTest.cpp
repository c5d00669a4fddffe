// The window and wave-header rules the SDL, virtual and fake backends share.
#include <gtest/gtest.h>

#include <vector>

#include "platform/BackendRules.h"

namespace {

PlatformWindow* const kWindow = reinterpret_cast<PlatformWindow*>(0x10);
PlatformWindow* const kOther = reinterpret_cast<PlatformWindow*>(0x20);

std::vector<uint32_t> seen;
intptr_t refusal = 0;

intptr_t recordingProcedure(PlatformWindow*, uint32_t message, uintptr_t, intptr_t lParam)
{
    seen.push_back(message);
    if (message == kMessageSize) {
        seen.push_back(static_cast<uint32_t>(lParam));
    }
    return message == kMessageCreate ? refusal : 0;
}

TEST(BackendRules, CreationSizeDispatchAndDestructionInWin32Order)
{
    seen.clear();
    refusal = 0;
    BackendWindow window;
    ASSERT_TRUE(window.create(kWindow, recordingProcedure, 1280, 720));
    EXPECT_EQ(seen, (std::vector<uint32_t>{kMessageCreate, kMessageSize, 1280u | 720u << 16}));

    MessageQueue queue;
    queue.post({kWindow, kMessagePaint, 0, 0});
    queue.post({kOther, kMessagePaint, 0, 0});
    seen.clear();
    window.dispatch(kWindow, {kWindow, kMessagePaint, 0, 0});
    window.dispatch(kWindow, {kOther, kMessagePaint, 0, 0});  // not this window's
    EXPECT_EQ(seen, (std::vector<uint32_t>{kMessagePaint}));

    seen.clear();
    EXPECT_TRUE(window.destroy(kWindow, queue));
    EXPECT_FALSE(window.destroy(kWindow, queue));  // only once
    EXPECT_EQ(seen, (std::vector<uint32_t>{kMessageDestroy}));
    EXPECT_EQ(queue.size(), 1u);  // its own message is dropped, the other's kept
    window.dispatch(kWindow, {kWindow, kMessagePaint, 0, 0});
    EXPECT_EQ(seen.size(), 1u);  // nothing reaches a destroyed window

    // A refused creation sends no size; the window exists until destroyed.
    seen.clear();
    refusal = -1;
    EXPECT_FALSE(window.create(kWindow, recordingProcedure, 1, 1));
    EXPECT_EQ(seen, (std::vector<uint32_t>{kMessageCreate}));
    EXPECT_TRUE(window.alive);
}

TEST(BackendRules, WaveHeaderFlagsFollowWinmm)
{
    WaveHeader header{};
    header.flags = 0x80;  // a bit the rules leave alone
    EXPECT_EQ(waveheader::checkWrite(&header), kWaveErrorUnprepared);
    waveheader::prepare(&header);
    EXPECT_EQ(waveheader::checkWrite(&header), kWaveOk);
    waveheader::markQueued(&header);
    EXPECT_EQ(waveheader::checkWrite(&header), kWaveErrorStillPlaying);
    EXPECT_EQ(waveheader::unprepare(&header), kWaveErrorStillPlaying);
    waveheader::markDone(&header);
    EXPECT_EQ(header.flags, 0x80u | waveheader::kPrepared | waveheader::kDone);
    EXPECT_EQ(waveheader::checkWrite(&header), kWaveOk);  // a finished buffer may go again
    waveheader::markQueued(&header);
    EXPECT_EQ(header.flags & waveheader::kDone, 0u);
    waveheader::markDone(&header);
    EXPECT_EQ(waveheader::unprepare(&header), kWaveOk);
    EXPECT_EQ(header.flags, 0x80u | waveheader::kDone);
}

}  // namespace
