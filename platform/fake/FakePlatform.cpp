// The fake backend: every platform call, deterministic and recorded, for tests.
#include "platform/fake/FakePlatform.h"

#include <algorithm>

// Stands in for the window system, GL context and wave device, so that a test can drive the
// program step by step and check what it called. The platform functions work on one shared
// theState: most append a line to its log, then change its fields or post to its queue. Nothing
// happens on its own: time moves by platformSleep or by the test, and a buffer ends only through
// finishBuffer, whose message reaches the window procedure once the program fetches and dispatches
// it. A window class has to be registered before a window can be created.
struct PlatformWindow {
    int unused;
};
struct PlatformDeviceContext {
    int unused;
};
struct PlatformGlContext {
    int unused;
};
struct PlatformWaveOut {
    int unused;
};

namespace {

// The handles below carry no data; they only give the program distinct non-null pointers, while
// the real state is kept here.
fake::State theState;
PlatformWindow theWindow;
PlatformDeviceContext theDC;
PlatformGlContext theContext;
PlatformWaveOut theDevice;

// Without a headerName hook every header is logged as "?", so tests that compare write entries by
// name have to set it first.
std::string nameOf(const WaveHeader* header)
{
    if (theState.headerName) {
        return theState.headerName(header);
    }
    return "?";
}

void log(const std::string& entry)
{
    theState.log.push_back(entry);
}

}  // namespace

namespace fake {

State& state()
{
    return theState;
}

// Assigns over the same object, so a reference from state() stays valid, but hooks, log and
// settings are gone and must be set again.
void reset()
{
    theState = State{};
}

PlatformWindow* window()
{
    return &theWindow;
}

bool finishBuffer()
{
    if (theState.playing.empty()) {
        return false;
    }
    WaveHeader* header = theState.playing.front();
    theState.playing.pop_front();
    // Marked done before the message is posted, so whoever handles the message already finds the
    // header finished. The header's address travels in lParam.
    waveheader::markDone(header);
    theState.queue.post({theState.notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header)});
    return true;
}

void post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    theState.queue.post({&theWindow, message, wParam, lParam});
}

int count(const std::string& entry)
{
    return static_cast<int>(std::count(theState.log.begin(), theState.log.end(), entry));
}

}  // namespace fake

void platformRegisterWindowClass(const char* className, WindowProcedure procedure)
{
    log(std::string("registerClass ") + className);
    theState.window.procedure = procedure;
}

PlatformWindow* platformCreateWindow(const char* className, const char* title)
{
    log(std::string("createWindow ") + className + " " + title);
    // A missing window procedure fails in the same way as the test's failCreateWindow switch: the
    // call is logged and null returned.
    if (theState.failCreateWindow || theState.window.procedure == nullptr) {
        return nullptr;
    }
    if (!theState.window.create(&theWindow, theState.window.procedure, theState.clientWidth, theState.clientHeight)) {
        // A refused creation also leaves a "destroyWindow" entry in the log, after the
        // "createWindow" one.
        platformDestroyWindow(&theWindow);
        return nullptr;
    }
    return &theWindow;
}

void platformShowWindow(PlatformWindow*)
{
    log("showWindow");
    theState.windowShown = true;
}

void platformSetWindowTitle(PlatformWindow*, const char* title)
{
    log(std::string("title ") + title);
}

void platformRedrawWindow(PlatformWindow*)
{
    log("redrawWindow");
}

void platformDestroyWindow(PlatformWindow* window)
{
    log("destroyWindow");
    theState.window.destroy(window, theState.queue);
}

intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t)
{
    log("default " + std::to_string(message));
    return defaultWindowProcedure(window, message);
}

void platformPostQuitMessage(int)
{
    log("postQuit");
    theState.queue.postQuit();
}

void platformSetClientSize(PlatformWindow* window, uint16_t width, uint16_t height)
{
    log("setClientSize " + std::to_string(width) + "x" + std::to_string(height));
    theState.clientWidth = width;
    theState.clientHeight = height;
    // The size is stored at once, but the window procedure hears of it only when the posted
    // message is dispatched.
    theState.queue.post({window, kMessageSize, 0, sizeParameter(width, height)});
}

void platformSetFullscreen(PlatformWindow* window, bool fullscreen)
{
    log(fullscreen ? "fullscreen on" : "fullscreen off");
    // Asking for the current mode again must stop here: a second switch to fullscreen would save
    // the display's size as the windowed one. With the defaults, 640x480 goes to 1920x1080 and
    // back to 640x480, with one size message for each real change.
    if (fullscreen == theState.fullscreen) {
        return;
    }
    if (fullscreen) {
        theState.windowedWidth = theState.clientWidth;
        theState.windowedHeight = theState.clientHeight;
        theState.clientWidth = theState.displayWidth;
        theState.clientHeight = theState.displayHeight;
    } else {
        theState.clientWidth = theState.windowedWidth;
        theState.clientHeight = theState.windowedHeight;
    }
    theState.fullscreen = fullscreen;
    theState.cursorHidden = fullscreen;
    theState.queue.post({window, kMessageSize, 0, sizeParameter(theState.clientWidth, theState.clientHeight)});
}

void platformShowMessage(const char* text, bool isError)
{
    log(std::string(isError ? "error box " : "message box ") + text);
}

bool platformPeekMessage()
{
    return theState.queue.ready();
}

