// The short list of platform calls that the program's logic is written over.
//
// Usage. The logic (start-up, main loop, window procedure, audio stream) calls
// only what is declared here; each backend is one folder under platform/ that
// implements the whole list:
//   platform/win32/     the real user32, kernel32, gdi32/WGL and winmm calls
//   platform/sdl/       SDL2 with Mesa's OpenGL, for Linux and anything SDL runs on
//   platform/virtual/   clocks of its own for offline runs (the capture), drawing
//                       through platform/offscreen/ (OSMesa, also used alone by
//                       tools and tests that draw without a window)
//   platform/web/       the browser build's (emscripten): WebGL under a fixed-function
//                       layer of its own, Web Audio, the page's animation frames
//   platform/fake/      a deterministic stand-in for tests (messages, ticks, buffers)
//   platform/skeleton/  a bare backend that makes no window, to start a new one from
// A program links the platform-neutral logic and exactly one backend. Nothing
// above platform/ includes SDL or Win32 headers. The backends that keep their
// own message queue share it (platform/MessageQueue.h) and the window and
// wave-header rules (platform/BackendRules.h).
//
// What every backend guarantees, the way Win32 does:
//   - One thread. Every message reaches the window procedure on the thread that
//     made the window, in the order it was posted.
//   - Creating a window sends it kMessageCreate (the procedure runs inside
//     platformCreateWindow) and then one kMessageSize with the client area's
//     size in pixels, before the window is shown. The window starts hidden.
//   - A sound buffer belongs to the device from platformWaveOutWrite until its
//     kMessageWaveDone arrives (lParam = the WaveHeader*). Buffers play whole and
//     in the order written; each finished buffer is reported once, in order, as a
//     message posted to the window given to platformWaveOutOpen.
//   - A device that is lost (unplugged, its sound server gone) refuses every
//     later write with kWaveErrorNoDriver.
//   - platformTickCount is a 32-bit millisecond clock that wraps; platformSleep(1)
//     gives up the processor for about a millisecond.
//   - Closing the window from outside (a window manager, a quit request) arrives
//     as kMessageClose; nothing is torn down before the procedure sees it.
//
// A new backend: copy platform/skeleton/ to a folder of its own, keep its
// function order, and fill in each body with the platform's own call; the steps
// of its CMakeLists.txt and the lines the program's link needs in
// shell/CMakeLists.txt are in platform/skeleton/CMakeLists.txt.
#pragma once

#include <cstdint>

#include "state/ProgramState.h"
#include "state/SoundBuffer.h"

struct PlatformWindow;  // a window (HWND on Windows)

// Message numbers the window procedure receives; the values are Win32's.
constexpr uint32_t kMessageCreate = 0x0001;   // WM_CREATE
constexpr uint32_t kMessageDestroy = 0x0002;  // WM_DESTROY
constexpr uint32_t kMessageSize = 0x0005;     // WM_SIZE: lParam = width | height << 16
constexpr uint32_t kMessagePaint = 0x000F;    // WM_PAINT
constexpr uint32_t kMessageClose = 0x0010;    // WM_CLOSE
constexpr uint32_t kMessageQuit = 0x0012;     // WM_QUIT: ends platformGetMessage
// A key went down (WM_KEYDOWN), or went down with Alt held or was F10
// (WM_SYSKEYDOWN): wParam = the virtual-key code, lParam as Win32 gives it
// (bit 29: Alt is down; bit 30: the key was already down, a repeat).
constexpr uint32_t kMessageKeyDown = 0x0100;
constexpr uint32_t kMessageSystemKeyDown = 0x0104;
constexpr uint32_t kMessageWaveDone = 0x03BD;  // MM_WOM_DONE: lParam = WaveHeader*

// The virtual-key codes of the keys the program answers to; Win32's values.
constexpr uintptr_t kKeyReturn = 0x0D;    // VK_RETURN (either Enter key)
constexpr uintptr_t kKeyEscape = 0x1B;    // VK_ESCAPE
constexpr uintptr_t kKeyQ = 'Q';          // letters are their upper-case ASCII
constexpr uintptr_t kKeyF11 = 0x7A;       // VK_F11
constexpr uintptr_t kKeyPageUp = 0x21;    // VK_PRIOR
constexpr uintptr_t kKeyPageDown = 0x22;  // VK_NEXT
constexpr uintptr_t kKeyLeft = 0x25;      // VK_LEFT
constexpr uintptr_t kKeyRight = 0x27;     // VK_RIGHT
constexpr intptr_t kKeyAltDown = intptr_t(1) << 29;
constexpr intptr_t kKeyRepeat = intptr_t(1) << 30;

