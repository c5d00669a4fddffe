// The backends' own message queue keeps Win32's order rules.
#include <gtest/gtest.h>

#include "platform/MessageQueue.h"

namespace {

PlatformWindow* const kWindowA = reinterpret_cast<PlatformWindow*>(0x10);
PlatformWindow* const kWindowB = reinterpret_cast<PlatformWindow*>(0x20);

TEST(MessageQueue, DeliversInOrderDropsADestroyedWindowsMessagesAndQuitsLast)
{
    MessageQueue queue;
    queue.postQuit();
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(queue.post({i % 2 ? kWindowB : kWindowA, kMessageWaveDone, i, 0}));
    }
    queue.dropWindow(kWindowB);
    ASSERT_EQ(queue.size(), 3u);

    // The quit request waits behind what was posted before and after it.
    PlatformMessage m{};
    for (uintptr_t expected : {0u, 2u, 4u}) {
        ASSERT_TRUE(queue.ready());
        ASSERT_TRUE(queue.next(&m));
        EXPECT_EQ(m.window, kWindowA);
        EXPECT_EQ(m.wParam, expected);
    }
    ASSERT_TRUE(queue.ready());
    EXPECT_FALSE(queue.next(&m));
    EXPECT_EQ(m.message, kMessageQuit);
    EXPECT_FALSE(queue.ready());
}

TEST(MessageQueue, AFullQueueRefusesAndKeepsWhatItHolds)
{
    MessageQueue queue;
    // Wrap the ring once so that the full queue does not start at slot 0.
    PlatformMessage m{};
    ASSERT_TRUE(queue.post({kWindowA, kMessageSize, 0, 0}));
    ASSERT_TRUE(queue.take(&m));
    for (uint32_t i = 0; i < MessageQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue.post({kWindowA, kMessageWaveDone, i, 0}));
    }
    EXPECT_FALSE(queue.post({kWindowA, kMessageClose, 0, 0}));
    for (uint32_t i = 0; i < MessageQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue.take(&m));
        EXPECT_EQ(m.wParam, i);
    }
    EXPECT_FALSE(queue.take(&m));
}

}  // namespace
