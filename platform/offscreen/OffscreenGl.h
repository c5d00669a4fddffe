// Offscreen OpenGL drawing (Mesa's OSMesa): a context of any size with no window,
// for tests and tools that draw frames and read their pixels back.
//
// A binary links exactly one platform backend; this one defines platformSwapBuffers,
// which here presents nothing: it counts the frame and calls an optional hook, so a
// tool can read each frame at the moment the program would show it.
//
// Link qvx_platform_offscreen before any library that links libGL: the OSMesa
// entry points must come first, or every gl* call goes to a dispatcher with no
// current context and silently does nothing. openOffscreenGl checks for that.
#pragma once

#include <cstdint>

struct PlatformDeviceContext;

struct Rgb8 {
    uint8_t r, g, b;
};

// Creates an RGBA context with a 24-bit depth buffer of width x height pixels and
// makes it current, closing any earlier one. On failure returns false and points
// *error (if given) at a one-line reason; a size out of range leaves the current
// context as it was.
bool openOffscreenGl(int width, int height, const char** error = nullptr);
void closeOffscreenGl();

int offscreenWidth();
int offscreenHeight();

// The value to store in programState.windowDC while drawing offscreen.
PlatformDeviceContext* offscreenDeviceContext();

// Number of platformSwapBuffers calls since the context was opened.
uint32_t offscreenSwapCount();
// Called by every platformSwapBuffers, after the frame is complete; null for none.
void setOffscreenSwapHook(void (*hook)(void* user), void* user);

// Idle drawing, for the frames on the way to the part of the piece a tool keeps:
// they go to a second context that holds none of the program's display lists
// and lets no pixel be touched, so the pictures' logic runs whole and the
// driver does next to nothing. Turning it off makes the picture's own context
// current again, with its state as it was. False when the idle context cannot
// be made (drawing then stays where it was).
bool setOffscreenIdle(bool idle);

// Reading frames back without waiting for them: the picture is copied into one
// of a few pixel-pack buffers, and a buffer is mapped, its copy done, once the
// next frame is on its way. Where OpenGL has no pixel-pack buffers,
// startOffscreenReadbacks says false and glReadPixels is the way.
bool startOffscreenReadbacks(int count);
void stopOffscreenReadbacks();
// Starts copying the picture (RGBA, bottom row first) into buffer `slot`.
void readOffscreenInto(int slot);
// The copy, once done; valid until unmapOffscreenReadback, which is called on
// the drawing thread before the buffer is read into again. Null on failure.
const uint8_t* mapOffscreenReadback(int slot);
void unmapOffscreenReadback(int slot);

// The whole picture as 8-bit RGB, top row first (width * height * 3 bytes).
void readOffscreenRgb(uint8_t* rgb);
// One pixel in window coordinates: x from the left, y from the bottom.
Rgb8 offscreenPixel(int x, int y);
