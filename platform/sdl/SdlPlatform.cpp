// The SDL2 backend (Linux and anything SDL runs on): one window with a Mesa
// OpenGL context, a message queue of our own fed from SDL's events, SDL's
// millisecond clock, and a wave device whose finished buffers come back as
// messages in that queue, once each and in order.
#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/BackendRules.h"
#include "platform/MessageQueue.h"
#include "platform/SoundClock.h"
#include "platform/Platform.h"

struct PlatformWindow {
    SDL_Window* sdl;
    BackendWindow rules;
    bool fullscreen;
    SDL_Rect windowed;  // client area's place and size to go back to from fullscreen
    int frameLeft;      // the window manager's frame around it then, left and top side
    int frameTop;
};

struct PlatformDeviceContext {
    PlatformWindow* window;
};

struct PlatformGlContext {
    SDL_GLContext sdl;
};

// Buffers written and not yet finished form a ring shared with SDL's audio
// thread: the main thread adds at tail, the audio callback takes from head. The
// callback only copies samples and posts one event per finished buffer.
constexpr uint32_t kWaveSlots = 8;
struct PlatformWaveOut {
    SDL_AudioDeviceID id;
    PlatformWindow* notifyWindow;
    bool started;
    bool lost;  // removed, or its sound server went away: writes are refused
    WaveHeader* slots[kWaveSlots];
    std::atomic<uint32_t> head;
    std::atomic<uint32_t> tail;
    uint32_t position;  // bytes of the head buffer already played; audio thread only
};

namespace {

// A window size that suits a desktop; a window manager may change it, and the
// procedure hears of every change as a size message.
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

// Frames per device period: about 23 ms at 44100 frames per second.
constexpr Uint16 kDevicePeriodFrames = 1024;

const char* registeredClass = nullptr;
WindowProcedure registeredProcedure = nullptr;
PlatformWindow theWindow;
PlatformDeviceContext theDC;
PlatformGlContext theContext;
PlatformWaveOut theDevice;
Uint32 waveDoneEvent = static_cast<Uint32>(-1);

// A run that starts later in the piece: its clock until the hand-over, the
// device's header for the rest of a finished buffer, and the tick count's
// distance from SDL's afterwards.
LateStart lateStart;
WaveHeader leadInHeader;
Uint32 tickBase = 0;
SDL_GLContext idleContext = nullptr;
bool idleTried = false;

// A forked copy running ahead: it shares the parent's X connection, GL context
// and sound device, which only the parent may use. SDL's other threads (the
// audio callback's) did not come along, and may have held SDL's locks at the
// fork, so the copy makes no SDL call at all.
bool unseenCopy = false;

// The posted messages, oldest first; posting into a full queue fails, as it
// does on Windows.
MessageQueue queue;

bool post(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return queue.post({window, message, wParam, lParam});
}

intptr_t clientSize(PlatformWindow* window)
{
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window->sdl, &width, &height);
    return sizeParameter(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

// With the callback held off (the device locked), every waiting buffer is
// returned as finished, in order, through the same events as buffers that played.
void returnQueuedBuffers(PlatformWaveOut* device)
{
    uint32_t head = device->head.load(std::memory_order_relaxed);
    const uint32_t tail = device->tail.load(std::memory_order_relaxed);
    for (; head != tail; ++head) {
        SDL_Event event;
        SDL_zero(event);
        event.type = waveDoneEvent;
        event.user.data1 = device->slots[head % kWaveSlots];
        SDL_PushEvent(&event);
    }
    device->head.store(head, std::memory_order_release);
    device->position = 0;
}

// Win32's virtual-key code for an SDL key: letters and digits are their
// upper-case ASCII; 0 for keys the program has no name for.
uintptr_t virtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<uintptr_t>('A' + (key - SDLK_a));
    }
    if ((key >= SDLK_0 && key <= SDLK_9) || key == SDLK_SPACE) {
        return static_cast<uintptr_t>(key);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<uintptr_t>(0x70 + (key - SDLK_F1));
    }
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return kKeyReturn;
    case SDLK_ESCAPE:
        return kKeyEscape;
    case SDLK_LEFT:
        return kKeyLeft;
    case SDLK_RIGHT:
        return kKeyRight;
    case SDLK_PAGEUP:
        return kKeyPageUp;
    case SDLK_PAGEDOWN:
        return kKeyPageDown;
    default:
        return 0;
    }
}

