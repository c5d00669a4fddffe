// The browser backend: the whole platform call list over a page's canvas,
// WebGL (through the fixed-function layer beside this file) and an
// AudioWorklet, with a message queue of its own.
//
// Usage. The page (web/) calls webplatform::reset with the clock and the
// canvas size, then startProgram, and from then on mainLoopPass until it gives
// false, from every animation frame and after every finished sound buffer.
// The run ends by platformExitProcess, which tells the page and unwinds to it.
//
// The two clocks:
//   - Live: the tick count is the page's performance clock in milliseconds, and
//     sound buffers go to the page's AudioWorklet (Module.qvxSound.write), which
//     plays them whole, in order, and reports each one as it finishes playing;
//     webplatform::soundFinished turns that into MM_WOM_DONE.
//   - Virtual: the tick count starts at 0 and moves only by platformSleep, and
//     the n-th buffer written finishes at n x 5000 / 44100 s, as the offline
//     virtual-clock backend does; nothing is played, and the canvas keeps its
//     picture, so a page can run the program to a moment and look at it.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace webplatform {

enum class Clock { Live, Virtual };

// Back to the start: no window, empty queue, no device. The window's client
// area is width x height pixels, the canvas's drawing-buffer size.
void reset(Clock clock, uint16_t width, uint16_t height);

// The canvas was given a new size: WM_SIZE follows.
void resize(uint16_t width, uint16_t height);

// The worklet has played the buffer it was given with this number (counting
// from 1 in write order) to its end. Numbers from before a reset are ignored.
void soundFinished(uint32_t number);

// The window is asked to close (WM_CLOSE), as when its user closes it.
void close();

// The program has ended (platformExitProcess); the page was told its status.
bool ended();

}  // namespace webplatform
