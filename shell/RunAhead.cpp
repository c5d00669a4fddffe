// The copy of the program that runs ahead through the song, and the parent's
// side of the region it fills.
#include "shell/RunAhead.h"

#include <atomic>
#include <new>

#include "sequencer/Song.h"
#include "shell/Program.h"
#include "state/SoundBuffer.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#define QVX_RUN_AHEAD 1
#endif

namespace {

// The tick by which buffer n (counting from 1) has finished on the virtual clock.
uint32_t finishTick(uint64_t n)
{
    return static_cast<uint32_t>((n * kBufferFrames * 1000 + 44099) / 44100);
}

}  // namespace

size_t checkpointCount(uint64_t songFrames)
{
    const uint64_t buffers = (songFrames + kBufferFrames - 1) / kBufferFrames;
    return buffers == 0 ? 0 : static_cast<size_t>((buffers - 1) / kCheckpointBuffers);
}

bool checkpointDue(uint64_t& next, LateClock& clock)
{
    if (platformTickCount() < finishTick(next) || !platformReadLateClock(&clock)) return false;
    if (clock.finished < next) return false;
    const bool due = clock.finished == next;
    next = (clock.finished / kCheckpointBuffers + 1) * kCheckpointBuffers;
    return due;
}

#ifdef QVX_RUN_AHEAD

namespace {

using ReadyFlag = std::atomic<uint32_t>;
static_assert(ReadyFlag::is_always_lock_free, "the flags are shared between two processes");

// The region: a flag per slot, then the slots, each set before its flag.
constexpr size_t kSlotsOffsetAlign = 64;

size_t slotsOffset(size_t count)
{
    return (count * sizeof(ReadyFlag) + kSlotsOffsetAlign - 1) / kSlotsOffsetAlign * kSlotsOffsetAlign;
}

ReadyFlag* flagsOf(const RunAhead& ahead)
{
    return static_cast<ReadyFlag*>(ahead.region);
}

KeptPoint* slotsOf(const RunAhead& ahead)
{
    return reinterpret_cast<KeptPoint*>(static_cast<char*>(ahead.region) + slotsOffset(ahead.count));
}

// The moment the child is on its way to: the song's end, which it never
// reaches (it ends at the last checkpoint, and its late start never hands over).
uint64_t songEndUs(uint64_t songFrames)
{
    return songFrames * 1000000 / 44100;
}

// The child: quiet and at the lowest priority, so that the live sound and
// pictures keep their processors, then the main loop's passes with no sleep of
// real time, a checkpoint into its slot after every kCheckpointBuffers buffers,
// until the last one. Nothing on its way allocates or calls the system.
[[noreturn]] void runChild(const RunAhead& ahead, const KeptPoint* from, const Song* song, uint64_t endUs, pid_t parent)
{
    platformRunAheadUnseen();
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    setpriority(PRIO_PROCESS, 0, 19);
#ifdef __linux__
    // A parent that dies unannounced (SIGKILL) takes the copy along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
#else
    (void)parent;
#endif
    ReadyFlag* ready = flagsOf(ahead);
    KeptPoint* slots = slotsOf(ahead);
    if (song != nullptr) selectSong(song);
    try {
        startAgainAt(endUs, from != nullptr ? &from->state : nullptr, from != nullptr ? &from->clock : nullptr);
        uint64_t next = (from != nullptr ? from->clock.finished : 0) + kCheckpointBuffers;
        static LateClock probe;
        for (;;) {
            if (mainLoopPass()) continue;
            if (checkpointDue(next, probe)) {
                const size_t i = static_cast<size_t>(probe.finished / kCheckpointBuffers - 1);
                if (i >= ahead.count) break;
                saveCheckpoint(slots[i].state);
                slots[i].clock = probe;
                ready[i].store(1, std::memory_order_release);
                if (i + 1 == ahead.count) break;
            }
            platformSleep(1);
        }
    } catch (...) {
        // A backend that ends a run by an exception (the virtual clock's) ends the copy here.
    }
    _exit(0);
}

}  // namespace

bool startRunAhead(RunAhead& ahead, uint64_t songFrames, const KeptPoint* from, const Song* song)
{
    RunAhead made;
    made.count = checkpointCount(songFrames);
    made.next = from != nullptr ? static_cast<size_t>(from->clock.finished / kCheckpointBuffers) : 0;
    if (made.next >= made.count) return false;
    made.regionBytes = slotsOffset(made.count) + made.count * sizeof(KeptPoint);
    void* region = mmap(nullptr, made.regionBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    made.region = region;
    for (size_t i = 0; i < made.count; ++i) new (&flagsOf(made)[i]) ReadyFlag(0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        munmap(region, made.regionBytes);
        return false;
    }
    if (child == 0) runChild(made, from, song, songEndUs(songFrames), parent);
    made.child = child;
    ahead = made;
    return true;
}

const KeptPoint* madeCheckpoint(const RunAhead& ahead, size_t i)
{
    if (ahead.region == nullptr || i >= ahead.count) return nullptr;
    if (flagsOf(ahead)[i].load(std::memory_order_acquire) == 0) return nullptr;
    return &slotsOf(ahead)[i];
}

const KeptPoint* readyCheckpoint(const RunAhead& ahead)
{
    return madeCheckpoint(ahead, ahead.next);
}

bool runAheadEnded(RunAhead& ahead)
{
    if (ahead.child == 0) return true;
    int status = 0;
    const pid_t reaped = waitpid(static_cast<pid_t>(ahead.child), &status, WNOHANG);
    // ECHILD: children are reaped for us (SIGCHLD ignored); it is gone too.
    if (reaped == static_cast<pid_t>(ahead.child) || (reaped < 0 && errno == ECHILD)) {
        ahead.child = 0;
        return true;
    }
    return false;
}

void stopRunAhead(RunAhead& ahead)
{
    if (ahead.child == 0) return;
    kill(static_cast<pid_t>(ahead.child), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(ahead.child), &status, 0) < 0 && errno == EINTR) {
    }
    ahead.child = 0;
}

void releaseRunAhead(RunAhead& ahead)
{
    stopRunAhead(ahead);
    if (ahead.region != nullptr) munmap(ahead.region, ahead.regionBytes);
    ahead = RunAhead{};
}

#else

bool startRunAhead(RunAhead&, uint64_t, const KeptPoint*, const Song*)
{
    return false;
}

const KeptPoint* madeCheckpoint(const RunAhead&, size_t)
{
    return nullptr;
}

const KeptPoint* readyCheckpoint(const RunAhead&)
{
    return nullptr;
}

bool runAheadEnded(RunAhead&)
{
    return true;
}

void stopRunAhead(RunAhead&)
{
}

void releaseRunAhead(RunAhead& ahead)
{
    ahead = RunAhead{};
}

#endif
