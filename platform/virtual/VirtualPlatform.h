// The virtual-clock backend: the whole platform call list on clocks of its own,
// so the program's own logic runs offline and gives the same result every time.
//
// Usage. A tool opens an offscreen OpenGL context first (platform/offscreen/,
// which also supplies platformSwapBuffers), calls virtualclock::reset with that
// size, sets a sound sink, then runs startProgram and runMainLoop; the run ends
// by an exception: virtualclock::Exit from platformExitProcess, or whatever the
// tool's own hooks throw to stop early.
//
// The clocks:
//   - The tick count starts at 0 and moves only by platformSleep, so the frame
//     clock starts at tick 0 and drawing takes no time at all.
//   - The sound starts at 0 ms, when the program has queued its two start-up
//     buffers. The n-th buffer written (counting from 1) finishes at
//     n x 5000 / 44100 s; its finished message is posted once the tick count has
//     reached that time, so a notice due at tau ms is handled before any frame
//     drawn at a tick t >= tau.
//   - Every buffer the program queues reaches the sound sink as it is written,
//     in play order; the program leaves a queued buffer alone until it is
//     reported finished, so these are the bytes that would be heard.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/SoundClock.h"
#include "state/SoundBuffer.h"

namespace virtualclock {

// platformExitProcess throws this: the program has ended with this status.
struct Exit {
    int status;
};

// GetMessageA would wait for ever: nothing is queued, nothing is playing and
// no quit has been posted.
struct Stalled {};

// Receives each written buffer: its frames (left sample in the low 16 bits), how
// many, and the number of its first frame counted from the start of the sound.
using SoundSink = void (*)(void* user, const uint32_t* frames, uint32_t count, uint64_t firstFrame);

// Back to the start: no window, empty queue, tick 0, no device. The window's
// client area will be width x height pixels (the offscreen picture's size).
void reset(uint16_t clientWidth, uint16_t clientHeight);
void setSoundSink(SoundSink sink, void* user);

// Posts a message to the window, as a viewer's key or a close from outside
// would arrive.
void post(uint32_t message, uintptr_t wParam, intptr_t lParam);

uint32_t tick();
// Buffers written to the device, and buffers it has reported finished.
uint64_t buffersWritten();
uint64_t buffersFinished();

}  // namespace virtualclock