using WindowProcedure = intptr_t (*)(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// One message taken from the queue (MSG without the time and cursor fields).
struct PlatformMessage {
    PlatformWindow* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// ---- Window -------------------------------------------------------------------

// Registers the class that platformCreateWindow makes windows of (RegisterClassExA).
void platformRegisterWindowClass(const char* className, WindowProcedure procedure);
// Makes a hidden overlapped window of default position and size (CreateWindowExA).
// The procedure gets kMessageCreate and then kMessageSize before this returns.
// Null when no window results (no display, creation refused).
PlatformWindow* platformCreateWindow(const char* className, const char* title);
// ShowWindow(SW_SHOWNORMAL), then UpdateWindow.
void platformShowWindow(PlatformWindow* window);
// SetWindowTextA: the window's title from now on.
void platformSetWindowTitle(PlatformWindow* window, const char* title);
// InvalidateRect(no rectangle, no erase), then UpdateWindow.
void platformRedrawWindow(PlatformWindow* window);
// DestroyWindow: kMessageDestroy reaches the procedure before this returns, and
// messages still queued for the window are dropped.
void platformDestroyWindow(PlatformWindow* window);
// DefWindowProcA. For kMessageClose it destroys the window.
intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// PostQuitMessage: the next platformGetMessage after the queue drains gives false.
void platformPostQuitMessage(int exitCode);
// Makes the window's client area width x height pixels (AdjustWindowRectEx,
// then SetWindowPos); the new size arrives as kMessageSize.
void platformSetClientSize(PlatformWindow* window, uint16_t width, uint16_t height);
// Fullscreen on: borderless, covering the display the window is on at its
// resolution, the cursor hidden over it. Off: back to the window's own frame,
// place and size from before, the cursor shown. Either way the new client area
// arrives as kMessageSize.
void platformSetFullscreen(PlatformWindow* window, bool fullscreen);
// A message box (MessageBoxA) for a GUI program that has no console to print
// to; does nothing where a terminal shows stdout and stderr.
void platformShowMessage(const char* text, bool isError);

// ---- Messages -----------------------------------------------------------------

// PeekMessageA(PM_NOREMOVE): is a message waiting? Never blocks.
bool platformPeekMessage();
// GetMessageA: waits for the next message; false when it is the quit message.
bool platformGetMessage(PlatformMessage* message);
// TranslateMessage.
void platformTranslateMessage(const PlatformMessage* message);
// DispatchMessageA: hands the message to its window's procedure.
intptr_t platformDispatchMessage(const PlatformMessage* message);

// ---- Time and process ---------------------------------------------------------

// GetTickCount: milliseconds, 32 bits, wrapping.
uint32_t platformTickCount();
// Sleep.
void platformSleep(uint32_t milliseconds);
// ExitProcess: ends the process with this status; the exit releases whatever
// is still held (window, context, sound device).
[[noreturn]] void platformExitProcess(int status);
// Starts the run later in the piece (call it before the window is made): the
// program's logic runs on the virtual sound clock of platform/SoundClock.h, the
// device silent and nothing shown, until that clock reaches handoverTick with
// nothing left to report; from then on the device plays from sound frame
// firstSoundFrame and the tick count goes on from handoverTick in real time.
void platformStartLater(uint32_t handoverTick, uint64_t firstSoundFrame);
// A late start's sound clock between two passes of the main loop (nothing
// waiting in the queue): the tick, the buffers finished so far, those written
// and not yet finished (oldest first) and the sound of the latest finished
// one, which the device may still have to play part of.
struct LateClock {
    uint32_t tick;
    uint64_t finished;
    uint32_t inFlightCount;
    WaveHeader* inFlight[8];
    bool hasLastFinished;
    uint32_t lastFinished[kBufferFrames];
};
// Reads that clock; false when no late start is under way.
bool platformReadLateClock(LateClock* clock);
// Starts later once more, from a point read before (or from a clock at tick 0
// with nothing written, for a run from its start): the device stops at once
// and drops what it holds, reporting none of it; every finished-buffer message
// not yet taken is dropped too; then the run goes on as after
// platformStartLater, from that point on the virtual clock. The program puts
// back its own state of that point itself.
void platformStartLaterFrom(const LateClock& clock, uint32_t handoverTick, uint64_t firstSoundFrame);
// This process is a copy of the program (a child forked by the watch mode)
// that runs ahead on the virtual sound clock, unseen and unheard, to keep the
// program's state at points later in the piece. From now on it never touches
// the display, the OpenGL context or the sound device again: the messages
// waiting are dropped, no events are asked for, a late start never hands over,
// and platformExitProcess ends it at once (_exit) without closing anything.
void platformRunAheadUnseen();
// A short one-line description of the last failed platform call, for the
// message of a fatal failure; "" when the platform has none.
const char* platformLastError();

// ---- OpenGL context -----------------------------------------------------------

// The pixel format asked for: an RGBA, double-buffered format that draws to
// the window with OpenGL support; the platform picks the closest it has.
struct PixelFormatRequest {
    uint8_t colorBits;
    uint8_t depthBits;
};

// GetDC: the window's drawing surface, held for the whole run.
PlatformDeviceContext* platformGetDC(PlatformWindow* window);
// ReleaseDC.
void platformReleaseDC(PlatformWindow* window, PlatformDeviceContext* dc);
// ChoosePixelFormat, then SetPixelFormat.
bool platformSetPixelFormat(PlatformDeviceContext* dc, const PixelFormatRequest& request);
// wglCreateContext. Null on failure.
PlatformGlContext* platformCreateGlContext(PlatformDeviceContext* dc);
// wglMakeCurrent.
bool platformMakeCurrent(PlatformDeviceContext* dc, PlatformGlContext* context);
// wglDeleteContext: also ends its being current on this thread.
void platformDeleteGlContext(PlatformGlContext* context);
// SwapBuffers: shows the frame just drawn.
void platformSwapBuffers(PlatformDeviceContext* dc);

// ---- Wave output --------------------------------------------------------------

// WAVEFORMATEX.
struct WaveFormat {
    uint16_t formatTag;  // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// One queued sound buffer, laid out as WAVEHDR. The program sets data and
// length and compares headers by address; the other fields are the platform's.
struct WaveHeader {
    char* data;
    uint32_t length;  // bytes
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    WaveHeader* next;
    uintptr_t reserved;
};

// Wave-output results; 0 is success, as in winmm.
constexpr uint32_t kWaveOk = 0;
constexpr uint32_t kWaveErrorGeneric = 1;        // MMSYSERR_ERROR
constexpr uint32_t kWaveErrorBadDevice = 2;      // MMSYSERR_BADDEVICEID
constexpr uint32_t kWaveErrorInvalidHandle = 5;  // MMSYSERR_INVALHANDLE
constexpr uint32_t kWaveErrorNoDriver = 6;       // MMSYSERR_NODRIVER: the device is gone
constexpr uint32_t kWaveErrorNoMemory = 7;       // MMSYSERR_NOMEM
constexpr uint32_t kWaveErrorStillPlaying = 33;  // WAVERR_STILLPLAYING
constexpr uint32_t kWaveErrorUnprepared = 34;    // WAVERR_UNPREPARED

// waveOutOpen(WAVE_MAPPER, CALLBACK_WINDOW): finished buffers are posted to
// notifyWindow as kMessageWaveDone. Sets *device only on success.
uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow);
// waveOutPrepareHeader.
uint32_t platformWaveOutPrepareHeader(PlatformWaveOut* device, WaveHeader* header);
// waveOutWrite: queues the buffer behind those already queued.
uint32_t platformWaveOutWrite(PlatformWaveOut* device, WaveHeader* header);
// waveOutUnprepareHeader: refused while the device still owns the buffer.
uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut* device, WaveHeader* header);
// waveOutReset: stops at once; every queued buffer is returned as finished.
uint32_t platformWaveOutReset(PlatformWaveOut* device);
// waveOutClose.
uint32_t platformWaveOutClose(PlatformWaveOut* device);
