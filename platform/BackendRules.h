// The Win32 rules that every backend keeping its own message queue (SDL, the
// virtual clock, the test fake) follows the same way: how a window is created
// and destroyed, what default processing does, when a message still reaches a
// window, and how the flags of a sound buffer's header move.
#pragma once

#include <cstdint>

#include "platform/MessageQueue.h"
#include "platform/Platform.h"

// The one window such a backend makes: its procedure and whether it still exists.
struct BackendWindow {
    WindowProcedure procedure = nullptr;
    bool alive = false;

    // Creation as CreateWindowEx runs it: the window exists, its procedure gets
    // kMessageCreate and then one kMessageSize with the client area. False when
    // the procedure refused creation (-1); the caller then destroys the window.
    bool create(PlatformWindow* self, WindowProcedure windowProcedure, uint16_t clientWidth, uint16_t clientHeight);
    // Destruction as DestroyWindow runs it: kMessageDestroy while the window
    // still exists, then the messages still queued for it are dropped. False
    // (and nothing done) when it no longer exists.
    bool destroy(PlatformWindow* self, MessageQueue& queue);
    // A message reaches the procedure only while its window exists.
    intptr_t dispatch(PlatformWindow* self, const PlatformMessage& message) const;
};

// kMessageSize's lParam for a client area.
constexpr intptr_t sizeParameter(uint16_t width, uint16_t height)
{
    return static_cast<intptr_t>(width) | (static_cast<intptr_t>(height) << 16);
}

// DefWindowProc for every message such a backend delivers: a close request
// destroys the window (through the backend's platformDestroyWindow); the rest
// is ignored. Returns 0.
inline intptr_t defaultWindowProcedure(PlatformWindow* window, uint32_t message)
{
    if (message == kMessageClose) {
        platformDestroyWindow(window);
    }
    return 0;
}

// A sound buffer's header flags, kept the way winmm keeps them.
namespace waveheader {

constexpr uint32_t kDone = 0x01;      // WHDR_DONE
constexpr uint32_t kPrepared = 0x02;  // WHDR_PREPARED
constexpr uint32_t kQueued = 0x10;    // WHDR_INQUEUE

inline void prepare(WaveHeader* header)
{
    header->flags |= kPrepared;
}
// waveOutWrite's checks of the header: kWaveOk when it may be queued.
inline uint32_t checkWrite(const WaveHeader* header)
{
    if ((header->flags & kPrepared) == 0) {
        return kWaveErrorUnprepared;
    }
    if ((header->flags & kQueued) != 0) {
        return kWaveErrorStillPlaying;
    }
    return kWaveOk;
}
// Queued: the device owns the buffer until it is finished.
inline void markQueued(WaveHeader* header)
{
    header->flags = (header->flags & ~kDone) | kQueued;
}
// Finished: the buffer belongs to the program again.
inline void markDone(WaveHeader* header)
{
    header->flags = (header->flags & ~kQueued) | kDone;
}
// waveOutUnprepareHeader: refused while the device still owns the buffer.
inline uint32_t unprepare(WaveHeader* header)
{
    if ((header->flags & kQueued) != 0) {
        return kWaveErrorStillPlaying;
    }
    header->flags &= ~kPrepared;
    return kWaveOk;
}

}  // namespace waveheader
