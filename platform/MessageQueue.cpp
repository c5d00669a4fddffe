// The message queue of the backends that keep their own.
#include "platform/MessageQueue.h"

// The messages form a ring: head_ is the oldest and the next free slot lies count_ places on,
// wrapping at kCapacity. With head_ 250 and count_ 10, the new message goes to slot 4. A full
// queue keeps what it has.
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

namespace {

// Closes the gaps in place from the head. kept never passes i, so no message is overwritten before
// it has been read.
template <class Drop>
void keepOnly(PlatformMessage* messages, uint32_t head, uint32_t& count, Drop drop)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PlatformMessage& m = messages[(head + i) % MessageQueue::kCapacity];
        if (!drop(m)) {
            messages[(head + kept) % MessageQueue::kCapacity] = m;
            ++kept;
        }
    }
    count = kept;
}

}  // namespace

void MessageQueue::dropWindow(const PlatformWindow* window)
{
    keepOnly(messages_, head_, count_, [window](const PlatformMessage& m) { return m.window == window; });
}

void MessageQueue::dropMessages(uint32_t message)
{
    keepOnly(messages_, head_, count_, [message](const PlatformMessage& m) { return m.message == message; });
}

bool MessageQueue::next(PlatformMessage* message)
{
    if (take(message)) {
        return true;
    }
    // Reached only once the messages are gone, so quit comes last. quitPosted_ is not tested here;
    // callers ask ready() first.
    quitPosted_ = false;
    *message = {nullptr, kMessageQuit, 0, 0};
    return false;
}