// A key as Win32 reports it: with Alt held it is a system key.
void postKey(PlatformWindow* window, const SDL_KeyboardEvent& key)
{
    const uintptr_t code = virtualKey(key.keysym.sym);
    if (code == 0) {
        return;
    }
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    intptr_t lParam = 1 | (static_cast<intptr_t>(key.keysym.scancode & 0xFF) << 16);
    if (alt) {
        lParam |= kKeyAltDown;
    }
    if (key.repeat != 0) {
        lParam |= kKeyRepeat;
    }
    post(window, alt || code == 0x79 ? kMessageSystemKeyDown : kMessageKeyDown, code, lParam);
}

void translate(const SDL_Event& event)
{
    PlatformWindow* window = &theWindow;
    if (event.type == SDL_AUDIODEVICEREMOVED) {
        // SDL goes on calling back at the device's pace after a loss, feeding the
        // void; the buffers are taken back at once so that the refill of the next
        // one meets the refusal.
        if (event.adevice.iscapture == 0 && theDevice.id != 0 && event.adevice.which == theDevice.id) {
            SDL_LockAudioDevice(theDevice.id);
            theDevice.lost = true;
            returnQueuedBuffers(&theDevice);
            SDL_UnlockAudioDevice(theDevice.id);
        }
        return;
    }
    if (event.type == waveDoneEvent) {
        // The device has taken the buffer's last byte: it belongs to the program again.
        WaveHeader* header = static_cast<WaveHeader*>(event.user.data1);
        waveheader::markDone(header);
        if (header == &leadInHeader) {
            return;  // the backend's own, not the program's
        }
        if (theDevice.notifyWindow != nullptr && theDevice.notifyWindow->rules.alive) {
            post(theDevice.notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header));
        }
        return;
    }
    if (!window->rules.alive) {
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // A quit request (SIGTERM, SIGINT, the last window closing) takes the
        // same path as closing the window.
        post(window, kMessageClose, 0, 0);
        break;
    case SDL_KEYDOWN:
        if (event.key.windowID == SDL_GetWindowID(window->sdl)) {
            postKey(window, event.key);
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(window->sdl)) {
            break;
        }
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            post(window, kMessageClose, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            post(window, kMessageSize, 0, clientSize(window));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // A minimised window has an empty client area.
            post(window, kMessageSize, 1, 0);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// True unless SDL settled on a windowless driver that nobody asked for.
bool displayDriverChosen()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return false;
    }
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
        return true;
    }
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked != nullptr && std::strstr(asked, driver) != nullptr;
}

void pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        translate(event);
    }
}

// alsa-lib writes lines of its own on stderr when SDL tries a sound device that
// is not there, before the program's one line that says what failed. SDL loads
// the same alsa-lib, so a handler that says nothing, set here, silences them.
void quietAlsa(const char*, int, const char*, int, const char*, ...)
{
}

void silenceAlsa()
{
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) {
        return;
    }
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) {
        setHandler(quietAlsa);
    }
}

// libwayland-client says on stderr why it finds no Wayland display (no
// XDG_RUNTIME_DIR, say) while SDL looks for a display to use; the program's own
// line says that there is none. Its log handler, set here, says nothing.
void quietWayland(const char*, va_list)
{
}

void silenceWayland()
{
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (wayland == nullptr) {
        return;
    }
    auto setHandler =
        reinterpret_cast<void (*)(void (*)(const char*, va_list))>(dlsym(wayland, "wl_log_set_handler_client"));
    if (setHandler != nullptr) {
        setHandler(quietWayland);
    }
}

