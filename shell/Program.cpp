// Start-up in its order and the main loop with its fixed frame pace.
#include "shell/Program.h"

#include <cstdio>
#include <string>

#include "audio/AudioStream.h"
#include "audio/Timeline.h"
#include "platform/Exit.h"
#include "platform/Platform.h"
#include "sequencer/CurveTable.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "shell/Checkpoint.h"
#include "shell/FrameClock.h"
#include "shell/Watch.h"
#include "shell/Window.h"
#include "visuals/Frame.h"
#include "voices/FloatMode.h"

const char kWindowClassName[] = "cQuorvanthelix";
const char kWindowTitle[] = "Quorvanthelix";

namespace {

// A song file is watched for stretches held at full scale (the built-in song
// has none): the first is told once, on stderr, between passes of the loop,
// never from inside the refill.
bool warnAtFullScale = false;

void tellOfFullScale()
{
    if (warnAtFullScale && fullScaleFound(outputWatch)) {
        warnAtFullScale = false;
        std::fprintf(stderr, "quorvanthelix: warning: %s\n", fullScaleWarning(outputWatch, false).c_str());
        std::fflush(stderr);
    }
}

// The tick at which the frame clock started: the first sound, on the virtual
// clock of a late start (whose tick count goes on in real time after it).
uint32_t startTick = 0;

// On the way to a later start the frames before its hand-over are seen by
// nobody: their logic runs, their drawing does not.
bool framesUnseen = false;
uint32_t unseenBeforeTick = 0;

void clearBoltSources()
{
    for (Point3& p : boltSources) p = Point3{};
}

bool framesDrawnElsewhere = false;

}  // namespace

void startProgram(const ProgramOptions& options)
{
    // Everything mutable starts from zero, this record included.
    programState = ProgramState{};
    resetEngine();
    resetAudioStream();
    clearBoltSources();
    warnAtFullScale = !options.songPath.empty();
    // Denormal results of the sound path become zero for the whole run.
    enableFlushToZero();

    // The first scene entry is loaded before the window exists; this step counts
    // as the first of its buffers.
    programState.sceneCursor = kSceneScript;
    stepTimeline();

    // A later start reaches its moment on the virtual clocks, as an offline
    // capture does: its frame k is drawn at the first tick after k x 28.3125 ms,
    // and the sound plays from that frame's time on.
    framesUnseen = options.hasFrom;
    if (options.hasFrom) {
        unseenBeforeTick = handoverTickOf(options.fromUs);
        platformStartLater(unseenBeforeTick, frameStartSample(firstFrameAtOrAfter(options.fromUs)));
    }

    platformRegisterWindowClass(kWindowClassName, windowProc);
    PlatformWindow* window = platformCreateWindow(kWindowClassName, kWindowTitle);
    if (window == nullptr) {
        failProgram("cannot create the window");
    }
    watchSetWindow(window);
    // The window's shape is settled before it shows; the size messages this
    // sends are handled before the first frame.
    if (options.width != 0) {
        platformSetClientSize(window, options.width, options.height);
    }
    if (options.fullscreen) {
        setFullscreen(window, true);
    }
    platformShowWindow(window);

    // The frame clock starts only after all the work of window creation.
    startTick = platformTickCount();
    programState.nextFrameTime = static_cast<double>(static_cast<int32_t>(startTick));
}

uint32_t handoverTickOf(uint64_t fromUs)
{
    const uint64_t frame = firstFrameAtOrAfter(fromUs);
    return dueTick(static_cast<double>(frame) * kFramePeriodMs) + 1;
}

void startAgainAt(uint64_t fromUs, const ProgramCheckpoint* checkpoint, const LateClock* clock)
{
    const uint32_t handover = handoverTickOf(fromUs);
    const uint64_t firstSoundFrame = frameStartSample(firstFrameAtOrAfter(fromUs));
    if (checkpoint != nullptr && clock != nullptr) {
        platformStartLaterFrom(*clock, handover, firstSoundFrame);
        restoreCheckpoint(*checkpoint);
    } else {
        static LateClock fresh;
        fresh = LateClock{};
        platformStartLaterFrom(fresh, handover, firstSoundFrame);
        // Start-up's own steps, with the window, its context and the device kept.
        ProgramState kept = programState;
        programState = ProgramState{};
        programState.windowDC = kept.windowDC;
        programState.glContext = kept.glContext;
        programState.waveOut = kept.waveOut;
        resetEngine();
        resetAudioStream();
        // The pictures' points too: those of the frames drawn before would
        // bend the first bolts of the way, and the noise they draw.
        clearBoltSources();
        programState.sceneCursor = kSceneScript;
        stepTimeline();
        buildCurveTable();
        initSynth();
        queueFirstBuffers();
        programState.nextFrameTime = 0.0;
    }
    // The virtual clock starts at tick 0 with the first sound.
    startTick = 0;
    framesUnseen = true;
    unseenBeforeTick = handover;
}

void setFramesDrawnElsewhere(bool elsewhere)
{
    framesDrawnElsewhere = elsewhere;
}

uint64_t programMomentUs()
{
    return static_cast<uint64_t>(platformTickCount() - startTick) * 1000;
}

bool mainLoopPass()
{
    tellOfFullScale();
    // Messages always go before frames; the sound refill runs in here.
    if (platformPeekMessage()) {
        PlatformMessage message;
        if (!platformGetMessage(&message)) {
            exitProgram();
        }
        platformTranslateMessage(&message);
        platformDispatchMessage(&message);
        return true;
    }
    const uint32_t tick = platformTickCount();
    if (frameDue(tick, programState.nextFrameTime)) {
        framesUnseen = framesUnseen && static_cast<int32_t>(tick - unseenBeforeTick) < 0;
        if (framesUnseen || framesDrawnElsewhere) {
            advanceFrameUnseen();
        } else {
            renderFrame();
        }
        programState.nextFrameTime += kFramePeriodMs;
        return true;
    }
    return false;
}

void runMainLoop()
{
    for (;;) {
        // The watched files are looked at even while frames are caught up.
        const bool idle = !mainLoopPass();
        watchPoll(idle);
        if (idle) {
            platformSleep(1);
        }
    }
}
