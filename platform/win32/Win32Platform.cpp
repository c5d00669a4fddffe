// The Win32 backend: each platform call is the user32, kernel32, gdi32/WGL or
// winmm call it is named after, with the program's own values.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
#include <GL/gl.h>

#include <cstddef>
#include <cstdio>

#include "platform/BackendRules.h"
#include "platform/Platform.h"
#include "platform/SoundClock.h"

// The program's header record is laid out as WAVEHDR, so winmm takes it as it
// stands and hands the same address back with MM_WOM_DONE.
static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR), "WaveHeader must match WAVEHDR");
static_assert(offsetof(WaveHeader, data) == offsetof(WAVEHDR, lpData), "lpData");
static_assert(offsetof(WaveHeader, length) == offsetof(WAVEHDR, dwBufferLength), "dwBufferLength");
static_assert(offsetof(WaveHeader, bytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded), "dwBytesRecorded");
static_assert(offsetof(WaveHeader, user) == offsetof(WAVEHDR, dwUser), "dwUser");
static_assert(offsetof(WaveHeader, flags) == offsetof(WAVEHDR, dwFlags), "dwFlags");
static_assert(offsetof(WaveHeader, loops) == offsetof(WAVEHDR, dwLoops), "dwLoops");
static_assert(offsetof(WaveHeader, next) == offsetof(WAVEHDR, lpNext), "lpNext");
static_assert(offsetof(WaveHeader, reserved) == offsetof(WAVEHDR, reserved), "reserved");

static_assert(kMessageCreate == WM_CREATE && kMessageDestroy == WM_DESTROY && kMessageSize == WM_SIZE &&
                  kMessagePaint == WM_PAINT && kMessageClose == WM_CLOSE && kMessageQuit == WM_QUIT &&
                  kMessageWaveDone == MM_WOM_DONE && kMessageKeyDown == WM_KEYDOWN &&
                  kMessageSystemKeyDown == WM_SYSKEYDOWN,
              "message numbers are Win32's");
static_assert(kKeyReturn == VK_RETURN && kKeyEscape == VK_ESCAPE && kKeyF11 == VK_F11, "key codes are Win32's");
static_assert(kKeyLeft == VK_LEFT && kKeyRight == VK_RIGHT && kKeyPageUp == VK_PRIOR && kKeyPageDown == VK_NEXT,
              "key codes are Win32's");

namespace {

WindowProcedure procedure = nullptr;
WNDCLASSEXA windowClass;
PIXELFORMATDESCRIPTOR pixelFormat;
// The message last taken by platformGetMessage, so translation and dispatch see
// it whole (time and cursor position included).
MSG lastMessage;
char lastError[256];
// The window's own frame, place and size while it is fullscreen.
bool fullscreen = false;
LONG windowedStyle = 0;
LONG windowedExStyle = 0;
WINDOWPLACEMENT windowedPlacement = {};

HWND handle(PlatformWindow* window)
{
    return reinterpret_cast<HWND>(window);
}
HDC handle(PlatformDeviceContext* dc)
{
    return reinterpret_cast<HDC>(dc);
}
HGLRC handle(PlatformGlContext* context)
{
    return reinterpret_cast<HGLRC>(context);
}
HWAVEOUT handle(PlatformWaveOut* device)
{
    return reinterpret_cast<HWAVEOUT>(device);
}
WAVEHDR* handle(WaveHeader* header)
{
    return reinterpret_cast<WAVEHDR*>(header);
}

void rememberSystemError(DWORD code)
{
    lastError[0] = '\0';
    if (code == 0 || FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                    lastError, sizeof lastError, nullptr) == 0) {
        std::snprintf(lastError, sizeof lastError, "Windows error %lu", static_cast<unsigned long>(code));
    }
}

void rememberWaveError(MMRESULT result)
{
    if (waveOutGetErrorTextA(result, lastError, sizeof lastError) != MMSYSERR_NOERROR) {
        std::snprintf(lastError, sizeof lastError, "wave output error %u", static_cast<unsigned>(result));
    }
}

