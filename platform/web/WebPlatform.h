// The browser backend: the whole platform call list over a page's canvas,
// WebGL (through the fixed-function layer beside this file) and an
// AudioWorklet, with a message queue of its own.
//
// Usage. The page (web/) calls webplatform::reset with the mode and the
// canvas size, then startProgram, and from then on mainLoopPass until it gives
// false. The run ends by platformExitProcess, which tells the page (its
// Module.qvxProgramEnded) and unwinds to it.
//
// The three modes:
//   - Program: the page's program thread (a worker), with no canvas. The tick
//     count is the thread's performance clock in milliseconds; sound buffers go
//     to the player (Module.qvxSound.write), which plays them whole, in order,
//     and reports each one as it starts to play; webplatform::soundFinished
//     turns that into MM_WOM_DONE. The window's OpenGL context is a stand-in
//     and the fixed-function layer is never started, so the pictures' calls
//     draw nothing; the frames are drawn by the page from their frame states.
//   - Pictures: the page's own thread, which draws those frames on its canvas
//     through WebGL. The sound device takes buffers and never finishes them
//     (the program's start-up renders its two); the page draws each frame from
//     the state it is handed, and the window's messages (its size) are
//     dispatched before.
//   - Virtual: the whole program on the page's thread, on a clock that starts
//     at 0 and moves only by platformSleep: the n-th buffer written finishes at
//     n x 5000 / 44100 s, as the offline virtual-clock backend does; nothing is
//     played, and the canvas keeps its picture, so a page can run the program
//     to a moment and look at it.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace webplatform {

enum class Mode { Program, Pictures, Virtual };

// Back to the start: no window, empty queue, no device. The window's client
// area is width x height pixels, the canvas's drawing-buffer size.
void reset(Mode mode, uint16_t width, uint16_t height);

// The canvas was given a new size: WM_SIZE follows.
void resize(uint16_t width, uint16_t height);

// The player has taken the buffer it was given with this number (counting
// from 1 in write order), as it starts to play it. Numbers from before a reset
// are ignored.
void soundFinished(uint32_t number);

// The window is asked to close (WM_CLOSE), as when its user closes it.
void close();

// The program has ended (platformExitProcess); the page was told its status.
bool ended();

}  // namespace webplatform
