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

// The whole picture as 8-bit RGB, top row first (width * height * 3 bytes).
void readOffscreenRgb(uint8_t* rgb);
// One pixel in window coordinates: x from the left, y from the bottom.
Rgb8 offscreenPixel(int x, int y);
