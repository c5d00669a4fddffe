// Checkpoints through the whole song, made off the audio path by a copy of the
// program: a child forked on the same song runs its main loop flat out on the
// virtual clock, unseen and unheard, and hands each checkpoint to the parent
// through a shared region, one slot per checkpoint with a ready flag. The
// program's state is process-wide, so this cannot be a thread; a forked child
// shares the parent's address-space layout, so the checkpoints' pointers into
// the song tables and the sound buffers hold in the parent too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"
#include "shell/Checkpoint.h"

// Checkpoint number i holds the point after (i + 1) x kCheckpointBuffers
// buffers have finished on the virtual clock.
constexpr uint64_t kCheckpointBuffers = 32;

// One point of a run: the program's state and the late clock read with it.
struct KeptPoint {
    LateClock clock;
    ProgramCheckpoint state;
};

// How many checkpoints a song of songFrames frames has: those before its last
// buffer, whose finishing ends the run.
size_t checkpointCount(uint64_t songFrames);

// Between two passes of the main loop that found nothing to do, on the virtual
// clock: whether the point now is the one after next buffers have finished (it
// is then read into clock, and next is the number the one after it is made at).
// A clock already past next moves next on to the one after without keeping any.
bool checkpointDue(uint64_t& next, LateClock& clock);

// The child and its region, as the parent sees them.
struct RunAhead {
    long child = 0;  // its process id; 0 for none
    size_t count = 0;
    size_t next = 0;  // the first slot not taken yet
    void* region = nullptr;
    size_t regionBytes = 0;
};

struct Song;

// Maps a region for the checkpoints of a song (songFrames long) and forks the
// child, which goes on from the point (or from the song's start when it is
// null) and makes every checkpoint after it, then ends by itself. The song is
// the selected one, or else the one given, which the child selects (a song
// saved while the old one plays on: the point must then be one that holds for
// it, its tables where its tracks point). Call it between two passes of the
// main loop; false when no child could be made (no memory, no process), which
// leaves the checkpoints to the ways.
bool startRunAhead(RunAhead& ahead, uint64_t songFrames, const KeptPoint* from, const Song* song = nullptr);

// The next checkpoint the child has made and the parent not yet taken (slot
// number ahead.next), else null; the caller copies it and then moves
// ahead.next on. Slots are made in order.
const KeptPoint* readyCheckpoint(const RunAhead& ahead);

// Slot number i once the child has made it, else null (the parent may read it
// where it lies, and take it later).
const KeptPoint* madeCheckpoint(const RunAhead& ahead, size_t i);

// Whether the child has ended by itself (it is reaped here): the slots it made
// can still be taken.
bool runAheadEnded(RunAhead& ahead);

// Ends the child (SIGKILL) if it still runs and waits for it; a slot whose flag
// is set stays whole. The region stays for the slots to be taken.
void stopRunAhead(RunAhead& ahead);

// Lets the region go once the child has ended: nothing more can be taken.
void releaseRunAhead(RunAhead& ahead);
