// Saving and putting back the program's state at a point of a run.
#include "shell/Checkpoint.h"

#include <cstring>

#include "sequencer/NoteTrack.h"
#include "visuals/Frame.h"

namespace {

// Plain records of fixed size: a byte copy either way.
template <class T>
void copyOf(T& to, const T& from)
{
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof to);
}

// Every store a run writes beside the program state record, each handed with
// its place in the checkpoint, so that saving and putting back name the same
// ones.
template <class Checkpoint, class Visit>
void eachStore(Checkpoint& c, Visit visit)
{
    visit(c.tracks, tracks);
    visit(c.notePatternPool, notePatternPool);
    visit(c.channels, channels);
    visit(c.sendAccumulators, sendAccumulators);
    visit(c.decodedPrograms, decodedPrograms);
    visit(c.busResonators, busResonators);
    visit(c.resonatorDrive, resonatorDrive);
    visit(c.chorusLine, chorusLine);
    visit(c.chorusLfo, chorusLfo);
    visit(c.echoLine, echoLine);
    visit(c.echoFilter, echoFilter);
    visit(c.echoTap, echoTap);
    visit(c.combs, combs);
    visit(c.chorusRing, chorusRing);
    visit(c.echoRing, echoRing);
    visit(c.combRings, combRings);
    visit(c.bufferA, bufferA);
    visit(c.bufferB, bufferB);
    visit(c.headerA, headerA);
    visit(c.headerB, headerB);
    visit(c.outputWatch, outputWatch);
    visit(c.boltSources, boltSources);
}

}  // namespace

void saveCheckpoint(ProgramCheckpoint& c)
{
    copyOf(c.state, programState);
    eachStore(c, [](auto& kept, const auto& live) { copyOf(kept, live); });
}

void restoreCheckpoint(const ProgramCheckpoint& c)
{
    ProgramState state = c.state;
    state.windowDC = programState.windowDC;
    state.glContext = programState.glContext;
    state.waveOut = programState.waveOut;
    programState = state;
    eachStore(c, [](const auto& kept, auto& live) { copyOf(live, kept); });
    // The channels' fields moved under the kept filter poles and pitch ratios.
    ++channelEdits;
}