// A run that starts later in the piece: its clock until the hand-over; then the
// rest of a finished buffer and the part of the first buffer in flight that is
// still to come, each in a header of the backend's own, and the tick count's
// distance from the system's.
LateStart lateStart;
HWND lateNotifyWindow = nullptr;
HWAVEOUT lateDevice = nullptr;
WAVEHDR leadInHeader;
WAVEHDR partHeader;
WaveHeader* partOf = nullptr;  // the program's header that partHeader plays the end of
DWORD tickBase = 0;
HDC currentDC = nullptr;
HGLRC currentContext = nullptr;
HGLRC idleContext = nullptr;
bool idleTried = false;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Alt+Enter is the program's: its character must not ring the menu's bell.
    if (message == WM_SYSCHAR && wParam == '\r') {
        return 0;
    }
    if (message == MM_WOM_DONE) {
        WAVEHDR* done = reinterpret_cast<WAVEHDR*>(lParam);
        if (done == &leadInHeader) {
            waveOutUnprepareHeader(lateDevice, done, sizeof(WAVEHDR));
            return 0;
        }
        if (done == &partHeader) {
            // The end of the program's buffer has played: the buffer is done.
            waveOutUnprepareHeader(lateDevice, done, sizeof(WAVEHDR));
            partOf->flags = waveheader::kDone;
            lParam = reinterpret_cast<LPARAM>(partOf);
        }
    }
    return procedure(reinterpret_cast<PlatformWindow*>(window), message, wParam, lParam);
}

