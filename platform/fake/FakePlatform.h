// The fake backend's controls for tests: one window, a virtual millisecond clock
// that moves only when told (or by platformSleep), a wave device whose buffers
// finish when the test says so, and a log of the platform calls in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/BackendRules.h"
#include "platform/MessageQueue.h"
#include "platform/Platform.h"

namespace fake {

// platformExitProcess throws this, so a test can run the program to its end.
struct Exit {
    int status;
};

struct State {
    // Calls in order, e.g. "createWindow", "waveOutWrite B" (A/B/? name the
    // header by its data's first word when the test labels headers).
    std::vector<std::string> log;

    // Virtual clock: platformSleep(ms) adds ms; tests may set it directly.
    uint32_t ticks = 0;

    // Window creation.
    bool failCreateWindow = false;
    uint16_t clientWidth = 640;
    uint16_t clientHeight = 480;
    BackendWindow window;
    bool windowShown = false;
    // The display fullscreen covers, and the window's own size to go back to.
    uint16_t displayWidth = 1920;
    uint16_t displayHeight = 1080;
    bool fullscreen = false;
    bool cursorHidden = false;
    uint16_t windowedWidth = 0;
    uint16_t windowedHeight = 0;

    // Posted messages, oldest first, and the quit request after them.
    MessageQueue queue;

    // Wave device: what platformWaveOutOpen returns, and the result of each write
    // by its number (0 = the first write); anything unlisted succeeds.
    uint32_t openResult = kWaveOk;
    std::function<uint32_t(int writeNumber)> writeResult;
    int writes = 0;
    bool deviceOpen = false;
    PlatformWindow* notifyWindow = nullptr;
    std::deque<WaveHeader*> playing;   // written and not yet finished, in order
    std::vector<WaveHeader*> written;  // every successful write, in order

    int swaps = 0;

    // Hooks the test may set: before each sleep, after each swap, before each
    // dispatched message (with the message number).
    std::function<void()> onSleep;
    std::function<void()> onSwap;
    std::function<void(uint32_t message)> onDispatch;

    // Optional names for headers in the log.
    std::function<std::string(const WaveHeader*)> headerName;
};

State& state();
// Back to a fresh state: no window, empty queue, clock at 0.
void reset();
// The one window the fake makes (valid while window.alive).
PlatformWindow* window();
// The device finishes its oldest buffer and posts kMessageWaveDone for it.
// False when no buffer is playing.
bool finishBuffer();
// Posts a message to the window.
void post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Counts log entries equal to entry.
int count(const std::string& entry);

}  // namespace fake
