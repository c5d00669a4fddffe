// The window procedure and the creation work of WM_CREATE.
#include "shell/Window.h"

#include "audio/AudioStream.h"
#include "sequencer/CurveTable.h"
#include "sequencer/Sequencer.h"
#include "shell/Watch.h"
#include "visuals/Frame.h"
#include "visuals/GlState.h"

namespace {

// RGBA, double-buffered, drawing to the window with OpenGL.
constexpr PixelFormatRequest kPixelFormat = {24, 32};

constexpr uint16_t kWarmWidth = 1280;
constexpr uint16_t kWarmHeight = 720;

bool fullscreen = false;

// Esc and Q close; F11 and Alt+Enter switch fullscreen (a held key's repeats
// are ignored). Everything else gets default processing, Alt+F4 included.
intptr_t onKeyDown(PlatformWindow* window, uint32_t message, uintptr_t key, intptr_t lParam)
{
    const bool alt = (lParam & kKeyAltDown) != 0;
    if ((key == kKeyEscape || key == kKeyQ) && !alt) {
        return windowProc(window, kMessageClose, 0, 0);
    }
    if (key == kKeyF11 || (key == kKeyReturn && alt)) {
        if ((lParam & kKeyRepeat) == 0) {
            setFullscreen(window, !fullscreen);
        }
        return 0;
    }
    // The keys of the watch mode move through the piece; without it they do nothing.
    if (!alt && (lParam & kKeyRepeat) == 0 && watchKey(key)) {
        return 0;
    }
    return platformDefaultWindowProc(window, message, key, lParam);
}

}  // namespace

void setFullscreen(PlatformWindow* window, bool on)
{
    fullscreen = on;
    platformSetFullscreen(window, on);
}

bool isFullscreen()
{
    return fullscreen;
}

intptr_t onCreate(PlatformWindow* window)
{
    ProgramState& s = programState;
    fullscreen = false;
    s.windowDC = platformGetDC(window);
    platformSetPixelFormat(s.windowDC, kPixelFormat);
    s.glContext = platformCreateGlContext(s.windowDC);
    platformMakeCurrent(s.windowDC, s.glContext);
    setupFixedGlState();
    // The window is still hidden: nothing is shown here. The driver's first draws
    // in each state are slow, so they are made now, before the sound starts,
    // through a stand-in projection of a common window size; the first WM_SIZE
    // sets the real one.
    setProjection(kWarmWidth, kWarmHeight);
    warmFrameDriver();
    platformRedrawWindow(window);

    // The curve table and the synthesiser are ready before the first two buffers
    // are rendered, and all of it before the window shows and the frames start.
    buildCurveTable();
    initSynth();
    startAudioStream(window);
    return 0;
}

intptr_t windowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kMessageCreate:
        return onCreate(window);
    case kMessageDestroy:
        platformPostQuitMessage(0);
        return 0;
    case kMessageSize:
        setProjection(static_cast<uint16_t>(lParam & 0xFFFF), static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
        return 0;
    case kMessageClose:
        // Default processing of the close destroys the window.
        onClose(window);
        return platformDefaultWindowProc(window, message, wParam, lParam);
    case kMessageWaveDone:
        return onWaveDone(window, reinterpret_cast<WaveHeader*>(lParam));
    case kMessageKeyDown:
    case kMessageSystemKeyDown:
        return onKeyDown(window, message, wParam, lParam);
    default:
        return platformDefaultWindowProc(window, message, wParam, lParam);
    }
}
