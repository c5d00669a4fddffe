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

}  // namespace

void saveCheckpoint(ProgramCheckpoint& c)
{
    copyOf(c.state, programState);
    copyOf(c.tracks, tracks);
    c.notePatternPool = notePatternPool;
    copyOf(c.channels, channels);
    copyOf(c.sendAccumulators, sendAccumulators);
    copyOf(c.decodedPrograms, decodedPrograms);
    copyOf(c.busResonators, busResonators);
    copyOf(c.resonatorDrive, resonatorDrive);
    copyOf(c.chorusLine, chorusLine);
    copyOf(c.chorusLfo, chorusLfo);
    copyOf(c.echoLine, echoLine);
    copyOf(c.echoFilter, echoFilter);
    copyOf(c.echoTap, echoTap);
    copyOf(c.combs, combs);
    copyOf(c.chorusRing, chorusRing);
    copyOf(c.echoRing, echoRing);
    copyOf(c.combRings, combRings);
    copyOf(c.bufferA, bufferA);
    copyOf(c.bufferB, bufferB);
    copyOf(c.headerA, headerA);
    copyOf(c.headerB, headerB);
    copyOf(c.outputWatch, outputWatch);
    copyOf(c.boltSources, boltSources);
}

void restoreCheckpoint(const ProgramCheckpoint& c)
{
    ProgramState state = c.state;
    state.windowDC = programState.windowDC;
    state.glContext = programState.glContext;
    state.waveOut = programState.waveOut;
    programState = state;
    copyOf(tracks, c.tracks);
    notePatternPool = c.notePatternPool;
    copyOf(channels, c.channels);
    // The channels' fields moved under the kept filter poles and pitch ratios.
    ++channelEdits;
    copyOf(sendAccumulators, c.sendAccumulators);
    copyOf(decodedPrograms, c.decodedPrograms);
    copyOf(busResonators, c.busResonators);
    copyOf(resonatorDrive, c.resonatorDrive);
    copyOf(chorusLine, c.chorusLine);
    copyOf(chorusLfo, c.chorusLfo);
    copyOf(echoLine, c.echoLine);
    copyOf(echoFilter, c.echoFilter);
    copyOf(echoTap, c.echoTap);
    copyOf(combs, c.combs);
    copyOf(chorusRing, c.chorusRing);
    copyOf(echoRing, c.echoRing);
    copyOf(combRings, c.combRings);
    copyOf(bufferA, c.bufferA);
    copyOf(bufferB, c.bufferB);
    copyOf(headerA, c.headerA);
    copyOf(headerB, c.headerB);
    copyOf(outputWatch, c.outputWatch);
    copyOf(boltSources, c.boltSources);
}
