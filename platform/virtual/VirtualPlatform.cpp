// The virtual-clock backend: one window, a message queue, a millisecond tick
// that only sleeping moves, and a wave device that finishes buffers on a fixed
// sound clock; OpenGL is the offscreen context the tool has opened.
#include "platform/virtual/VirtualPlatform.h"

#include <unistd.h>

#include "platform/BackendRules.h"
#include "platform/MessageQueue.h"
#include "platform/SoundClock.h"
#include "platform/offscreen/OffscreenGl.h"

struct PlatformWindow {
    int unused;
};
struct PlatformGlContext {
    int unused;
};
struct PlatformWaveOut {
    int unused;
};

namespace {

struct State {
    uint16_t clientWidth = 0;
    uint16_t clientHeight = 0;
    BackendWindow window;
    MessageQueue queue;

    SoundClock clock;

    bool deviceOpen = false;
    PlatformWindow* notifyWindow = nullptr;
    uint64_t framesWritten = 0;

    virtualclock::SoundSink sink = nullptr;
    void* sinkUser = nullptr;

    // A forked copy running ahead: nothing reaches the sink, and the exit is
    // the process's own rather than the tool's exception.
    bool unseenCopy = false;
};

State state;
PlatformWindow theWindow;
PlatformGlContext theContext;
PlatformWaveOut theDevice;

void notify(WaveHeader* header)
{
    // A notice for a window that no longer exists is never delivered.
    if (state.window.alive && state.notifyWindow == &theWindow) {
        state.queue.post({state.notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header)});
    }
}

// Posts the finished-buffer messages whose time has come, oldest first.
void postDueNotices()
{
    while (WaveHeader* header = state.clock.takeFinished()) {
        notify(header);
    }
}

}  // namespace

namespace virtualclock {

void reset(uint16_t clientWidth, uint16_t clientHeight)
{
    state = State{};
    state.clientWidth = clientWidth;
    state.clientHeight = clientHeight;
}

void setSoundSink(SoundSink sink, void* user)
{
    state.sink = sink;
    state.sinkUser = user;
}

void post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    state.queue.post({&theWindow, message, wParam, lParam});
}

uint32_t tick()
{
    return state.clock.tick;
}

uint64_t buffersWritten()
{
    return state.clock.written();
}

uint64_t buffersFinished()
{
    return state.clock.finished();
}

}  // namespace virtualclock

// ---- Window -------------------------------------------------------------------

void platformRegisterWindowClass(const char*, WindowProcedure procedure)
{
    state.window.procedure = procedure;
}

PlatformWindow* platformCreateWindow(const char*, const char*)
{
    if (state.window.procedure == nullptr || state.window.alive) {
        return nullptr;
    }
    if (!state.window.create(&theWindow, state.window.procedure, state.clientWidth, state.clientHeight)) {
        platformDestroyWindow(&theWindow);
        return nullptr;
    }
    return &theWindow;
}

void platformShowWindow(PlatformWindow*)
{
}

void platformSetWindowTitle(PlatformWindow*, const char*)
{
    // Nothing shows a title.
}

void platformRedrawWindow(PlatformWindow*)
{
}

void platformDestroyWindow(PlatformWindow* window)
{
    if (window == &theWindow) {
        state.window.destroy(window, state.queue);
    }
}

intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t)
{
    return defaultWindowProcedure(window, message);
}

void platformPostQuitMessage(int)
{
    state.queue.postQuit();
}

// The picture keeps the offscreen size it was opened at: the window's shape
// changes nothing, and no size message comes.
void platformSetClientSize(PlatformWindow*, uint16_t, uint16_t)
{
}

void platformSetFullscreen(PlatformWindow*, bool)
{
}

void platformShowMessage(const char*, bool)
{
}

// ---- Messages -----------------------------------------------------------------

bool platformPeekMessage()
{
    postDueNotices();
    return state.queue.ready();
}

bool platformGetMessage(PlatformMessage* message)
{
    postDueNotices();
    // Waiting for a message is waiting for the next buffer to finish: the clock
    // moves on to that moment.
    while (!state.queue.ready()) {
        if (state.clock.playing() == 0) {
            throw virtualclock::Stalled{};
        }
        ++state.clock.tick;
        postDueNotices();
    }
    return state.queue.next(message);
}

void platformTranslateMessage(const PlatformMessage*)
{
}

intptr_t platformDispatchMessage(const PlatformMessage* message)
{
    return state.window.dispatch(&theWindow, *message);
}

