// The short list of platform calls that the program's logic is written over.
// Each backend (SDL2, Win32, offscreen, a fake for tests) is one folder under
// platform/ that implements this list; nothing above platform/ includes SDL or
// Win32 headers.
#pragma once

#include "platform/ProgramState.h"

// Shows the frame just drawn on the window's surface (SwapBuffers).
void platformSwapBuffers(PlatformDeviceContext* dc);
