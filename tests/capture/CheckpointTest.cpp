// A run that goes back to a checkpoint goes on exactly as the straight run
// went on from there: the same sound, and the same frames at the same ticks
// with the same buffers finished before them; and the copy that the watch
// mode forks to run ahead makes the checkpoints a way through the song makes.
// The program runs whole over the virtual-clock backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/Checkpoint.h"
#include "shell/Program.h"
#include "shell/RunAhead.h"
#include "tests/capture/FixtureSongRun.h"

namespace {

struct Written {
    uint64_t firstFrame;
    std::vector<uint32_t> frames;
};

struct FrameSeen {
    uint32_t tick;
    uint64_t finished;
    uint32_t noiseState;  // after the sound and the pictures drew from it
    bool operator==(const FrameSeen& o) const
    {
        return tick == o.tick && finished == o.finished && noiseState == o.noiseState;
    }
};

struct Recording {
    std::vector<Written> sound;
    std::vector<FrameSeen> frames;
};

void onSound(void* user, const uint32_t* frames, uint32_t count, uint64_t firstFrame)
{
    static_cast<Recording*>(user)->sound.push_back({firstFrame, std::vector<uint32_t>(frames, frames + count)});
}

void onSwap(void* user)
{
    static_cast<Recording*>(user)->frames.push_back(
        {virtualclock::tick(), virtualclock::buffersFinished(), programState.noiseState});
}

// What the run does at an idle pass of its main loop, at this tick.
using IdleHook = void (*)(void* user, uint32_t tick);

class Checkpoints : public FixtureSongRun {
protected:
    // The whole program to its own end, its main loop as the program's, with
    // the hook called at every pass that finds nothing to do.
    void run(Recording& recording, IdleHook hook, void* user)
    {
        virtualclock::reset(kWidth, kHeight);
        virtualclock::setSoundSink(onSound, &recording);
        setOffscreenSwapHook(onSwap, &recording);
        try {
            startProgram();
            for (;;) {
                if (!mainLoopPass()) {
                    if (hook != nullptr) hook(user, virtualclock::tick());
                    platformSleep(1);
                }
            }
        } catch (const virtualclock::Exit& e) {
            EXPECT_EQ(e.status, 0);
        }
    }

