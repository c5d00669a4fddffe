// The page's entry points into the program: start on the live clock after the
// listener's click, the page's frames and finished sound buffers, and the test
// modes (a run to a moment on the virtual clock, the engine rendering a song).
#include <emscripten.h>

#include <cstdint>
#include <limits>
#include <string>

#include "audio/Timeline.h"
#include "platform/Platform.h"
#include "platform/web/FixedFunctionGl.h"
#include "platform/web/WebPlatform.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "shell/FrameClock.h"
#include "shell/Program.h"
#include "state/ProgramState.h"
#include "state/SoundBuffer.h"
#include "voices/Float4.h"
#include "voices/FloatMode.h"

namespace {

// A page shows nothing until it hands control back to the browser, so one
// animation frame draws the frames that are due only while it has time left;
// the rest are drawn by the next ones, none skipped, none reset.
constexpr double kDrawingBudgetMs = 12.0;

// The tick count at which the frame clock started.
double frameClockStart = 0.0;

// The frames a held-back page missed run unseen in slices of this much time
// per animation frame, so that the sound's refills, which wait for the page's
// thread, come in between.
constexpr double kCatchUpBudgetMs = 20.0;

// Every waiting message first, then due frames for up to the budget (at least
// one); with a zero budget, messages only. The browser shows the canvas only
// once the page hands control back, so of the frames due at once only the
// last is drawn: the ones before it run their logic unseen (as a run to a
// moment does), none skipped, and the picture shows the moment it is due at
// rather than a fast-forward of the frames a throttled or hidden page missed.
// A long backlog takes several animation frames, with the picture held until
// it is cleared.
void pump(double budgetMs)
{
    const double begin = emscripten_get_now();
    bool drewOne = false;
    while (!webplatform::ended()) {
        if (platformPeekMessage()) {
            if (!mainLoopPass()) {
                return;
            }
            continue;
        }
        const uint32_t tick = platformTickCount();
        if (budgetMs <= 0.0 || !frameDue(tick, programState.nextFrameTime)) {
            return;
        }
        const bool unseen = frameDue(tick, programState.nextFrameTime + kFramePeriodMs);
        const double spent = emscripten_get_now() - begin;
        if ((unseen && spent >= kCatchUpBudgetMs) || (!unseen && drewOne && spent >= budgetMs)) {
            return;
        }
        fixedFunctionGlSetDrawing(!unseen);
        const bool ran = mainLoopPass();
        fixedFunctionGlSetDrawing(true);
        if (!ran) {
            return;
        }
        drewOne = drewOne || !unseen;
    }
}

void animationFrame()
{
    pump(kDrawingBudgetMs);
}

uint16_t clientSize(int pixels)
{
    return static_cast<uint16_t>(pixels < 1 ? 1 : pixels > 65535 ? 65535 : pixels);
}

std::string lastError;

// The song a test renders: the built-in one, or one read from a song file.
bool chooseSong(const uint8_t* file, uint32_t size, SongData& loaded, Song& song)
{
    song = builtinSong();
    if (file == nullptr) {
        return true;
    }
    if (!decodeSongFile(file, size, loaded, lastError)) {
        return false;
    }
    song = loaded.view();
    return true;
}

}  // namespace