bool platformGetMessage(PlatformMessage* message)
{
    // Waiting on an empty queue would hang a test: it is logged and ends the loop.
    if (!theState.queue.ready()) {
        log("getMessage would wait");
    }
    return theState.queue.next(message);
}

void platformTranslateMessage(const PlatformMessage*)
{
}

intptr_t platformDispatchMessage(const PlatformMessage* message)
{
    // The hook runs before the window procedure, so it sees the state as it was before the message
    // was handled.
    if (theState.onDispatch) {
        theState.onDispatch(message->message);
    }
    return theState.window.dispatch(&theWindow, *message);
}

uint32_t platformTickCount()
{
    return theState.ticks;
}

void platformSleep(uint32_t milliseconds)
{
    // The hook runs before the clock moves: in a sleep of 10 from tick 100 it still reads 100.
    // Ticks it adds itself are kept, since the sleep is added on top.
    if (theState.onSleep) {
        theState.onSleep();
    }
    theState.ticks += milliseconds;
}

void platformExitProcess(int status)
{
    log("exit " + std::to_string(status));
    // The throw keeps control from returning to the caller, as a real exit would; the status is
    // already in the log by then.
    throw fake::Exit{status};
}

void platformStartLater(uint32_t handoverTick, uint64_t firstSoundFrame)
{
    log("startLater " + std::to_string(handoverTick) + " " + std::to_string(firstSoundFrame));
}

// Reports that there is no clock to read and leaves the caller's point untouched.
bool platformReadLateClock(LateClock*)
{
    return false;
}

void platformStartLaterFrom(const LateClock& clock, uint32_t handoverTick, uint64_t firstSoundFrame)
{
    log("startLaterFrom " + std::to_string(clock.tick) + " " + std::to_string(handoverTick) + " " +
        std::to_string(firstSoundFrame));
}

void platformRunAheadUnseen()
{
    log("runAheadUnseen");
    // Messages still waiting are dropped and will not be dispatched.
    theState.queue.clear();
}

const char* platformLastError()
{
    return "fake failure";
}

PlatformDeviceContext* platformGetDC(PlatformWindow*)
{
    log("getDC");
    return &theDC;
}

void platformReleaseDC(PlatformWindow*, PlatformDeviceContext*)
{
    log("releaseDC");
}

bool platformSetPixelFormat(PlatformDeviceContext*, const PixelFormatRequest& request)
{
    log("setPixelFormat " + std::to_string(request.colorBits) + " " + std::to_string(request.depthBits));
    return true;
}

PlatformGlContext* platformCreateGlContext(PlatformDeviceContext*)
{
    log("createGlContext");
    return &theContext;
}

bool platformMakeCurrent(PlatformDeviceContext*, PlatformGlContext*)
{
    log("makeCurrent");
    return true;
}

void platformDeleteGlContext(PlatformGlContext*)
{
    log("deleteGlContext");
}

void platformSwapBuffers(PlatformDeviceContext*)
{
    // Counted before the hook runs, so during the first swap the hook reads 1.
    ++theState.swaps;
    if (theState.onSwap) {
        theState.onSwap();
    }
}

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow)
{
    log("waveOutOpen " + std::to_string(format.samplesPerSecond) + " " + std::to_string(format.channels) + " " +
        std::to_string(format.bitsPerSample));
    // On failure neither *device nor the notify window is set, and the device stays as it was.
    if (theState.openResult != kWaveOk) {
        return theState.openResult;
    }
    theState.deviceOpen = true;
    theState.notifyWindow = notifyWindow;
    *device = &theDevice;
    return kWaveOk;
}

uint32_t platformWaveOutPrepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    log("prepare " + nameOf(header));
    waveheader::prepare(header);
    return kWaveOk;
}

uint32_t platformWaveOutWrite(PlatformWaveOut* device, WaveHeader* header)
{
    log("write " + nameOf(header));
    // Every attempt takes a number, refused ones included: if write 0 fails, the retry is write 1.
    // A writeResult hook that fails only number 0 therefore lets the retry through.
    const int number = theState.writes++;
    if (device != &theDevice || !theState.deviceOpen) {
        return kWaveErrorInvalidHandle;
    }
    // The header's own state is checked before the test's hook, so the hook is asked only about
    // writes that would otherwise succeed.
    const uint32_t writable = waveheader::checkWrite(header);
    if (writable != kWaveOk) {
        return writable;
    }
    if (theState.writeResult) {
        const uint32_t result = theState.writeResult(number);
        if (result != kWaveOk) {
            return result;
        }
    }
    // Reached only by an accepted write; a refused one is neither marked as queued here nor added
    // to the two lists.
    waveheader::markQueued(header);
    theState.playing.push_back(header);
    theState.written.push_back(header);
    return kWaveOk;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    log("unprepare " + nameOf(header));
    return waveheader::unprepare(header);
}

uint32_t platformWaveOutReset(PlatformWaveOut*)
{
    log("waveOutReset");
    // Each buffer still playing is finished in play order and posts its own done message, so the
    // program gets as many messages as there were buffers. The device stays open.
    while (fake::finishBuffer()) {
    }
    return kWaveOk;
}

uint32_t platformWaveOutClose(PlatformWaveOut*)
{
    log("waveOutClose");
    // Closing is refused while buffers are playing, so the program has to reset the device or let
    // them finish first.
    if (!theState.playing.empty()) {
        return kWaveErrorStillPlaying;
    }
    theState.deviceOpen = false;
    return kWaveOk;
}