// Frames on the way to a late start are drawn into a context of their own that
// holds none of the program's display lists and lets no pixel be touched.
void idleDrawing()
{
    if (idleTried || currentContext == nullptr) {
        return;
    }
    idleTried = true;
    idleContext = wglCreateContext(currentDC);
    if (idleContext == nullptr || !wglMakeCurrent(currentDC, idleContext)) {
        wglMakeCurrent(currentDC, currentContext);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
}

void postLateNotices()
{
    while (WaveHeader* header = lateStart.takeFinished()) {
        PostMessageA(lateNotifyWindow, MM_WOM_DONE, reinterpret_cast<WPARAM>(lateDevice),
                     reinterpret_cast<LPARAM>(header));
    }
}

void writeFromHere(WAVEHDR* header)
{
    waveOutPrepareHeader(lateDevice, header, sizeof(WAVEHDR));
    waveOutWrite(lateDevice, header, sizeof(WAVEHDR));
}

// The moment has come: the device plays from its sound frame on, and the tick
// count goes on from the virtual clock's in real time.
void handOver()
{
    const DWORD tick = lateStart.clock.tick;
    const LateStart::Start start = lateStart.handOver();
    tickBase = GetTickCount() - tick;
    if (idleContext != nullptr) {
        wglMakeCurrent(currentDC, currentContext);
        wglDeleteContext(idleContext);
        idleContext = nullptr;
        // The client area may have changed while the idle context was current.
        RECT client;
        GetClientRect(lateNotifyWindow, &client);
        PostMessageA(lateNotifyWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    if (lateDevice == nullptr) {
        return;
    }
    if (start.leadIn != nullptr) {
        leadInHeader = WAVEHDR{};
        leadInHeader.lpData = reinterpret_cast<LPSTR>(const_cast<uint32_t*>(start.leadIn));
        leadInHeader.dwBufferLength = start.leadInFrames * 4;
        writeFromHere(&leadInHeader);
    }
    for (uint32_t i = 0; i < start.inFlightCount; ++i) {
        WaveHeader* header = start.inFlight[i];
        if (i == 0 && start.firstOffsetBytes > 0 && start.firstOffsetBytes < header->length) {
            // winmm plays whole buffers: the end of this one goes in a header of ours.
            partOf = header;
            partHeader = WAVEHDR{};
            partHeader.lpData = header->data + start.firstOffsetBytes;
            partHeader.dwBufferLength = header->length - start.firstOffsetBytes;
            writeFromHere(&partHeader);
            continue;
        }
        header->flags = 0;
        writeFromHere(handle(header));
    }
}

MSG toMsg(const PlatformMessage* message)
{
    if (lastMessage.hwnd == handle(message->window) && lastMessage.message == message->message &&
        lastMessage.wParam == message->wParam && lastMessage.lParam == message->lParam) {
        return lastMessage;
    }
    MSG m = {};
    m.hwnd = handle(message->window);
    m.message = message->message;
    m.wParam = message->wParam;
    m.lParam = message->lParam;
    return m;
}

}  // namespace

// ---- Window -------------------------------------------------------------------

void platformRegisterWindowClass(const char* className, WindowProcedure windowProc)
{
    procedure = windowProc;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = className;
    // A failure shows up as a failure to create the window.
    RegisterClassExA(&windowClass);
}

PlatformWindow* platformCreateWindow(const char* className, const char* title)
{
    HWND window = CreateWindowExA(WS_EX_OVERLAPPEDWINDOW, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) {
        const DWORD code = GetLastError();
        rememberSystemError(code);
        if (code == 0) {
            // Wine without an X display fails here and sets no error code.
            std::snprintf(lastError, sizeof lastError, "CreateWindowEx failed without a reason (is there a display?)");
        }
    }
    return reinterpret_cast<PlatformWindow*>(window);
}

void platformShowWindow(PlatformWindow* window)
{
    ShowWindow(handle(window), SW_SHOWNORMAL);
    UpdateWindow(handle(window));
}

void platformSetWindowTitle(PlatformWindow* window, const char* title)
{
    SetWindowTextA(handle(window), title);
}

void platformRedrawWindow(PlatformWindow* window)
{
    InvalidateRect(handle(window), nullptr, FALSE);
    UpdateWindow(handle(window));
}

void platformDestroyWindow(PlatformWindow* window)
{
    DestroyWindow(handle(window));
}

intptr_t platformDefaultWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProcA(handle(window), message, wParam, lParam);
}

void platformPostQuitMessage(int exitCode)
{
    PostQuitMessage(exitCode);
}

void platformSetClientSize(PlatformWindow* window, uint16_t width, uint16_t height)
{
    RECT frame = {0, 0, width, height};
    const DWORD style = static_cast<DWORD>(GetWindowLongA(handle(window), GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(handle(window), GWL_EXSTYLE));
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SetWindowPos(handle(window), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void platformSetFullscreen(PlatformWindow* window, bool on)
{
    HWND w = handle(window);
    if (on == fullscreen) {
        return;
    }
    if (on) {
        windowedStyle = GetWindowLongA(w, GWL_STYLE);
        windowedExStyle = GetWindowLongA(w, GWL_EXSTYLE);
        windowedPlacement.length = sizeof windowedPlacement;
        GetWindowPlacement(w, &windowedPlacement);
        // A window made fullscreen before it was first shown comes back shown.
        if (windowedPlacement.showCmd != SW_SHOWMAXIMIZED) {
            windowedPlacement.showCmd = SW_SHOWNORMAL;
        }
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& r = monitor.rcMonitor;
        SetWindowLongA(w, GWL_STYLE, (windowedStyle & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        SetWindowLongA(w, GWL_EXSTYLE, windowedExStyle & ~WS_EX_OVERLAPPEDWINDOW);
        SetWindowPos(w, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        ShowCursor(FALSE);
    } else {
        SetWindowLongA(w, GWL_STYLE, windowedStyle);
        SetWindowLongA(w, GWL_EXSTYLE, windowedExStyle);
        SetWindowPlacement(w, &windowedPlacement);
        SetWindowPos(w, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        ShowCursor(TRUE);
    }
    fullscreen = on;
}

void platformShowMessage(const char* text, bool isError)
{
    MessageBoxA(nullptr, text, "Quorvanthelix",
                MB_OK | MB_SETFOREGROUND | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

// ---- Messages -----------------------------------------------------------------

bool platformPeekMessage()
{
    MSG m;
    if (lateStart.active()) {
        idleDrawing();
        postLateNotices();
        if (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) != 0) {
            return true;
        }
        if (lateStart.due()) {
            handOver();
        }
    }
    return PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

bool platformGetMessage(PlatformMessage* message)
{
    // On a late start's clock, waiting is waiting for its next buffer.
    MSG m;
    while (lateStart.active() && PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) == 0 && lateStart.clock.playing() != 0) {
        ++lateStart.clock.tick;
        postLateNotices();
    }
    const BOOL result = GetMessageA(&lastMessage, nullptr, 0, 0);
    if (result == -1) {
        // Only a bad filter makes GetMessage fail; hand on an empty message.
        lastMessage = MSG{};
    }
    message->window = reinterpret_cast<PlatformWindow*>(lastMessage.hwnd);
    message->message = lastMessage.message;
    message->wParam = lastMessage.wParam;
    message->lParam = lastMessage.lParam;
    return result != 0;
}

void platformTranslateMessage(const PlatformMessage* message)
{
    const MSG m = toMsg(message);
    TranslateMessage(&m);
}

intptr_t platformDispatchMessage(const PlatformMessage* message)
{
    const MSG m = toMsg(message);
    return DispatchMessageA(&m);
}

// ---- Time and process ---------------------------------------------------------

uint32_t platformTickCount()
{
    return lateStart.active() ? lateStart.clock.tick : GetTickCount() - tickBase;
}

void platformSleep(uint32_t milliseconds)
{
    if (lateStart.active()) {
        lateStart.clock.tick += milliseconds;
        return;
    }
    Sleep(milliseconds);
}

void platformStartLater(uint32_t handoverTick, uint64_t firstSoundFrame)
{
    lateStart.begin(handoverTick, firstSoundFrame);
}

// Only the watch mode starts later a second time, and Windows does not have it.
bool platformReadLateClock(LateClock*)
{
    return false;
}

void platformStartLaterFrom(const LateClock&, uint32_t, uint64_t)
{
}

void platformExitProcess(int status)
{
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(status));
}

// Nor does it fork a copy that runs ahead.
void platformRunAheadUnseen()
{
}

const char* platformLastError()
{
    return lastError;
}

// ---- OpenGL context -----------------------------------------------------------

PlatformDeviceContext* platformGetDC(PlatformWindow* window)
{
    return reinterpret_cast<PlatformDeviceContext*>(GetDC(handle(window)));
}

void platformReleaseDC(PlatformWindow* window, PlatformDeviceContext* dc)
{
    ReleaseDC(handle(window), handle(dc));
}

bool platformSetPixelFormat(PlatformDeviceContext* dc, const PixelFormatRequest& request)
{
    pixelFormat.nSize = sizeof pixelFormat;
    pixelFormat.nVersion = 1;
    pixelFormat.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pixelFormat.iPixelType = PFD_TYPE_RGBA;
    pixelFormat.cColorBits = request.colorBits;
    pixelFormat.cDepthBits = request.depthBits;
    pixelFormat.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(handle(dc), &pixelFormat);
    return SetPixelFormat(handle(dc), chosen, &pixelFormat) != FALSE;
}

PlatformGlContext* platformCreateGlContext(PlatformDeviceContext* dc)
{
    return reinterpret_cast<PlatformGlContext*>(wglCreateContext(handle(dc)));
}

bool platformMakeCurrent(PlatformDeviceContext* dc, PlatformGlContext* context)
{
    currentDC = handle(dc);
    currentContext = handle(context);
    return wglMakeCurrent(handle(dc), handle(context)) != FALSE;
}

void platformDeleteGlContext(PlatformGlContext* context)
{
    wglDeleteContext(handle(context));
}

void platformSwapBuffers(PlatformDeviceContext* dc)
{
    // Frames on the way to a late start are never shown.
    if (!lateStart.active()) {
        SwapBuffers(handle(dc));
    }
}

// ---- Wave output --------------------------------------------------------------

uint32_t platformWaveOutOpen(PlatformWaveOut** device, const WaveFormat& format, PlatformWindow* notifyWindow)
{
    WAVEFORMATEX waveFormat = {};
    waveFormat.wFormatTag = format.formatTag;
    waveFormat.nChannels = format.channels;
    waveFormat.nSamplesPerSec = format.samplesPerSecond;
    waveFormat.nAvgBytesPerSec = format.averageBytesPerSecond;
    waveFormat.nBlockAlign = format.blockAlign;
    waveFormat.wBitsPerSample = format.bitsPerSample;
    waveFormat.cbSize = format.extraSize;
    HWAVEOUT opened = nullptr;
    const MMRESULT result = waveOutOpen(&opened, WAVE_MAPPER, &waveFormat,
                                        reinterpret_cast<DWORD_PTR>(handle(notifyWindow)), 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR) {
        rememberWaveError(result);
        return result;
    }
    lateDevice = opened;
    lateNotifyWindow = handle(notifyWindow);
    *device = reinterpret_cast<PlatformWaveOut*>(opened);
    return kWaveOk;
}

uint32_t platformWaveOutPrepareHeader(PlatformWaveOut* device, WaveHeader* header)
{
    if (lateStart.active()) {
        waveheader::prepare(header);
        return kWaveOk;
    }
    return waveOutPrepareHeader(handle(device), handle(header), sizeof(WAVEHDR));
}

uint32_t platformWaveOutWrite(PlatformWaveOut* device, WaveHeader* header)
{
    if (lateStart.active()) {
        const uint32_t writable = waveheader::checkWrite(header);
        if (writable != kWaveOk || !lateStart.clock.write(header)) {
            return writable != kWaveOk ? writable : kWaveErrorNoMemory;
        }
        waveheader::markQueued(header);
        return kWaveOk;
    }
    const MMRESULT result = waveOutWrite(handle(device), handle(header), sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        rememberWaveError(result);
    }
    return result;
}

uint32_t platformWaveOutUnprepareHeader(PlatformWaveOut* device, WaveHeader* header)
{
    if (lateStart.active()) {
        return waveheader::unprepare(header);
    }
    if (header == partOf) {
        // Its end played in the backend's own header; winmm never had it.
        partOf = nullptr;
        return waveheader::unprepare(header);
    }
    return waveOutUnprepareHeader(handle(device), handle(header), sizeof(WAVEHDR));
}

uint32_t platformWaveOutReset(PlatformWaveOut* device)
{
    if (lateStart.active()) {
        while (WaveHeader* header = lateStart.clock.takeOldest()) {
            PostMessageA(lateNotifyWindow, MM_WOM_DONE, reinterpret_cast<WPARAM>(lateDevice),
                         reinterpret_cast<LPARAM>(header));
        }
    }
    return waveOutReset(handle(device));
}

uint32_t platformWaveOutClose(PlatformWaveOut* device)
{
    return waveOutClose(handle(device));
}