extern "C" {

// After the click: the sound worklet is ready (Module.qvxSound), the canvas
// has its size. The animation frames drive the main loop from here on.
EMSCRIPTEN_KEEPALIVE void qvxStartLive(int width, int height)
{
    webplatform::reset(webplatform::Clock::Live, clientSize(width), clientSize(height));
    startProgram();
    frameClockStart = programState.nextFrameTime;
    emscripten_set_main_loop(animationFrame, 0, 0);
}

// The frames run since the frame clock started, and its start on the page's
// clock (performance.now()): how far the pictures are behind the clock.
EMSCRIPTEN_KEEPALIVE double qvxFramesRun()
{
    return (programState.nextFrameTime - frameClockStart) / kFramePeriodMs;
}

EMSCRIPTEN_KEEPALIVE double qvxFrameClockStart()
{
    return frameClockStart;
}

// The window is closed, as a native program's user closes it (the tests' way
// to end a run early).
EMSCRIPTEN_KEEPALIVE void qvxClose()
{
    webplatform::close();
    pump(0.0);
}

EMSCRIPTEN_KEEPALIVE void qvxResize(int width, int height)
{
    webplatform::resize(clientSize(width), clientSize(height));
}

EMSCRIPTEN_KEEPALIVE void qvxSoundFinished(uint32_t number)
{
    webplatform::soundFinished(number);
    // Handled at once, so the sound goes on while the page gets no frames
    // (a hidden page); the frames wait for the next animation frame.
    pump(0.0);
}

// Test mode: the program from its start on the virtual clock up to the moment
// (milliseconds of its tick count). Only the frames of the last 30 ms are
// drawn, so the canvas shows the frame that was due last.
EMSCRIPTEN_KEEPALIVE void qvxRunToMoment(int width, int height, uint32_t milliseconds)
{
    webplatform::reset(webplatform::Clock::Virtual, clientSize(width), clientSize(height));
    fixedFunctionGlSetDrawing(false);
    startProgram();
    while (!webplatform::ended() && platformTickCount() < milliseconds) {
        fixedFunctionGlSetDrawing(platformTickCount() + 30 >= milliseconds);
        if (!mainLoopPass()) {
            platformSleep(1);
        }
    }
    fixedFunctionGlSetDrawing(true);
}

EMSCRIPTEN_KEEPALIVE uint32_t qvxSceneFlags()
{
    return programState.sceneFlags;
}

EMSCRIPTEN_KEEPALIVE int32_t qvxSceneFrame()
{
    return programState.sceneFrame;
}

// The scene script, word by word: (buffer count, flags) pairs and a zero count.
EMSCRIPTEN_KEEPALIVE int32_t qvxSceneScriptWord(int32_t index)
{
    return index >= 0 && index < kSceneScriptWords ? kSceneScript[index] : -1;
}

// The buffers a song plays for (the built-in one when file is null), or -1 when
// the file is refused (qvxLastError says why).
EMSCRIPTEN_KEEPALIVE int32_t qvxSongBuffers(const uint8_t* file, uint32_t size)
{
    SongData loaded;
    Song song;
    if (!chooseSong(file, size, loaded, song)) {
        return -1;
    }
    return static_cast<int32_t>(songFrames(song, kBufferFrames) / kBufferFrames);
}

// The size in bytes of one sound buffer, so that the page sizes what it hands
// to qvxRenderSong by the program's own buffers.
EMSCRIPTEN_KEEPALIVE uint32_t qvxBufferBytes()
{
    return kBufferBytes;
}

// Renders up to maxBuffers buffers of the song from the start-up state, as the
// program plays it, into out (maxBuffers x qvxBufferBytes() bytes). Gives how many were
// rendered, or -1 when the file is refused.
EMSCRIPTEN_KEEPALIVE int32_t qvxRenderSong(const uint8_t* file, uint32_t size, uint32_t maxBuffers, uint32_t* out)
{
    SongData loaded;
    Song song;
    if (!chooseSong(file, size, loaded, song)) {
        return -1;
    }
    uint32_t rendered = 0;
    {
        FlushToZeroScope flushToZero;
        startSong(&song);
        while (rendered < maxBuffers && renderBuffer(out + rendered * kBufferFrames, kBufferBytes) != 0) {
            ++rendered;
        }
        selectSong(nullptr);
    }
    return static_cast<int32_t>(rendered);
}

// The engine's Float4 arithmetic flushes denormal results to a zero of their
// sign and leaves the rest alone, as the flush-to-zero mode does natively:
// 1 when it does, for each of the four operations.
EMSCRIPTEN_KEEPALIVE int32_t qvxFloat4FlushCheck()
{
    const float tiny = 1e-30f;
    const Float4 results[] = {
        Float4::splat(tiny) * Float4::splat(1e-10f),   // +denormal
        Float4::splat(-tiny) * Float4::splat(1e-10f),  // -denormal
        Float4::splat(1.5f * 1.17549435e-38f) - Float4::splat(1.17549435e-38f),
        Float4::splat(1.17549435e-38f) / Float4::splat(4.0f),
        Float4::splat(-2e-38f) + Float4::splat(1.5e-38f),
        Float4::splat(tiny) * Float4::splat(1e-7f),  // 1e-37: normal, kept
    };
    const uint32_t expected[] = {0x00000000u, 0x80000000u, 0x00000000u, 0x00000000u, 0x80000000u, 0u};
    for (int i = 0; i < 5; ++i) {
        for (int lane = 0; lane < 4; ++lane) {
            if (results[i].laneBits(lane) != expected[i]) {
                return 0;
            }
        }
    }
    return results[5].lane(0) == tiny * 1e-7f && results[5].lane(0) != 0.0f ? 1 : 0;
}

// The rules of the native form that the engine's Float4 keeps, here four
// lanes at once, against the one-lane rule: min/max give the second operand
// when either is NaN or both are zeros, compares give whole-lane masks,
// truncation and rounding give INT32_MIN out of range or for NaN, and
// shuffles pick the lanes asked for. 1 when every lane agrees.
EMSCRIPTEN_KEEPALIVE int32_t qvxFloat4RulesCheck()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float as[] = {nan, 1.0f, -0.0f, 3e9f, -2147483648.0f, 2.5f, -2.5f, 2147483520.0f};
    const float bs[] = {2.0f, nan, 0.0f, -3e9f, 1.0f, 3.5f, -0.5f, nan};
    for (int base = 0; base < 8; base += 4) {
        const Float4 a = Float4::load(as + base), b = Float4::load(bs + base);
        const Float4 low = min4(a, b), high = max4(a, b), below = lessThan(a, b), atLeast = greaterEqual(a, b);
        const Float4 picked = select4(below, a, b), whole = truncate4(a);
        int32_t truncated[4], rounded[4];
        truncateLanes(a, truncated);
        roundLanes(a, rounded);
        for (int lane = 0; lane < 4; ++lane) {
            const float x = as[base + lane], y = bs[base + lane];
            if (low.laneBits(lane) != scalar4::bitsOf(x < y ? x : y) ||
                high.laneBits(lane) != scalar4::bitsOf(x > y ? x : y) ||
                below.laneBits(lane) != (x < y ? 0xFFFFFFFFu : 0u) ||
                atLeast.laneBits(lane) != (x >= y ? 0xFFFFFFFFu : 0u) ||
                picked.laneBits(lane) != scalar4::bitsOf(x < y ? x : y) || truncated[lane] != truncateToInt(x) ||
                rounded[lane] != roundToInt(x) ||
                whole.laneBits(lane) != scalar4::bitsOf(static_cast<float>(truncateToInt(x)))) {
                return 0;
            }
        }
    }
    const Float4 p = Float4::fromLanes(1, 2, 3, 4), q = Float4::fromLanes(5, 6, 7, 8);
    const Float4 r = Float4::fromLanes(9, 10, 11, 12), s = Float4::fromLanes(13, 14, 15, 16);
    return sameBits(shuffle4<3, 0, 1, 2>(p, q), Float4::fromLanes(4, 1, 6, 7)) &&
                   sameBits(broadcastLane<2>(p), Float4::splat(3)) &&
                   sameBits(diagonal4(p, q, r, s), Float4::fromLanes(1, 6, 11, 16)) &&
                   !sameBits(p, Float4::fromLanes(1, 2, 3, 5))
               ? 1
               : 0;
}

EMSCRIPTEN_KEEPALIVE const char* qvxLastError()
{
    return lastError.c_str();
}

}  // extern "C"
