// The message queue of the backends that keep their own.
#include "platform/MessageQueue.h"

bool MessageQueue::post(const PlatformMessage& message)
{
    if (count_ == kCapacity) {
        return false;
    }
    messages_[(head_ + count_) % kCapacity] = message;
    ++count_;
    return true;
}

bool MessageQueue::take(PlatformMessage* message)
{
    if (count_ == 0) {
        return false;
    }
    *message = messages_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

void MessageQueue::dropWindow(const PlatformWindow* window)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        const PlatformMessage& m = messages_[(head_ + i) % kCapacity];
        if (m.window != window) {
            messages_[(head_ + kept) % kCapacity] = m;
            ++kept;
        }
    }
    count_ = kept;
}

bool MessageQueue::next(PlatformMessage* message)
{
    if (take(message)) {
        return true;
    }
    quitPosted_ = false;
    *message = {nullptr, kMessageQuit, 0, 0};
    return false;
}