// ---- Time and process ---------------------------------------------------------

uint32_t platformTickCount()
{
    return state.clock.tick;
}

void platformSleep(uint32_t milliseconds)
{
    state.clock.tick += milliseconds;
}

void platformExitProcess(int status)
{
    if (state.unseenCopy) {
        _exit(status);
    }
    throw virtualclock::Exit{status};
}

// The whole run is on the virtual clock already.
void platformStartLater(uint32_t, uint64_t)
{
}

// The clock is always the virtual one; the device keeps no sound of its own.
bool platformReadLateClock(LateClock* clock)
{
    clock->tick = state.clock.tick;
    clock->finished = state.clock.finished();
    clock->inFlightCount = state.clock.playing();
    for (uint32_t i = 0; i < clock->inFlightCount; ++i) {
        clock->inFlight[i] = state.clock.playingAt(i);
    }
    clock->hasLastFinished = false;
    return true;
}

// The sink hears the buffers written from the point on again, numbered from it.
void platformStartLaterFrom(const LateClock& clock, uint32_t, uint64_t)
{
    state.clock.restore(clock.tick, clock.finished, clock.inFlight, clock.inFlightCount);
    state.queue.dropMessages(kMessageWaveDone);
    state.framesWritten = state.clock.written() * kBufferFrames;
}

void platformRunAheadUnseen()
{
    state.unseenCopy = true;
    state.sink = nullptr;
    state.sinkUser = nullptr;
    state.queue.clear();
}

const char* platformLastError()
{
    return "";
}

// ---- OpenGL context -----------------------------------------------------------

// The window draws into the offscreen picture; its swap is the offscreen one.
PlatformDeviceContext* platformGetDC(PlatformWindow*)
{
    return offscreenDeviceContext();
}

void platformReleaseDC(PlatformWindow*, PlatformDeviceContext*)
{
}

bool platformSetPixelFormat(PlatformDeviceContext*, const PixelFormatRequest&)
{
    return true;
}

// The tool opened (and owns) the offscreen context before the program started.
PlatformGlContext* platformCreateGlContext(PlatformDeviceContext*)
{
    return offscreenWidth() > 0 ? &theContext : nullptr;
}

bool platformMakeCurrent(PlatformDeviceContext*, PlatformGlContext* context)
{
    return context == &theContext;
}

void platformDeleteGlContext(PlatformGlContext*)
{
}

// ---- Wave output --------------------------------------------------------------

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow)
{
    // The sound clock and the sink know one format only.
    if (format.formatTag != 1 || format.channels != 2 || format.bitsPerSample != 16 ||
        format.samplesPerSecond != virtualclock::kSampleRate || format.blockAlign != 4) {
        return kWaveErrorBadDevice;
    }
    if (state.deviceOpen) {
        return kWaveErrorGeneric;
    }
    state.deviceOpen = true;
    state.notifyWindow = notifyWindow;
    *device = &theDevice;
    return kWaveOk;
}

uint32_t platformWaveOutPrepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    waveheader::prepare(header);
    return kWaveOk;
}

uint32_t platformWaveOutWrite(PlatformWaveOut* device, WaveHeader* header)
{
    if (device != &theDevice || !state.deviceOpen) {
        return kWaveErrorInvalidHandle;
    }
    const uint32_t writable = waveheader::checkWrite(header);
    if (writable != kWaveOk) {
        return writable;
    }
    // Whole buffers only: the clock counts them.
    if (header->length != kBufferBytes) {
        return kWaveErrorGeneric;
    }
    if (!state.clock.write(header)) {
        return kWaveErrorNoMemory;
    }
    waveheader::markQueued(header);
    const uint32_t count = header->length / 4;
    if (state.sink != nullptr) {
        state.sink(state.sinkUser, reinterpret_cast<const uint32_t*>(header->data), count, state.framesWritten);
    }
    state.framesWritten += count;
    return kWaveOk;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    return waveheader::unprepare(header);
}

uint32_t platformWaveOutReset(PlatformWaveOut*)
{
    while (WaveHeader* header = state.clock.takeOldest()) {
        notify(header);
    }
    return kWaveOk;
}

uint32_t platformWaveOutClose(PlatformWaveOut*)
{
    if (state.clock.playing() != 0) {
        return kWaveErrorStillPlaying;
    }
    state.deviceOpen = false;
    return kWaveOk;
}