// SDL's audio thread: copy from the buffers in the order written, silence when
// none is waiting, and post one event when a buffer's last byte is taken.
void SDLCALL fillDevice(void* user, Uint8* stream, int length)
{
    PlatformWaveOut* device = static_cast<PlatformWaveOut*>(user);
    while (length > 0) {
        const uint32_t head = device->head.load(std::memory_order_relaxed);
        if (head == device->tail.load(std::memory_order_acquire)) {
            std::memset(stream, 0, static_cast<size_t>(length));
            return;
        }
        WaveHeader* header = device->slots[head % kWaveSlots];
        uint32_t count = header->length - device->position;
        if (count > static_cast<uint32_t>(length)) {
            count = static_cast<uint32_t>(length);
        }
        std::memcpy(stream, header->data + device->position, count);
        stream += count;
        length -= static_cast<int>(count);
        device->position += count;
        if (device->position == header->length) {
            device->position = 0;
            device->head.store(head + 1, std::memory_order_release);
            SDL_Event event;
            SDL_zero(event);
            event.type = waveDoneEvent;
            event.user.data1 = header;
            SDL_PushEvent(&event);
        }
    }
}

// Frames on the way to a late start are drawn into a context of their own that
// holds none of the program's display lists and lets no pixel be touched: the
// pictures' logic runs whole, the driver does next to nothing.
void idleDrawing()
{
    if (idleTried || theContext.sdl == nullptr || !theWindow.rules.alive) {
        return;
    }
    idleTried = true;
    idleContext = SDL_GL_CreateContext(theWindow.sdl);
    if (idleContext == nullptr) {
        SDL_GL_MakeCurrent(theWindow.sdl, theContext.sdl);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
}

// A late start's finished buffers whose time has come, reported in order.
void postLateNotices()
{
    while (WaveHeader* header = lateStart.takeFinished()) {
        if (theDevice.notifyWindow != nullptr && theDevice.notifyWindow->rules.alive) {
            post(theDevice.notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header));
        }
    }
}

// The moment has come: the device plays from its sound frame on, and the tick
// count goes on from the virtual clock's in real time.
void handOver()
{
    const uint32_t tick = lateStart.clock.tick;
    const LateStart::Start start = lateStart.handOver();
    tickBase = SDL_GetTicks() - tick;
    if (idleContext != nullptr) {
        // Back to the program's own context, which has kept its state; the
        // client area may have changed while the idle one was current.
        SDL_GL_MakeCurrent(theWindow.sdl, theContext.sdl);
        SDL_GL_DeleteContext(idleContext);
        idleContext = nullptr;
        post(&theWindow, kMessageSize, 0, clientSize(&theWindow));
    }
    PlatformWaveOut* device = &theDevice;
    if (device->id == 0) {
        return;
    }
    SDL_LockAudioDevice(device->id);
    uint32_t tail = device->tail.load(std::memory_order_relaxed);
    if (start.leadIn != nullptr) {
        leadInHeader = WaveHeader{};
        leadInHeader.data = reinterpret_cast<char*>(const_cast<uint32_t*>(start.leadIn));
        leadInHeader.length = start.leadInFrames * 4;
        waveheader::markQueued(&leadInHeader);
        device->slots[tail++ % kWaveSlots] = &leadInHeader;
    } else {
        device->position = start.firstOffsetBytes;
    }
    for (uint32_t i = 0; i < start.inFlightCount; ++i) {
        device->slots[tail++ % kWaveSlots] = start.inFlight[i];
    }
    device->tail.store(tail, std::memory_order_release);
    SDL_UnlockAudioDevice(device->id);
    if (!device->started && tail != device->head.load(std::memory_order_acquire)) {
        device->started = true;
        SDL_PauseAudioDevice(device->id, 0);
    }
}

}  // namespace

// ---- Window -------------------------------------------------------------------

void platformRegisterWindowClass(const char* className, WindowProcedure procedure)
{
    registeredClass = className;
    registeredProcedure = procedure;
}

