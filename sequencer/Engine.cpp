// Back to the start-up state: everything the engine writes while it plays.
#include "sequencer/Engine.h"

#include <cstring>

#include "bus/RenderSample.h"
#include "state/ProgramState.h"
#include "sequencer/CurveTable.h"
#include "sequencer/NoteTrack.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "voices/Channel.h"

void resetEngine()
{
    resetVoices();
    resetBus();
    for (Track& t : tracks) t = Track{};
    std::memset(curveTable, 0, sizeof curveTable);
    notePatternPool = nullptr;
    programState.songEnded = 0;
    // With both clock counts at 0, the first renderBuffer ticks before any frame and subtracts
    // nothing, so tracks initSynth left at countdown 0 all wake.
    programState.samplesToEvent = 0;
    programState.eventSpan = 0;
    programState.noiseState = 0;
    programState.noiseValue = 0.0f;
}

void startSong(const Song* song)
{
    resetEngine();
    // Must precede the next two calls, which read currentSong(); a reset after them would wipe the
    // curve table.
    selectSong(song);
    buildCurveTable();
    initSynth();
}
