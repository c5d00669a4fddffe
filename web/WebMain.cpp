// The page's entry points into the program, for its two threads. The program
// thread (a worker, web/program-worker.js) runs the program on the live clock:
// the sound's refills and every frame's logic, interleaved by the frame clock
// as on one thread, with each frame's state handed to the page. The page's own
// thread draws each of those states as the sound of its moment is heard (the
// newest one due at each animation frame) on its canvas, and holds the test
// modes (a run to a moment on the virtual clock, the engine rendering a song).
#include <emscripten.h>

#include <cstdint>
#include <limits>
#include <string>

#include "audio/Timeline.h"
#include "bus/SampleKernel.h"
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
#include "visuals/Frame.h"
#include "voices/Float4.h"
#include "voices/FloatMode.h"

namespace {

// The tick count at which the frame clock started.
double frameClockStart = 0.0;

// The frames run since the frame clock started.
double framesRun()
{
    return (programState.nextFrameTime - frameClockStart) / kFramePeriodMs;
}

// The state of the frame about to run, handed to the page with its number
// (from 0 at the frame clock's start); the page draws it.
FrameState handedState;

void handFrameToPage()
{
    handedState = currentFrameState();
    // clang-format off
    EM_ASM({
        Module.qvxFrameReady(HEAPU8.slice($0, $0 + $1), $2);
    }, &handedState, sizeof handedState, framesRun());
    // clang-format on
}

// Every waiting message, and no frame.
void dispatchMessages()
{
    while (!webplatform::ended() && platformPeekMessage()) {
        if (!mainLoopPass()) {
            return;
        }
    }
}

// The state the page's thread draws its next frame from.
FrameState drawnState;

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

// ---- The program thread ---------------------------------------------------------

// After the listener's click: the player is ready (Module.qvxSound). The window
// has no canvas here, and every frame's logic runs unseen.
EMSCRIPTEN_KEEPALIVE void qvxStartProgram(int width, int height)
{
    webplatform::reset(webplatform::Mode::Program, clientSize(width), clientSize(height));
    setFramesDrawnElsewhere(true);
    startProgram();
    frameClockStart = programState.nextFrameTime;
}

// Every waiting message first, then the frames that are due, none skipped and
// the due time never reset, as the program's own loop does. Of the frames due
// at once only the last is handed to the page to draw: the ones before it
// would never be seen. Gives the milliseconds until the next frame is due, or
// -1 once the program has ended.
EMSCRIPTEN_KEEPALIVE double qvxProgramPump()
{
    while (!webplatform::ended()) {
        if (platformPeekMessage()) {
            if (!mainLoopPass()) {
                break;
            }
            continue;
        }
        const uint32_t tick = platformTickCount();
        if (!frameDue(tick, programState.nextFrameTime)) {
            return static_cast<double>(static_cast<int32_t>(dueTick(programState.nextFrameTime) + 1 - tick));
        }
        if (!frameDue(tick, programState.nextFrameTime + kFramePeriodMs)) {
            handFrameToPage();
        }
        if (!mainLoopPass()) {
            break;
        }
    }
    return -1.0;
}

// The player has taken a buffer: its refill runs now, the frames after.
EMSCRIPTEN_KEEPALIVE void qvxSoundFinished(uint32_t number)
{
    webplatform::soundFinished(number);
    dispatchMessages();
}

// The window is closed, as a native program's user closes it (the tests' way
// to end a run early).
EMSCRIPTEN_KEEPALIVE void qvxClose()
{
    webplatform::close();
    dispatchMessages();
}

// The frames run since the frame clock started, and its start on the thread's
// clock (performance.now()): how far the pictures are behind the clock.
EMSCRIPTEN_KEEPALIVE double qvxFramesRun()
{
    return framesRun();
}

EMSCRIPTEN_KEEPALIVE double qvxFrameClockStart()
{
    return frameClockStart;
}

// One frame's length on the frame clock, so that the page places each frame
// state by the program's own period.
EMSCRIPTEN_KEEPALIVE double qvxFramePeriodMs()
{
    return kFramePeriodMs;
}

// ---- The page's thread ----------------------------------------------------------

// The canvas has its size: the window, its WebGL context and the program's
// fixed drawing state, ready to draw the program thread's frames.
EMSCRIPTEN_KEEPALIVE void qvxStartPictures(int width, int height)
{
    webplatform::reset(webplatform::Mode::Pictures, clientSize(width), clientSize(height));
    startProgram();
}

// Where the page puts the state of the frame to draw (qvxFrameStateBytes long).
EMSCRIPTEN_KEEPALIVE FrameState* qvxFrameStateSlot()
{
    return &drawnState;
}

EMSCRIPTEN_KEEPALIVE uint32_t qvxFrameStateBytes()
{
    return sizeof(FrameState);
}

// The window's messages (its size) first, then the frame drawn from the state
// in the slot, as the program would have drawn it.
EMSCRIPTEN_KEEPALIVE void qvxDrawFrame()
{
    dispatchMessages();
    if (webplatform::ended()) {
        return;
    }
    putFrameState(drawnState);
    renderFrame();
}

EMSCRIPTEN_KEEPALIVE void qvxResize(int width, int height)
{
    webplatform::resize(clientSize(width), clientSize(height));
}

// Test mode: the program from its start on the virtual clock up to the moment
// (milliseconds of its tick count). Only the frames of the last 30 ms are
// drawn, so the canvas shows the frame that was due last.
EMSCRIPTEN_KEEPALIVE void qvxRunToMoment(int width, int height, uint32_t milliseconds)
{
    webplatform::reset(webplatform::Mode::Virtual, clientSize(width), clientSize(height));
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
// program plays it, into out (maxBuffers x qvxBufferBytes() bytes), by the page's
// own sound kernel or, with portable set, by the portable one. Gives how many
// were rendered, or -1 when the file is refused.
EMSCRIPTEN_KEEPALIVE int32_t qvxRenderSong(const uint8_t* file, uint32_t size, uint32_t maxBuffers, uint32_t* out,
                                           int32_t portable)
{
    SongData loaded;
    Song song;
    if (!chooseSong(file, size, loaded, song)) {
        return -1;
    }
    uint32_t rendered = 0;
    {
        FlushToZeroScope flushToZero;
        selectSampleKernel(portable != 0 ? SampleKernel::kPortable : bestSampleKernel());
        startSong(&song);
        while (rendered < maxBuffers && renderBuffer(out + rendered * kBufferFrames, kBufferBytes) != 0) {
            ++rendered;
        }
        selectSong(nullptr);
        selectSampleKernel(bestSampleKernel());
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
