// The window procedure of the program's one window, its creation work and the
// projection that keeps the picture's proportions for any window shape.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

// Creation, size, close, destroy, finished-buffer and key messages; every other
// message gets default processing. Esc and Q close the window as a close request
// does; F11 and Alt+Enter switch fullscreen on and off.
intptr_t windowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// OpenGL context and fixed state, curve table, synthesiser, then the sound.
intptr_t onCreate(PlatformWindow* window);

// Viewport and perspective for a client area of width x height pixels: the near
// plane always shows at least -1..1 across and -0.75..0.75 up. An empty client
// area (a minimised window) keeps the previous projection.
void setProjection(uint16_t width, uint16_t height);

// Fullscreen on or off, and which it is (off from each window creation on).
void setFullscreen(PlatformWindow* window, bool on);
bool isFullscreen();
