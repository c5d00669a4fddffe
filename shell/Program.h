// Start-up and the main loop: the program's entry and its only loop.
#pragma once

#include <cstdint>

#include "shell/Options.h"

// The window class and title the program registers and shows.
extern const char kWindowClassName[];
extern const char kWindowTitle[];

// Clears the mutable storage, sets flush-to-zero, loads the first scene entry,
// creates the window (which sets up OpenGL and starts the sound), gives it the
// size and fullscreen the options ask for, shows it and starts the frame clock.
// Ends the process (status 1) if no window results.
void startProgram(const ProgramOptions& options = ProgramOptions{});

struct LateClock;
struct ProgramCheckpoint;

// Starts the run again in this process, with the window and the sound device
// it has, at a moment of the selected song (as startProgram does with --from):
// from the song's start on the virtual clocks when checkpoint is null, else
// from the checkpoint and the late clock read with it, which must come before
// the moment. The sound of now stops at once; the new one is heard from the
// moment on once its frame is due.
void startAgainAt(uint64_t fromUs, const ProgramCheckpoint* checkpoint, const LateClock* clock);

// The tick at which the frame of a moment is drawn on the virtual clocks: a
// late start hands over to real time there.
uint32_t handoverTickOf(uint64_t fromUs);

// Dispatches every waiting message first; with the queue empty, draws a frame
// when one is due and otherwise sleeps a millisecond. Frames are never skipped:
// after a stall the missed ones are drawn back to back. Ends the process with
// status 0 when the quit message arrives.
[[noreturn]] void runMainLoop();

// One pass of that loop: dispatches the oldest waiting message, or else draws
// the frame that is due. False when there was nothing to do, where the loop
// sleeps; a host that owns the loop itself (a browser page) calls this until
// it gives false.
bool mainLoopPass();

// For a host that draws the pictures elsewhere, from the frame state each frame
// starts with (a page's program thread, whose page draws them): every frame's
// logic then runs unseen here, none drawn. Kept across starts; off by default.
void setFramesDrawnElsewhere(bool elsewhere);

// Where the run is in the piece now, in microseconds from its first sound, on
// the tick count the frame clock runs on.
uint64_t programMomentUs();