PlatformWindow* platformCreateWindow(const char* className, const char* title)
{
    if (registeredClass == nullptr || std::strcmp(className, registeredClass) != 0) {
        SDL_SetError("window class %s is not registered", className);
        return nullptr;
    }
    if (theWindow.rules.alive) {
        SDL_SetError("there is only one window");
        return nullptr;
    }
    silenceWayland();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    // With no display SDL falls back to a driver that shows nothing; that counts
    // as no window unless it was asked for by name (SDL_VIDEODRIVER).
    if (!displayDriverChosen()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display to show it on");
        return nullptr;
    }
    // X11 fixes the visual when the window is made, so the pixel format is asked
    // for here: RGBA, double-buffered, with a depth buffer, fixed-function GL.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* sdl =
        SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kDefaultWidth, kDefaultHeight,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (sdl == nullptr) {
        return nullptr;
    }
    theWindow.sdl = sdl;
    theWindow.fullscreen = false;
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(sdl, &width, &height);
    // As on Windows: creation runs inside this call, then the first size.
    if (!theWindow.rules.create(&theWindow, registeredProcedure, static_cast<uint16_t>(width),
                                static_cast<uint16_t>(height))) {
        platformDestroyWindow(&theWindow);
        SDL_SetError("the window refused its creation");
        return nullptr;
    }
    return &theWindow;
}

void platformShowWindow(PlatformWindow* window)
{
    SDL_ShowWindow(window->sdl);
}

void platformSetWindowTitle(PlatformWindow* window, const char* title)
{
    if (unseenCopy) {
        return;
    }
    SDL_SetWindowTitle(window->sdl, title);
}

void platformRedrawWindow(PlatformWindow*)
{
    // Nothing is drawn outside the main loop's frames: there is no paint to force.
}

void platformDestroyWindow(PlatformWindow* window)
{
    if (!window->rules.destroy(window, queue) || unseenCopy) {
        return;
    }
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
}

intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t)
{
    return defaultWindowProcedure(window, message);
}

void platformPostQuitMessage(int)
{
    queue.postQuit();
}

void platformSetClientSize(PlatformWindow* window, uint16_t width, uint16_t height)
{
    // The drawable may have more pixels than the window's units (high-DPI).
    int units = 0;
    int pixels = 0;
    int unused = 0;
    SDL_GetWindowSize(window->sdl, &units, &unused);
    SDL_GL_GetDrawableSize(window->sdl, &pixels, &unused);
    const int scale = units > 0 && pixels > units ? pixels / units : 1;
    SDL_SetWindowSize(window->sdl, width / scale, height / scale);
    post(window, kMessageSize, 0, clientSize(window));
}

namespace {

// Moves the window so that its client area's top left corner lands at (x, y)
// once the window manager has put the frame (left and top side) around it.
// SDL takes a position for the client area and turns it into the frame's by
// the frame it last heard of; a frame just switched on or off is heard of only
// later, and a move made before then would land off by the old frame's size.
// The frame's left and top side as SDL last heard of them; none where it
// cannot tell.
void frameSides(SDL_Window* sdl, int& left, int& top)
{
    if (SDL_GetWindowBordersSize(sdl, &top, &left, nullptr, nullptr) != 0) {
        top = 0;
        left = 0;
    }
}

void placeClientArea(SDL_Window* sdl, int x, int y, int frameLeft, int frameTop)
{
    int heardLeft = 0;
    int heardTop = 0;
    frameSides(sdl, heardLeft, heardTop);
    SDL_SetWindowPosition(sdl, x + heardLeft - frameLeft, y + heardTop - frameTop);
}

}  // namespace

