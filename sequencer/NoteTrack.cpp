// Note tracks: a wake plays the due record and every record after it whose wait
// is 0, moving on through the order list when a pattern ends.
#include "sequencer/NoteTrack.h"

#include "sequencer/Sequencer.h"
#include "sequencer/SongFormat.h"
#include "voices/VoiceEvents.h"

const uint8_t* notePatternPool;

namespace {

// Reads one event code and its argument bytes and delivers the event.
// Unknown codes take no argument bytes and do nothing.
void readEvent(Track& t, const uint8_t*& cursor)
{
    const uint8_t* header = t.patternHeader;
    switch (*cursor++) {
    case kEventNoteOn: {
        const int32_t note = header[kHeaderTranspose] + *cursor++;
        int32_t velocity = header[kHeaderVelocityBase];
        if (header[kHeaderHasVelocity] != 0) velocity += *cursor++;
        noteOn(t.voice, note, velocity);
        break;
    }
    case kEventNoteOff:
        noteOff(t.voice);
        break;
    case kEventSetParameter: {
        const uint32_t index = cursor[0];
        const int32_t value = static_cast<int8_t>(cursor[1]);
        cursor += 2;
        setParameter(t.voice, index, value);
        break;
    }
    case kEventProgramChange:
        programChange(t.voice, *cursor++);
        break;
    default:
        break;
    }
}

}  // namespace

void noteTrackStep(Track& t)
{
    do {
        const uint8_t* cursor = t.patternCursor;
        uint32_t wait = readWait(cursor);
        // A pattern's end takes no time: the next pattern's first record is
        // read in the same wake.
        while (wait == kEndOfPatternWait) {
            const uint16_t entry = *t.orderCursor;
            if (entry == 0) {
                t.patternCursor = cursor;
                t.ended = kTrue;
                return;
            }
            ++t.orderCursor;
            t.patternHeader = notePatternPool + entry;
            cursor = t.patternHeader + kPatternHeaderBytes;
            wait = readWait(cursor);
        }
        t.countdown = wait * kSamplesPerTick;
        readEvent(t, cursor);
        t.patternCursor = cursor;
    } while (t.countdown == 0);
}
