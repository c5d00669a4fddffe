// The sequencer clock: renderBuffer counts samples down to the next event and
// sequencerTick wakes the tracks that are due, in track order.
#include "sequencer/Sequencer.h"

#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "state/ProgramState.h"
#include "sequencer/CurveTable.h"
#include "sequencer/NoteTrack.h"
#include "sequencer/Song.h"
#include "voices/InstrumentProgram.h"

Track tracks[kTrackCount];

namespace {

constexpr uint32_t kNoEvent = 0x7FFFFFFFu;

// Moves past one curve order list: entries of one word (rests) or two (rows),
// up to the first word that is 0.
const uint16_t* skipCurveList(const uint16_t* cursor)
{
    while (*cursor != 0) {
        const uint16_t first = *cursor++;
        if ((first & kCurveRestFlag) == 0) ++cursor;
    }
    return cursor + 1;
}

}  // namespace

void initSynth()
{
    const Song& song = currentSong();
    notePatternPool = song.patternPool;

    // Note tracks: the order lists lie back to back in track order, each right
    // after the previous one's terminator. Every pattern cursor starts on the
    // pool's opening marker, so the first wake reads the first order entry.
    const uint16_t* orders = song.orderLists;
    for (uint32_t c = 0; c < kNoteTrackCount / kLanesPerChannel; ++c) {
        for (uint32_t l = 0; l < kLanesPerChannel; ++l) {
            Track& t = tracks[kLanesPerChannel * c + l];
            t = Track{};
            t.handler = noteTrackStep;
            t.voice = voiceLane(c, l);
            t.orderCursor = orders;
            t.patternCursor = song.patternPool;
            while (*orders != 0) ++orders;
            ++orders;
        }
    }

    const uint16_t* curveOrders = song.curveOrderLists;
    for (uint32_t k = 0; k < kCurveTrackCount; ++k) {
        Track& t = tracks[kNoteTrackCount + k];
        t = Track{};
        t.handler = curveTrackStep;
        t.orderCursor = curveOrders;
        t.resonator = &busResonators[k];
        t.gateLane = k;
        curveOrders = skipCurveList(curveOrders);
    }

    decodePrograms(song.programs);
    for (int k = 0; k < kResonatorCount; ++k) setupResonator(kResonatorParameters[k], busResonators[k]);
    programState.noiseState = 1;
    setupEffects();
}

void sequencerTick()
{
    uint32_t ended = kTrue;
    uint32_t next = kNoEvent;
    const uint32_t span = programState.eventSpan;
    for (Track& t : tracks) {
        if (t.ended == 0) {
            t.countdown -= span;
            if (t.countdown == 0) t.handler(t);
        }
        if (t.ended == 0 && t.countdown < next) next = t.countdown;
        ended &= t.ended;
    }
    programState.songEnded = ended;
    programState.samplesToEvent = next;
    programState.eventSpan = next;
}

uint32_t renderBuffer(uint32_t* buffer, uint32_t byteCount)
{
    if (programState.songEnded != 0) return 0;
    const uint32_t frames = byteCount / 4;
    uint32_t i = 0;
    while (i < frames) {
        if (programState.samplesToEvent == 0) sequencerTick();
        // Up to the next event in one run; a count still 0 after the tick
        // renders one frame and wraps, like one frame at a time would.
        uint32_t run = frames - i;
        if (programState.samplesToEvent != 0 && programState.samplesToEvent < run) run = programState.samplesToEvent;
        if (programState.samplesToEvent == 0) run = 1;
        renderSamples(buffer + i, run);
        programState.samplesToEvent -= run;
        i += run;
    }
    return kTrue;
}