void platformSetFullscreen(PlatformWindow* window, bool fullscreen)
{
    // Borderless and covering the display, by the window's own frame and place
    // rather than the window manager's fullscreen state: it works without a
    // window manager too, and desktops treat such a window as fullscreen.
    if (fullscreen == window->fullscreen) {
        return;
    }
    if (fullscreen) {
        SDL_Rect display;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window->sdl), &display) != 0) {
            return;
        }
        SDL_GetWindowPosition(window->sdl, &window->windowed.x, &window->windowed.y);
        SDL_GetWindowSize(window->sdl, &window->windowed.w, &window->windowed.h);
        frameSides(window->sdl, window->frameLeft, window->frameTop);
        SDL_SetWindowBordered(window->sdl, SDL_FALSE);
        placeClientArea(window->sdl, display.x, display.y, 0, 0);
        SDL_SetWindowSize(window->sdl, display.w, display.h);
        SDL_RaiseWindow(window->sdl);
    } else {
        SDL_SetWindowBordered(window->sdl, SDL_TRUE);
        SDL_SetWindowSize(window->sdl, window->windowed.w, window->windowed.h);
        placeClientArea(window->sdl, window->windowed.x, window->windowed.y, window->frameLeft, window->frameTop);
    }
    window->fullscreen = fullscreen;
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    post(window, kMessageSize, 0, clientSize(window));
}

void platformShowMessage(const char*, bool)
{
    // The terminal or the desktop's log shows stdout and stderr.
}

// ---- Messages -----------------------------------------------------------------

bool platformPeekMessage()
{
    // On the way to a late start the virtual clock runs far ahead of real time,
    // a pass for each of its milliseconds: the display and the device are
    // asked for news once per real millisecond, not on every pass.
    static Uint32 lastPump = 0;
    if (unseenCopy) {
        postLateNotices();
        return queue.ready();
    }
    const Uint32 now = SDL_GetTicks();
    if (!lateStart.active() || now != lastPump) {
        lastPump = now;
        pumpEvents();
    }
    if (lateStart.active()) {
        idleDrawing();
        postLateNotices();
        if (!queue.ready() && lateStart.due()) {
            handOver();
        }
    }
    return queue.ready();
}

bool platformGetMessage(PlatformMessage* message)
{
    for (;;) {
        if (unseenCopy) {
            // Only the virtual clock can bring anything.
            postLateNotices();
            if (!queue.ready() && lateStart.clock.playing() == 0) {
                _exit(0);
            }
            if (!queue.ready()) {
                ++lateStart.clock.tick;
                continue;
            }
            return queue.next(message);
        }
        pumpEvents();
        if (lateStart.active()) {
            // Waiting is waiting for the next buffer on the virtual clock.
            postLateNotices();
            if (!queue.ready() && lateStart.clock.playing() != 0) {
                ++lateStart.clock.tick;
                continue;
            }
        }
        // The quit message comes once the posted messages are all taken.
        if (queue.ready()) {
            return queue.next(message);
        }
        SDL_WaitEventTimeout(nullptr, 10);
    }
}

void platformTranslateMessage(const PlatformMessage*)
{
    // Keys arrive as key-down messages; the program reads no characters.
}

intptr_t platformDispatchMessage(const PlatformMessage* message)
{
    PlatformWindow* window = message->window;
    if (window == nullptr) {
        return 0;
    }
    return window->rules.dispatch(window, *message);
}

// ---- Time and process ---------------------------------------------------------

uint32_t platformTickCount()
{
    return lateStart.active() ? lateStart.clock.tick : SDL_GetTicks() - tickBase;
}

void platformSleep(uint32_t milliseconds)
{
    if (lateStart.active()) {
        lateStart.clock.tick += milliseconds;
        return;
    }
    SDL_Delay(milliseconds);
}

void platformStartLater(uint32_t handoverTick, uint64_t firstSoundFrame)
{
    lateStart.begin(handoverTick, firstSoundFrame);
}

bool platformReadLateClock(LateClock* clock)
{
    if (!lateStart.active()) {
        return false;
    }
    lateStart.read(*clock);
    return true;
}

void platformStartLaterFrom(const LateClock& clock, uint32_t handoverTick, uint64_t firstSoundFrame)
{
    PlatformWaveOut* device = &theDevice;
    if (device->id != 0 && !unseenCopy) {
        // The device plays silence from here until the hand-over; nothing it
        // held is reported, so no buffer of the point comes back twice.
        SDL_LockAudioDevice(device->id);
        device->head.store(device->tail.load(std::memory_order_relaxed), std::memory_order_release);
        device->position = 0;
        SDL_UnlockAudioDevice(device->id);
    }
    if (waveDoneEvent != static_cast<Uint32>(-1) && !unseenCopy) {
        SDL_FlushEvent(waveDoneEvent);
    }
    queue.dropMessages(kMessageWaveDone);
    lateStart.resume(clock, handoverTick, firstSoundFrame);
    // Whatever is drawn on the way goes to the idle context again (made anew
    // unless the way before this one is still under way in it).
    if (idleContext == nullptr && !unseenCopy) {
        idleTried = false;
    }
}

