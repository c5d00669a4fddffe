// The browser backend: one window (the page's canvas, or none on the page's
// program thread), a message queue, the thread's clock or a virtual one, WebGL
// through the fixed-function layer, and sound through the page's AudioWorklet.
#include "platform/web/WebPlatform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/BackendRules.h"
#include "platform/MessageQueue.h"
#include "platform/SoundClock.h"
#include "platform/web/FixedFunctionGl.h"

struct PlatformWindow {
    int unused;
};
struct PlatformDeviceContext {
    int unused;
};
struct PlatformGlContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle;
};
struct PlatformWaveOut {
    int unused;
};

namespace {

struct State {
    webplatform::Mode mode = webplatform::Mode::Program;
    uint16_t clientWidth = 0;
    uint16_t clientHeight = 0;
    BackendWindow window;
    MessageQueue queue;

    // The buffers written and not yet finished; its tick is the virtual clock's.
    SoundClock sound;

    bool deviceOpen = false;
    PlatformWindow* notifyWindow = nullptr;
    // Buffers numbered up to this were handed back by a reset; the worklet's
    // late reports for them are not news.
    uint64_t resetThrough = 0;

    bool ended = false;
};

State state;
PlatformWindow theWindow;
PlatformDeviceContext theDeviceContext;
PlatformGlContext theContext;
PlatformWaveOut theDevice;

// The tick count is the thread's clock (in the other modes, a virtual one).
bool live()
{
    return state.mode != webplatform::Mode::Virtual;
}

// Buffers written go to the page's player.
bool playing()
{
    return state.mode == webplatform::Mode::Program;
}

// The page's canvas and its WebGL context.
bool drawing()
{
    return state.mode != webplatform::Mode::Program;
}

// A buffer taken off the sound clock as finished.
void notifyFinished(WaveHeader* header)
{
    // A notice for a window that no longer exists is never delivered.
    if (state.window.alive && state.notifyWindow == &theWindow) {
        state.queue.post({state.notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header)});
    }
}

// Virtual clock: the finished-buffer messages whose time has come, oldest first.
void postDueNotices()
{
    if (live()) {
        return;
    }
    while (WaveHeader* header = state.sound.takeFinished()) {
        notifyFinished(header);
    }
}

}  // namespace

namespace webplatform {

void reset(Mode mode, uint16_t width, uint16_t height)
{
    state = State{};
    state.mode = mode;
    state.clientWidth = width;
    state.clientHeight = height;
}

void resize(uint16_t width, uint16_t height)
{
    if (width == state.clientWidth && height == state.clientHeight) {
        return;
    }
    state.clientWidth = width;
    state.clientHeight = height;
    if (state.window.alive) {
        state.queue.post({&theWindow, kMessageSize, 0, sizeParameter(width, height)});
    }
}

void soundFinished(uint32_t number)
{
    // The oldest buffer playing is number finished() + 1.
    if (number <= state.resetThrough || state.sound.playing() == 0 || number != state.sound.finished() + 1) {
        return;
    }
    notifyFinished(state.sound.takeOldest());
}

void close()
{
    if (state.window.alive) {
        state.queue.post({&theWindow, kMessageClose, 0, 0});
    }
}

bool ended()
{
    return state.ended;
}

}  // namespace webplatform

// ---- Window -------------------------------------------------------------------

void platformRegisterWindowClass(const char*, WindowProcedure procedure)
{
    state.window.procedure = procedure;
}