    uint32_t songTicks() const { return static_cast<uint32_t>(songFrames(view_, 5000) * 1000 / 44100); }
};

// Saves at one tick, goes back to the song's start at another (everything
// cleared and begun again), and back to the checkpoint at a third.
struct Plan {
    uint32_t saveTick, freshTick, restoreTick;
    std::unique_ptr<ProgramCheckpoint> checkpoint = std::make_unique<ProgramCheckpoint>();
    std::unique_ptr<LateClock> clock = std::make_unique<LateClock>();
    bool saved = false, fresh = false, restored = false;
    Recording* recording = nullptr;
    size_t soundAtRestore = 0, framesAtRestore = 0, soundAtFresh = 0, framesAtFresh = 0;
};

void followPlan(void* user, uint32_t tick)
{
    Plan& p = *static_cast<Plan*>(user);
    if (!p.saved && tick >= p.saveTick) {
        p.saved = true;
        saveCheckpoint(*p.checkpoint);
        ASSERT_TRUE(platformReadLateClock(p.clock.get()));
    } else if (!p.fresh && tick >= p.freshTick) {
        p.fresh = true;
        p.soundAtFresh = p.recording->sound.size();
        p.framesAtFresh = p.recording->frames.size();
        startAgainAt(0, nullptr, nullptr);
    } else if (p.fresh && !p.restored && tick >= p.restoreTick) {
        p.restored = true;
        p.soundAtRestore = p.recording->sound.size();
        p.framesAtRestore = p.recording->frames.size();
        startAgainAt(0, p.checkpoint.get(), p.clock.get());
    }
}

// What a run wrote and drew from the given marks on equals the straight run's
// from its first buffer at firstFrame and its first frame at tick on.
void expectGoesOnAs(const Recording& straight, const Recording& run, size_t soundFrom, size_t framesFrom,
                    size_t soundTo, size_t framesTo, const char* what)
{
    ASSERT_LT(soundFrom, soundTo) << what;
    const uint64_t firstFrame = run.sound[soundFrom].firstFrame;
    size_t s = 0;
    while (s < straight.sound.size() && straight.sound[s].firstFrame != firstFrame) ++s;
    ASSERT_LT(s, straight.sound.size()) << what;
    for (size_t i = soundFrom; i < soundTo; ++i, ++s) {
        ASSERT_LT(s, straight.sound.size()) << what;
        ASSERT_EQ(run.sound[i].firstFrame, straight.sound[s].firstFrame) << what;
        ASSERT_TRUE(run.sound[i].frames == straight.sound[s].frames)
            << what << ": the buffer from sound frame " << run.sound[i].firstFrame << " differs";
    }
    ASSERT_LT(framesFrom, framesTo) << what;
    size_t f = 0;
    while (f < straight.frames.size() && straight.frames[f].tick != run.frames[framesFrom].tick) ++f;
    ASSERT_LT(f, straight.frames.size()) << what;
    for (size_t i = framesFrom; i < framesTo; ++i, ++f) {
        ASSERT_LT(f, straight.frames.size()) << what;
        ASSERT_TRUE(run.frames[i] == straight.frames[f]) << what << ": the frame at tick " << run.frames[i].tick;
    }
}

TEST_F(Checkpoints, ARunBackAtACheckpointOrAtTheStartGoesOnAsTheStraightRunDid)
{
    Recording straight;
    run(straight, nullptr, nullptr);
    ASSERT_GT(straight.sound.size(), 20u);

    const uint32_t ticks = songTicks();
    for (const uint32_t saveTick : {ticks / 4, ticks - ticks / 4}) {
        Plan plan;
        plan.saveTick = saveTick;
        plan.freshTick = saveTick + ticks / 8;  // seconds on: every part of the state has moved
        plan.restoreTick = 2000;                // two seconds into the run from the start again
        Recording again;
        plan.recording = &again;
        run(again, followPlan, &plan);
        ASSERT_TRUE(plan.saved && plan.fresh && plan.restored) << saveTick;
        // From the start again up to the restore, then from the checkpoint to the end.
        expectGoesOnAs(straight, again, plan.soundAtFresh, plan.framesAtFresh, plan.soundAtRestore,
                       plan.framesAtRestore, "from the start");
        EXPECT_EQ(again.sound[plan.soundAtFresh].firstFrame, 0u);
        expectGoesOnAs(straight, again, plan.soundAtRestore, plan.framesAtRestore, again.sound.size(),
                       again.frames.size(), "from the checkpoint");
        EXPECT_EQ(again.sound.back().firstFrame, straight.sound.back().firstFrame);
        EXPECT_EQ(again.frames.back().tick, straight.frames.back().tick);
    }
}

// A run that ends where a test says: thrown from an idle pass.
struct Stop {};

// The watch mode's way through the whole song: started again from the song's
// start towards its end, every frame unseen, a checkpoint kept as the watch
// mode keeps them.
struct WayPoints {
    uint64_t endUs = 0;
    bool started = false;
    uint64_t next = kCheckpointBuffers;
    LateClock clock{};
    std::vector<std::unique_ptr<KeptPoint>> points;
};

void keepWayPoints(void* user, uint32_t)
{
    WayPoints& w = *static_cast<WayPoints*>(user);
    if (!w.started) {
        w.started = true;
        startAgainAt(w.endUs, nullptr, nullptr);
        return;
    }
    if (!checkpointDue(w.next, w.clock)) return;
    const size_t i = static_cast<size_t>(w.clock.finished / kCheckpointBuffers - 1);
    if (w.points.size() <= i) w.points.resize(i + 1);
    w.points[i] = std::make_unique<KeptPoint>();
    saveCheckpoint(w.points[i]->state);
    w.points[i]->clock = w.clock;
}

// A run that plays on (its frames drawn, the pictures drawing noise) to a
// tick, forks the copy there and stops.
struct Fork {
    uint32_t atTick;
    uint64_t songFrames;
    const KeptPoint* from;
    RunAhead* ahead;
    bool started = false;
};

void forkAhead(void* user, uint32_t tick)
{
    Fork& f = *static_cast<Fork*>(user);
    if (tick < f.atTick) return;
    f.started = startRunAhead(*f.ahead, f.songFrames, f.from);
    throw Stop{};
}

// The built-in song, whose 62 checkpoints the copy makes: the fixture song is
// too short to have more than one.
TEST_F(Checkpoints, ACopyRunningAheadMakesTheCheckpointsOfAWayByteForByte)
{
    selectSong(nullptr);
    const uint64_t frames = songFrames(currentSong(), kBufferFrames);
    const size_t count = checkpointCount(frames);
    ASSERT_GE(count, 3u);
    WayPoints way;
    way.endUs = frames * 1000000 / 44100;
    Recording unused;
    run(unused, keepWayPoints, &way);
    ASSERT_EQ(way.points.size(), count);

    // From the song's start, and from a checkpoint with its clock; the run
    // forks 5 s into the piece, its frames drawn, every store somewhere else.
    for (const size_t first : {size_t(0), size_t(3)}) {
        const KeptPoint* from = first == 0 ? nullptr : way.points[first - 1].get();
        SCOPED_TRACE(first == 0 ? "from the start" : "from a checkpoint");
        RunAhead ahead;
        Fork fork{5000, frames, from, &ahead};
        Recording live;
        try {
            run(live, forkAhead, &fork);
        } catch (const Stop&) {
        }
        ASSERT_TRUE(fork.started);
        EXPECT_EQ(ahead.next, first);
        while (!runAheadEnded(ahead)) usleep(1000);
        while (const KeptPoint* point = readyCheckpoint(ahead)) {
            const size_t i = ahead.next;
            ASSERT_EQ(point->clock.finished, (i + 1) * kCheckpointBuffers);
            EXPECT_EQ(std::memcmp(&point->clock, &way.points[i]->clock, sizeof point->clock), 0)
                << "the clock of checkpoint " << i;
            EXPECT_EQ(std::memcmp(&point->state, &way.points[i]->state, sizeof point->state), 0)
                << "the state of checkpoint " << i;
            ++ahead.next;
        }
        EXPECT_EQ(ahead.next, count) << "the copy ended before the last checkpoint";
        releaseRunAhead(ahead);
        EXPECT_EQ(ahead.region, nullptr);
    }
}

}  // namespace
