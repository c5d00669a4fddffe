// A bare backend to start a new one from: every platform call in the order of
// platform/Platform.h, the shared window, queue and wave-header rules already
// in place, and each system call left as a comment saying what it must do.
// As it stands it makes no window, so a program linked with it fails its start
// with one line. Copy this folder, rename it, fill in the bodies; the build
// lines a new backend needs are listed in this folder's CMakeLists.txt.
#include <cstdlib>

#include "platform/BackendRules.h"
#include "platform/MessageQueue.h"
#include "platform/Platform.h"

// The system's objects behind the opaque handles.
struct PlatformWindow {
    BackendWindow rules;
    // the system's window
};
struct PlatformDeviceContext {
    PlatformWindow* window;
};
struct PlatformGlContext {
    // the system's OpenGL context
    int unused;
};
struct PlatformWaveOut {
    PlatformWindow* notifyWindow;
    // the system's sound device and the buffers written and not yet finished
};

namespace {

WindowProcedure registeredProcedure = nullptr;
PlatformWindow theWindow;
PlatformDeviceContext theDC;
PlatformWaveOut theDevice;
MessageQueue queue;
const char* lastError = "";

// Turns the system's pending events into posted messages: a close request into
// kMessageClose, a new client area into kMessageSize, a key into
// kMessageKeyDown (kMessageSystemKeyDown with Alt), a finished sound buffer into
// waveheader::markDone and kMessageWaveDone for the device's notifyWindow.
void pumpEvents()
{
}

}  // namespace

// ---- Window -------------------------------------------------------------------

void platformRegisterWindowClass(const char*, WindowProcedure procedure)
{
    registeredProcedure = procedure;
}

PlatformWindow* platformCreateWindow(const char*, const char*)
{
    // Make the hidden window and its GL-capable surface here, then run the
    // creation rules with its client area; on a refusal destroy it again.
    lastError = "this backend makes no window yet";
    return nullptr;
}

void platformShowWindow(PlatformWindow*)
{
    // Show the window.
}

void platformSetWindowTitle(PlatformWindow*, const char*)
{
    // Give the window this title.
}

void platformRedrawWindow(PlatformWindow*)
{
}

void platformDestroyWindow(PlatformWindow* window)
{
    if (window->rules.destroy(window, queue)) {
        // Destroy the system's window.
    }
}

intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t)
{
    return defaultWindowProcedure(window, message);
}

void platformPostQuitMessage(int)
{
    queue.postQuit();
}

void platformSetClientSize(PlatformWindow*, uint16_t, uint16_t)
{
    // Resize the window so that its client area has this size.
}

void platformSetFullscreen(PlatformWindow*, bool)
{
    // Borderless at the display's resolution (or back to the window it was),
    // the cursor hidden while fullscreen.
}

void platformShowMessage(const char*, bool)
{
    // Where the program has no terminal, show the text in a box.
}

// ---- Messages -----------------------------------------------------------------

bool platformPeekMessage()
{
    pumpEvents();
    return queue.ready();
}

bool platformGetMessage(PlatformMessage* message)
{
    for (;;) {
        pumpEvents();
        if (queue.ready()) {
            return queue.next(message);
        }
        // Wait for the system's next event here.
    }
}

void platformTranslateMessage(const PlatformMessage*)
{
}

intptr_t platformDispatchMessage(const PlatformMessage* message)
{
    return message->window == nullptr ? 0 : message->window->rules.dispatch(message->window, *message);
}

// ---- Time and process ---------------------------------------------------------

uint32_t platformTickCount()
{
    // The system's millisecond clock, 32 bits, wrapping.
    return 0;
}

void platformSleep(uint32_t)
{
}

void platformExitProcess(int status)
{
    // Release what the system does not release at exit, then end the process.
    std::exit(status);
}

void platformStartLater(uint32_t, uint64_t)
{
    // Keep a LateStart (platform/SoundClock.h): while it is active the tick
    // count, sleeping, the wave writes and their finished messages go by its
    // clock and nothing is swapped; once due, hand its buffers to the device.
}

bool platformReadLateClock(LateClock*)
{
    // With a LateStart kept: true while it is active, and its read point.
    return false;
}

void platformStartLaterFrom(const LateClock&, uint32_t, uint64_t)
{
    // Drop what the device holds without reporting it, drop the finished-buffer
    // messages waiting in the queue, then resume the LateStart from the point.
}

void platformRunAheadUnseen()
{
    // Only the watch mode forks a copy that runs ahead. With it: drop the
    // messages waiting, and from now on make no call of the system's window,
    // graphics or sound (no events pumped, no hand-over, an exit without
    // closing anything).
}

const char* platformLastError()
{
    return lastError;
}

// ---- OpenGL context -----------------------------------------------------------

PlatformDeviceContext* platformGetDC(PlatformWindow* window)
{
    theDC.window = window;
    return &theDC;
}

void platformReleaseDC(PlatformWindow*, PlatformDeviceContext* dc)
{
    dc->window = nullptr;
}

bool platformSetPixelFormat(PlatformDeviceContext*, const PixelFormatRequest&)
{
    // Choose the closest RGBA, double-buffered format with a depth buffer.
    return false;
}

PlatformGlContext* platformCreateGlContext(PlatformDeviceContext*)
{
    return nullptr;
}

bool platformMakeCurrent(PlatformDeviceContext*, PlatformGlContext*)
{
    return false;
}

void platformDeleteGlContext(PlatformGlContext*)
{
}

void platformSwapBuffers(PlatformDeviceContext*)
{
}

// ---- Wave output --------------------------------------------------------------

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat&, PlatformWindow* notifyWindow)
{
    // Open the system's device; playing starts with the first buffer written.
    theDevice.notifyWindow = notifyWindow;
    (void)device;
    lastError = "this backend has no sound device yet";
    return kWaveErrorBadDevice;
}

uint32_t platformWaveOutPrepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    waveheader::prepare(header);
    return kWaveOk;
}

uint32_t platformWaveOutWrite(PlatformWaveOut*, WaveHeader* header)
{
    const uint32_t writable = waveheader::checkWrite(header);
    if (writable != kWaveOk) {
        return writable;
    }
    waveheader::markQueued(header);
    // Hand the buffer to the device behind those already queued.
    return kWaveOk;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    return waveheader::unprepare(header);
}

uint32_t platformWaveOutReset(PlatformWaveOut*)
{
    // Stop at once and report every queued buffer finished, in order.
    return kWaveOk;
}

uint32_t platformWaveOutClose(PlatformWaveOut*)
{
    return kWaveOk;
}
