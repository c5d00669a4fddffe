// The program's state at one point of a run: everything the sound, the
// timeline and the pictures' logic write while the piece plays, so that the
// run can go on again from that point, later in the same process, with the
// same song selected.
#pragma once

#include <cstdint>

#include "audio/AudioStream.h"
#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "sequencer/Sequencer.h"
#include "state/ProgramState.h"
#include "visuals/Point3.h"
#include "voices/Channel.h"
#include "voices/InstrumentProgram.h"
#include "voices/SendAccumulators.h"

// About a megabyte, most of it the effects' rings: kept on the heap.
struct ProgramCheckpoint {
    ProgramState state;  // the platform's handles are those of the run, not of the point
    Track tracks[kTrackCount];
    const uint8_t* notePatternPool;
    ChannelState channels[kChannelCount];
    SendPair sendAccumulators[kSendCount];
    InstrumentProgram decodedPrograms[kProgramCount];
    BusResonator busResonators[kResonatorCount];
    ResonatorDrive resonatorDrive;
    DelayLine chorusLine;
    ResonantFilter chorusLfo;
    DelayLine echoLine;
    ResonantFilter echoFilter;
    DelayTap echoTap;
    Comb combs[kCombCount];
    Float4 chorusRing[kChorusFrames];
    Float4 echoRing[kEchoFrames];
    Float4 combRings[kCombCount][kCombFrames];
    uint32_t bufferA[kBufferFrames];
    uint32_t bufferB[kBufferFrames];
    WaveHeader headerA;
    WaveHeader headerB;
    FullScaleWatch outputWatch;
    Point3 boltSources[8];
};

// Copies the state now into the checkpoint. Between two passes of the main
// loop only: never while a refill or a frame is under way.
void saveCheckpoint(ProgramCheckpoint& checkpoint);

// Puts the state of the checkpoint back, keeping the platform's handles of
// now. The song the checkpoint was made with must be the one selected (its
// tables are where the tracks point), and the curve table built from it.
void restoreCheckpoint(const ProgramCheckpoint& checkpoint);
