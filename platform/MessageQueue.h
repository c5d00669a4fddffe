// The thread's message queue, for backends whose system keeps none of the Win32
// kind (SDL, the virtual clock, the test fake): posted messages in order, the
// quit request that comes after them, and the rule that a destroyed window's
// messages are never delivered. Fixed size, so posting never allocates.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

class MessageQueue {
public:
    static constexpr uint32_t kCapacity = 256;

    // Appends a message; false when the queue is full, as PostMessage fails then.
    bool post(const PlatformMessage& message);
    // Takes the oldest message; false when there is none.
    bool take(PlatformMessage* message);
    bool empty() const { return count_ == 0; }
    uint32_t size() const { return count_; }
    // Forgets every message for this window, keeping the order of the rest.
    void dropWindow(const PlatformWindow* window);
    // Forgets every message of this number, keeping the order of the rest.
    void dropMessages(uint32_t message);

    // PostQuitMessage: the quit message follows the messages already posted.
    void postQuit() { quitPosted_ = true; }
    // Something for GetMessage to return: a message, or the quit request.
    bool ready() const { return count_ > 0 || quitPosted_; }
    // GetMessage once ready(): the oldest message and true, or else the quit
    // message (the request is then used up) and false.
    bool next(PlatformMessage* message);

    void clear() { *this = MessageQueue{}; }

private:
    PlatformMessage messages_[kCapacity] = {};
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    bool quitPosted_ = false;
};