PlatformWindow* platformCreateWindow(const char*, const char* title)
{
    if (state.window.procedure == nullptr || state.window.alive) {
        return nullptr;
    }
    if (drawing()) {
        EM_ASM({ document.title = UTF8ToString($0); }, title);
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
    // The page keeps its own title.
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

// The page gives the canvas its size; a program cannot resize a browser window.
void platformSetClientSize(PlatformWindow*, uint16_t, uint16_t)
{
}

// The page's fullscreen; browsers grant it only in answer to the listener's own
// gesture, and leave it on Esc themselves. The page's keys are its own (the
// program's Esc would close it), so this is the one way the program asks.
void platformSetFullscreen(PlatformWindow*, bool fullscreen)
{
    if (!drawing()) {
        return;
    }
    // clang-format off
    EM_ASM({
        if ($0 && !document.fullscreenElement) document.documentElement.requestFullscreen().catch(() => {});
        if (!$0 && document.fullscreenElement) document.exitFullscreen();
    }, fullscreen);
    // clang-format on
}

// What the program prints on stderr already reaches the page's console.
void platformShowMessage(const char*, bool)
{
}

void platformPostQuitMessage(int)
{
    state.queue.postQuit();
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
    // A page cannot block. On the virtual clock, waiting is waiting for the next
    // buffer to finish; on the live one the loop asks only once one is ready.
    while (!state.queue.ready() && !live() && state.sound.playing() > 0) {
        ++state.sound.tick;
        postDueNotices();
    }
    if (!state.queue.ready()) {
        message->window = nullptr;
        message->message = 0;
        return true;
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
    if (live()) {
        return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
    }
    return state.sound.tick;
}

// The page's own loop gives the processor back between animation frames; only
// the virtual clock moves here.
void platformSleep(uint32_t milliseconds)
{
    if (!live()) {
        state.sound.tick += milliseconds;
    }
}

// The page keeps running; the program's loop stops and the page is told.
void platformExitProcess(int status)
{
    state.ended = true;
    emscripten_cancel_main_loop();
    // clang-format off
    EM_ASM({
        if (Module.qvxProgramEnded) Module.qvxProgramEnded($0);
    }, status);
    // clang-format on
    emscripten_exit_with_live_runtime();
}

// The page passes the program no command line, so it always starts at the
// beginning of the piece.
void platformStartLater(uint32_t, uint64_t)
{
}

// Nor does it start later a second time: only the watch mode does, which the
// page does not have.
bool platformReadLateClock(LateClock*)
{
    return false;
}

void platformStartLaterFrom(const LateClock&, uint32_t, uint64_t)
{
}

// Nor a copy that runs ahead.
void platformRunAheadUnseen()
{
}

const char* platformLastError()
{
    return "";
}

// ---- OpenGL context -----------------------------------------------------------

PlatformDeviceContext* platformGetDC(PlatformWindow* window)
{
    return window == &theWindow ? &theDeviceContext : nullptr;
}

void platformReleaseDC(PlatformWindow*, PlatformDeviceContext*)
{
}

// The canvas's drawing buffer is always RGBA with a depth buffer; its
// attributes are chosen when the context is made.
bool platformSetPixelFormat(PlatformDeviceContext*, const PixelFormatRequest&)
{
    return true;
}

PlatformGlContext* platformCreateGlContext(PlatformDeviceContext* dc)
{
    if (dc != &theDeviceContext) {
        return nullptr;
    }
    // The program thread's stand-in: its pictures are drawn by the page.
    if (!drawing()) {
        theContext.handle = 0;
        return &theContext;
    }
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    // A run to a moment is looked at after it returns, so its picture is kept.
    attributes.preserveDrawingBuffer = live() ? EM_FALSE : EM_TRUE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context("#canvas", &attributes);
    if (handle <= 0) {
        // The program does not look at this, and would play on with a black
        // canvas: the page says why and the run ends here.
        // clang-format off
        EM_ASM({
            if (Module.qvxProgramFailed) {
                Module.qvxProgramFailed('This browser cannot draw the pictures: it gave the page no WebGL context.');
            }
        });
        // clang-format on
        platformExitProcess(1);
    }
    theContext.handle = handle;
    return &theContext;
}

bool platformMakeCurrent(PlatformDeviceContext*, PlatformGlContext* context)
{
    if (context == &theContext && !drawing()) {
        return true;
    }
    if (context != &theContext || emscripten_webgl_make_context_current(context->handle) != EMSCRIPTEN_RESULT_SUCCESS) {
        return false;
    }
    fixedFunctionGlStart();
    return true;
}

void platformDeleteGlContext(PlatformGlContext* context)
{
    if (context == &theContext && context->handle > 0) {
        emscripten_webgl_destroy_context(context->handle);
        context->handle = 0;
    }
}

// The browser shows the canvas once the page's task ends; what immediate mode
// has gathered is drawn first.
void platformSwapBuffers(PlatformDeviceContext*)
{
    fixedFunctionGlFlush();
}

// ---- Wave output --------------------------------------------------------------

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow)
{
    // The worklet and the virtual clock know one format only.
    if (format.formatTag != 1 || format.channels != 2 || format.bitsPerSample != 16 ||
        format.samplesPerSecond != virtualclock::kSampleRate || format.blockAlign != 4) {
        return kWaveErrorBadDevice;
    }
    if (state.deviceOpen) {
        return kWaveErrorGeneric;
    }
    if (playing() && EM_ASM_INT({ return Module.qvxSound ? 1 : 0; }) == 0) {
        return kWaveErrorBadDevice;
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
    if (header->length == 0 || header->length % 4 != 0 || state.sound.playing() == SoundClock::kCapacity) {
        return kWaveErrorGeneric;
    }
    waveheader::markQueued(header);
    state.sound.write(header);
    // The worklet names buffers by this number; 32 bits last 15 years of sound.
    const uint32_t number = static_cast<uint32_t>(state.sound.written());
    if (playing()) {
        // The worklet gets its own copy of the frames; the buffer stays the
        // device's until its finished message all the same.
        EM_ASM({ Module.qvxSound.write($0, HEAP16.subarray($1 >> 1, ($1 + $2) >> 1)); }, number, header->data,
               header->length);
    }
    return kWaveOk;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut*, WaveHeader* header)
{
    return waveheader::unprepare(header);
}

uint32_t platformWaveOutReset(PlatformWaveOut*)
{
    if (playing()) {
        EM_ASM({ Module.qvxSound.reset(); });
    }
    state.resetThrough = state.sound.written();
    while (WaveHeader* header = state.sound.takeOldest()) {
        notifyFinished(header);
    }
    return kWaveOk;
}

uint32_t platformWaveOutClose(PlatformWaveOut*)
{
    if (state.sound.playing() > 0) {
        return kWaveErrorStillPlaying;
    }
    state.deviceOpen = false;
    return kWaveOk;
}