void platformRunAheadUnseen()
{
    unseenCopy = true;
    // Nothing the parent was sent is the copy's to handle; an idle context is
    // never made (no frame is drawn at all on its way).
    queue.clear();
    idleTried = true;
}

void platformExitProcess(int status)
{
    if (unseenCopy) {
        _exit(status);
    }
    // Drawing still under way is finished and the contexts deleted before the
    // display closes: llvmpipe, torn down with the display while its threads
    // still rasterise a frame (a start that fails right after the warm-up
    // frames), can wait for them forever.
    if (theContext.sdl != nullptr || idleContext != nullptr) {
        glFinish();
        SDL_GL_MakeCurrent(theWindow.sdl, nullptr);
        if (idleContext != nullptr) SDL_GL_DeleteContext(idleContext);
        if (theContext.sdl != nullptr) SDL_GL_DeleteContext(theContext.sdl);
        idleContext = nullptr;
        theContext.sdl = nullptr;
    }
    // SDL closes what is still open (a sound device still playing, the window)
    // and lets a device that writes a file finish it.
    SDL_Quit();
    std::exit(status);
}

const char* platformLastError()
{
    return SDL_GetError();
}

// ---- OpenGL context -----------------------------------------------------------

PlatformDeviceContext* platformGetDC(PlatformWindow* window)
{
    theDC.window = window;
    return &theDC;
}

void platformReleaseDC(PlatformWindow*, PlatformDeviceContext* dc)
{
    if (dc != nullptr) {
        dc->window = nullptr;
    }
}

bool platformSetPixelFormat(PlatformDeviceContext* dc, const PixelFormatRequest&)
{
    // The format was chosen with the window; the closest SDL offers is RGBA with
    // 24 colour and 24 depth bits, double-buffered.
    return dc != nullptr && dc->window != nullptr;
}

PlatformGlContext* platformCreateGlContext(PlatformDeviceContext* dc)
{
    if (dc == nullptr || dc->window == nullptr || theContext.sdl != nullptr) {
        return nullptr;
    }
    theContext.sdl = SDL_GL_CreateContext(dc->window->sdl);
    if (theContext.sdl == nullptr) {
        return nullptr;
    }
    return &theContext;
}

bool platformMakeCurrent(PlatformDeviceContext* dc, PlatformGlContext* context)
{
    if (dc == nullptr || dc->window == nullptr || context == nullptr) {
        return false;
    }
    if (SDL_GL_MakeCurrent(dc->window->sdl, context->sdl) != 0) {
        return false;
    }
    // Frames are paced by the tick count, never by waiting for the display.
    SDL_GL_SetSwapInterval(0);

    return true;
}

void platformDeleteGlContext(PlatformGlContext* context)
{
    if (context == nullptr || context->sdl == nullptr) {
        return;
    }
    if (SDL_GL_GetCurrentContext() == context->sdl) {
        SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    }
    SDL_GL_DeleteContext(context->sdl);
    context->sdl = nullptr;
}

void platformSwapBuffers(PlatformDeviceContext* dc)
{
    // Frames on the way to a late start are never shown.
    if (lateStart.active()) {
        return;
    }
    if (dc != nullptr && dc->window != nullptr && dc->window->rules.alive) {
        SDL_GL_SwapWindow(dc->window->sdl);
    }
}

