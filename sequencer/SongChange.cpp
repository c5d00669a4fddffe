// The first difference between two songs, and tracks carried from one to the other.
#include "sequencer/SongChange.h"

#include <cstring>

#include "sequencer/NoteTrack.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "sequencer/SongFormat.h"

namespace {

// The start of each note track's order list (they lie back to back, each
// ended by 0), and the entries of one list with its terminator.
const uint16_t* orderList(const Song& s, int track)
{
    const uint16_t* orders = s.orderLists;
    for (int i = 0; i < track; ++i) {
        while (*orders != 0) ++orders;
        ++orders;
    }
    return orders;
}

uint32_t listWords(const uint16_t* list)
{
    uint32_t n = 0;
    while (list[n] != 0) ++n;
    return n + 1;
}

// One record of a note track as the engine hears it.
struct Record {
    uint32_t wait;
    uint8_t code;
    int32_t a, b;
    bool operator!=(const Record& o) const { return wait != o.wait || code != o.code || a != o.a || b != o.b; }
};

// Walks a note track's records as noteTrackStep reads them, with the sample
// of each record's wake.
struct Walk {
    const Song* song;
    const uint16_t* order;
    const uint8_t* header = nullptr;
    const uint8_t* cursor;
    uint64_t time = 0;
    bool ended = false;

    Walk(const Song& s, int track) : song(&s), order(orderList(s, track)), cursor(s.patternPool) {}

    // The next record and the sample of its wake; false once the track ends.
    bool next(Record& r, uint64_t& at)
    {
        uint32_t wait = readWait(cursor);
        while (wait == kEndOfPatternWait) {
            if (*order == 0) {
                ended = true;
                return false;
            }
            header = song->patternPool + *order++;
            cursor = header + kPatternHeaderBytes;
            wait = readWait(cursor);
        }
        r = Record{wait, *cursor++, 0, 0};
        switch (r.code) {
        case kEventNoteOn:
            r.a = header[kHeaderTranspose] + *cursor++;
            r.b = header[kHeaderVelocityBase];
            if (header[kHeaderHasVelocity] != 0) r.b += *cursor++;
            break;
        case kEventSetParameter:
            r.a = cursor[0];
            r.b = static_cast<int8_t>(cursor[1]);
            cursor += 2;
            break;
        case kEventProgramChange:
            r.a = *cursor++;
            break;
        default:
            break;
        }
        at = time;
        time += static_cast<uint64_t>(wait) * kSamplesPerTick;
        return true;
    }
};

bool sameBytes(const void* a, const void* b, size_t bytes)
{
    return a == b || (a != nullptr && b != nullptr && std::memcmp(a, b, bytes) == 0);
}

}  // namespace

uint64_t firstDifferentSample(const Song& a, const Song& b)
{
    // The curves and the programs shape the sound from the first sample on.
    if (a.curveSegmentBytes != b.curveSegmentBytes || a.curveOrderListWords != b.curveOrderListWords ||
        !sameBytes(a.curveSegments, b.curveSegments, a.curveSegmentBytes) ||
        !sameBytes(a.curveOrderLists, b.curveOrderLists, a.curveOrderListWords * sizeof(uint16_t)) ||
        !sameBytes(a.programs, b.programs, sizeof(int8_t) * kParameterCount * kProgramCount) ||
        !sameBytes(a.curveBases, b.curveBases, sizeof(float) * kCurveLanes) ||
        !sameBytes(a.curveSteps, b.curveSteps, sizeof(float) * kCurveLanes)) {
        return 0;
    }
    uint64_t first = kNoDifference;
    for (int track = 0; track < kNoteTrackCount; ++track) {
        Walk x(a, track);
        Walk y(b, track);
        for (;;) {
            Record rx{}, ry{};
            uint64_t tx = 0, ty = 0;
            const bool more = x.next(rx, tx);
            if (more != y.next(ry, ty)) {
                // Both waited as long so far: one ends where the other goes on.
                const uint64_t at = more ? tx : ty;
                if (at < first) first = at;
                break;
            }
            if (!more || tx >= first) break;
            if (rx != ry) {
                first = tx;
                break;
            }
        }
    }
    return first;
}

bool carryTracks(Track* tracks, const Song& from, const Song& to)
{
    Track carried[kTrackCount];
    std::memcpy(static_cast<void*>(carried), tracks, sizeof carried);
    for (int i = 0; i < kNoteTrackCount; ++i) {
        Track& t = carried[i];
        const uint16_t* listFrom = orderList(from, i);
        const uint16_t* listTo = orderList(to, i);
        const uint32_t read = static_cast<uint32_t>(t.orderCursor - listFrom);
        if (t.orderCursor < listFrom || read >= listWords(listTo) || read >= listWords(listFrom)) return false;
        t.orderCursor = listTo + read;
        if (t.patternHeader == nullptr) {
            // Before its first wake, or ended there with an empty order list: on
            // or just past the pool's opening marker, which every pool has.
            const size_t offset = static_cast<size_t>(t.patternCursor - from.patternPool);
            if (t.patternCursor < from.patternPool || offset > 2) return false;
            t.patternCursor = to.patternPool + offset;
            continue;
        }
        if (read == 0) return false;
        const uint8_t* headerTo = to.patternPool + listTo[read - 1];
        const size_t offset = static_cast<size_t>(t.patternCursor - t.patternHeader);
        if (t.patternHeader != from.patternPool + listFrom[read - 1] ||
            static_cast<size_t>(headerTo - to.patternPool) + offset > to.patternPoolBytes ||
            std::memcmp(t.patternHeader, headerTo, offset) != 0) {
            return false;
        }
        t.patternHeader = headerTo;
        t.patternCursor = headerTo + offset;
    }
    // The curve order lists are the same (or the songs differ from the start):
    // the same offsets; their rows are the curve table's, which is the same.
    if (from.curveOrderListWords != to.curveOrderListWords ||
        !sameBytes(from.curveOrderLists, to.curveOrderLists, from.curveOrderListWords * sizeof(uint16_t))) {
        return false;
    }
    for (int i = kNoteTrackCount; i < kTrackCount; ++i) {
        Track& t = carried[i];
        t.orderCursor = to.curveOrderLists + (t.orderCursor - from.curveOrderLists);
    }
    std::memcpy(static_cast<void*>(tracks), carried, sizeof carried);
    return true;
}