// ---- Wave output --------------------------------------------------------------

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow)
{
    if (theDevice.id != 0) {
        SDL_SetError("the sound device is already open");
        return kWaveErrorGeneric;
    }
    if (format.formatTag != 1 || format.bitsPerSample != 16 || format.channels == 0 || format.channels > 8) {
        SDL_SetError("only 16-bit PCM is played");
        return kWaveErrorGeneric;
    }
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_AUDIO) != 0) {
        return kWaveErrorBadDevice;
    }
    if (waveDoneEvent == static_cast<Uint32>(-1)) {
        waveDoneEvent = SDL_RegisterEvents(1);
        if (waveDoneEvent == static_cast<Uint32>(-1)) {
            return kWaveErrorGeneric;
        }
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = static_cast<int>(format.samplesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = kDevicePeriodFrames;
    wanted.callback = fillDevice;
    wanted.userdata = &theDevice;
    SDL_AudioSpec obtained;
    theDevice.head.store(0);
    theDevice.tail.store(0);
    theDevice.position = 0;
    theDevice.started = false;
    theDevice.lost = false;
    // No changes allowed: SDL converts if the hardware wants another format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        return kWaveErrorBadDevice;
    }
    theDevice.id = id;
    theDevice.notifyWindow = notifyWindow;
    *device = &theDevice;
    return kWaveOk;
}

uint32_t platformWaveOutPrepareHeader(PlatformWaveOut* device, WaveHeader* header)
{
    if (device == nullptr || device->id == 0) {
        return kWaveErrorInvalidHandle;
    }
    waveheader::prepare(header);
    return kWaveOk;
}

uint32_t platformWaveOutWrite(PlatformWaveOut* device, WaveHeader* header)
{
    if (device == nullptr || device->id == 0) {
        return kWaveErrorInvalidHandle;
    }
    const uint32_t writable = waveheader::checkWrite(header);
    if (writable != kWaveOk) {
        return writable;
    }
    if (device->lost) {
        SDL_SetError("it was removed, or its sound server stopped");
        return kWaveErrorNoDriver;
    }
    if (lateStart.active()) {
        if (!lateStart.clock.write(header)) {
            return kWaveErrorNoMemory;
        }
        waveheader::markQueued(header);
        return kWaveOk;
    }
    const uint32_t tail = device->tail.load(std::memory_order_relaxed);
    if (tail - device->head.load(std::memory_order_acquire) == kWaveSlots) {
        SDL_SetError("too many sound buffers queued");
        return kWaveErrorNoMemory;
    }
    waveheader::markQueued(header);
    device->slots[tail % kWaveSlots] = header;
    device->tail.store(tail + 1, std::memory_order_release);
    // Playing starts with the first buffer, so no silence comes before it.
    if (!device->started) {
        device->started = true;
        SDL_PauseAudioDevice(device->id, 0);
    }
    return kWaveOk;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut* device, WaveHeader* header)
{
    if (device == nullptr || device->id == 0) {
        return kWaveErrorInvalidHandle;
    }
    // The device owns a buffer from its write to its finished message.
    return waveheader::unprepare(header);
}

uint32_t platformWaveOutReset(PlatformWaveOut* device)
{
    if (device == nullptr || device->id == 0) {
        return kWaveErrorInvalidHandle;
    }
    if (lateStart.active()) {
        while (WaveHeader* header = lateStart.clock.takeOldest()) {
            post(device->notifyWindow, kMessageWaveDone, 0, reinterpret_cast<intptr_t>(header));
        }
        return kWaveOk;
    }
    if (unseenCopy) {
        return kWaveOk;
    }
    SDL_LockAudioDevice(device->id);
    returnQueuedBuffers(device);
    SDL_UnlockAudioDevice(device->id);
    return kWaveOk;
}

uint32_t platformWaveOutClose(PlatformWaveOut* device)
{
    if (device == nullptr || device->id == 0) {
        return kWaveErrorInvalidHandle;
    }
    if (device->head.load(std::memory_order_acquire) != device->tail.load(std::memory_order_relaxed) ||
        (lateStart.active() && lateStart.clock.playing() != 0)) {
        return kWaveErrorStillPlaying;
    }
    if (!unseenCopy) {
        SDL_CloseAudioDevice(device->id);
    }
    device->id = 0;
    return kWaveOk;
}
