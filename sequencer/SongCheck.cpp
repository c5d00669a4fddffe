// Song checks: the pool is cut into patterns from its opening marker on, each
// record read the way the note tracks read it; order entries must name pattern
// headers; curve lanes must fill the table exactly; curve entries must stay
// inside it.
#include "sequencer/SongCheck.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "sequencer/NoteTrack.h"
#include "sequencer/SongFormat.h"

namespace {

// Serves two purposes: the cap of the sums below, and the mark in PatternTicks for a position
// where no header starts. A pattern's own total cannot reach it: each record takes at least two
// bytes of a pool whose size is 32-bit, and each wait is 32-bit too.
constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();
// Order entries are 16-bit: headers further into the pool cannot be named.
constexpr uint32_t kNamedPositions = 0x10000;

uint64_t addSaturated(uint64_t a, uint64_t b)
{
    // Compares against the room left above b instead of adding first, since an unsigned sum that
    // wrapped would look like a small, valid total.
    return a > kSaturated - b ? kSaturated : a + b;
}

uint64_t multiplySaturated(uint64_t a, uint64_t b)
{
    // The test for b == 0 must come first, as it keeps the division from dividing by zero; the
    // product is then plainly 0.
    return (b != 0 && a > kSaturated / b) ? kSaturated : a * b;
}

// Gives false so that a checker can record the fault and return in one statement. The message is
// taken by value and moved into the problem.
bool fail(SongProblem& problem, const char* table, uint32_t offset, std::string message)
{
    problem.table = table;
    problem.offset = offset;
    problem.message = std::move(message);
    return false;
}

std::string str(uint64_t v)
{
    return std::to_string(v);
}

// The ticks of each pattern, indexed by its header position; kSaturated where
// no header starts (only positions an order entry can name are kept).
using PatternTicks = std::vector<uint64_t>;

// Bytes of arguments after an event code.
uint32_t argumentBytes(uint8_t code, bool hasVelocity)
{
    switch (code) {
    case kEventNoteOn:
        // The second byte is there only when the pattern's header has its velocity flag set, so
        // the same event code has two sizes depending on the pattern around it.
        return hasVelocity ? 2 : 1;
    case kEventSetParameter:
        return 2;
    case kEventProgramChange:
        return 1;
    // Note-off and codes without a case of their own take no arguments. An unlisted code is
    // therefore stepped over as a single byte, not refused.
    default:
        return 0;
    }
}

// Walks the pool as patterns laid end to end: the byte after one end marker is the next pattern's
// header. Throughout, pos stays at or below size, so size - pos cannot wrap and each length is
// tested against it before the bytes are read. A pool of just FF FF passes and leaves no position
// an order entry may name.
bool checkPatterns(const Song& song, PatternTicks& ticks, SongProblem& problem)
{
    const uint8_t* pool = song.patternPool;
    const uint32_t size = song.patternPoolBytes;
    // Fills the table with the no-header mark, so that an order entry pointing into the middle of
    // a pattern is told apart from one naming a header, even that of a pattern with 0 ticks.
    ticks.assign(std::min(size, kNamedPositions), kSaturated);
    if (pool == nullptr || size < 2 || pool[0] != kEndOfPatternByte || pool[1] != kEndOfPatternByte)
        return fail(problem, "PATT", 0, "the pool does not begin with the end-of-pattern marker FF FF");

    uint32_t pos = 2;
    while (pos < size) {
        const uint32_t header = pos;
        if (size - pos < kPatternHeaderBytes)
            return fail(problem, "PATT", header,
                        "the header of the pattern at pool position " + str(header) + " runs past the end of the pool");
        const bool hasVelocity = pool[header + kHeaderHasVelocity] != 0;
        pos += kPatternHeaderBytes;
        uint64_t total = 0;
        for (;;) {
            const uint32_t record = pos;
            const auto runsPast = [&] {
                return fail(problem, "PATT", record,
                            "the records of the pattern at pool position " + str(header) +
                                " run past the end of the pool before its end marker FF FF");
            };
            if (pos >= size) return runsPast();
            // The size of the wait is worked out from its first byte before readWait runs, so that
            // a two-byte wait cut off by the end of the pool is refused rather than read.
            const uint32_t waitBytes = pool[pos] < kLongWaitFlag ? 1 : 2;
            if (size - pos < waitBytes) return runsPast();
            const uint8_t* cursor = pool + pos;
            const uint32_t wait = readWait(cursor);
            pos += waitBytes;
            // The end marker is read as a wait with no event after it, so the walk leaves here,
            // before an event code is looked for and before the marker could count as ticks.
            if (wait == kEndOfPatternWait) break;
            if (pos >= size) return runsPast();
            // With velocity, a note-on behind a one-byte wait fills 1 + 1 + 2 = 4 bytes; without
            // it, 3. A wrong size here would make the walk take argument bytes for the next wait.
            const uint32_t args = argumentBytes(pool[pos], hasVelocity);
            ++pos;
            if (size - pos < args) return runsPast();
            pos += args;
            total += wait;
        }
        // Patterns whose header lies at 65536 or beyond are checked like the others, but have no
        // slot, since a 16-bit entry cannot reach them.
        if (header < ticks.size()) ticks[header] = total;
    }
    return true;
}

// Needs the ticks that checkPatterns filled in. Adds up the pattern lengths of each list and, when
// trackTicks is given, stores one total per list; it must then have room for kNoteTrackCount
// values. After a fault it may be only partly filled.
bool checkOrderLists(const Song& song, const PatternTicks& ticks, SongProblem& problem, uint64_t* trackTicks)
{
    const uint16_t* words = song.orderLists;
    // A missing table counts as an empty one, and is then refused below for having no terminated
    // lists.
    const uint32_t count = words == nullptr ? 0 : song.orderListWords;
    int list = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = 2 * i;
        if (list == kNoteTrackCount)
            return fail(problem, "ORDR", offset,
                        "words after the terminator of order list " + str(kNoteTrackCount - 1));
        const uint16_t entry = words[i];
        // Zero can end a list because position 0 holds the pool's opening marker and so cannot be
        // a header.
        if (entry == 0) {
            if (trackTicks != nullptr) trackTicks[list] = total;
            total = 0;
            ++list;
            continue;
        }
        // The size test comes first because it guards the lookup after it.
        if (entry >= ticks.size() || ticks[entry] == kSaturated)
            return fail(problem, "ORDR", offset,
                        "order list " + str(list) + " names position " + str(entry) +
                            ", which is not a pattern header in the pool");
        // Saturates because a list may name a long pattern many times over, so its total is not
        // bounded by the size of the pool.
        total = addSaturated(total, ticks[entry]);
    }
    if (list < kNoteTrackCount)
        return fail(problem, "ORDR", 2 * count,
                    "only " + str(list) + " of the " + str(kNoteTrackCount) + " order lists are terminated");
    return true;
}

// Reads the lanes one after another from a stream that has no separators between them: a lane ends
// when its lengths reach kCurveRows exactly. One wrong length would thus shift the start of the
// lanes behind it.
bool checkCurveSegments(const Song& song, SongProblem& problem)
{
    const uint8_t* bytes = song.curveSegments;
    const uint32_t size = bytes == nullptr ? 0 : song.curveSegmentBytes;
    uint32_t pos = 0;
    for (int lane = 0; lane < kCurveLanes; ++lane) {
        uint32_t total = 0;
        while (total < kCurveRows) {
            const uint32_t segment = pos;
            // The first segment of a lane is one byte with no length and covers one row; the later
            // ones are two bytes, length first. The shortest lane takes 29 bytes: 1 row, 13
            // segments of 255 and one of 93 make 1 + 3315 + 93 = 3409.
            const uint32_t need = total == 0 ? 1 : 2;
            if (size - pos < need)
                return fail(problem, "CSEG", segment,
                            "the stream ends inside lane " + str(lane) + ", whose segments reach only row " +
                                str(total));
            uint32_t length = 1;
            if (total != 0) {
                length = bytes[pos];
                if (length == 0)
                    return fail(problem, "CSEG", segment, "lane " + str(lane) + " has a segment of length 0");
            }
            pos += need;
            total += length;
            if (total > kCurveRows)
                return fail(problem, "CSEG", segment,
                            "the segment lengths of lane " + str(lane) + " add up to " + str(total) + ", not " +
                                str(kCurveRows));
        }
    }
    if (pos != size)
        return fail(problem, "CSEG", pos,
                    str(size - pos) + (size - pos == 1 ? " byte is" : " bytes are") + " left after lane " +
                        str(kCurveLanes - 1));
    return true;
}

// Entries vary in size: a rest is one word, a row entry two. A zero word ends a list only where an
// entry would begin; as the second word of a row entry it is start row 0.
bool checkCurveOrders(const Song& song, SongProblem& problem, uint64_t* trackTicks)
{
    const uint16_t* words = song.curveOrderLists;
    const uint32_t count = words == nullptr ? 0 : song.curveOrderListWords;
    int list = 0;
    uint64_t total = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint32_t offset = 2 * i;
        if (list == kCurveTrackCount)
            return fail(problem, "CORD", offset,
                        "words after the terminator of curve order list " + str(kCurveTrackCount - 1));
        const uint16_t first = words[i++];
        if (first == 0) {
            if (trackTicks != nullptr) trackTicks[list] = total;
            total = 0;
            ++list;
            continue;
        }
        const uint32_t rowCount = first & kCurveRowCountMask;
        // Reached by 0x8000 alone, the rest flag with no count, because a plain zero word was
        // taken as the terminator above.
        if (rowCount == 0)
            return fail(problem, "CORD", offset, "curve order list " + str(list) + " has a rest of 0 ticks");
        if ((first & kCurveRestFlag) == 0) {
            if (i == count)
                return fail(problem, "CORD", offset,
                            "curve order list " + str(list) + " ends inside a row entry, before its start row");
            const uint32_t startRow = words[i++];
            // The rows played begin one after startRow. With 3409 rows, start row 3400 and count 9
            // play 3401 to 3409 and pass; count 10 would need row 3410 and is refused.
            if (startRow + rowCount > kCurveRows)
                return fail(problem, "CORD", offset,
                            "curve order list " + str(list) + " plays rows " + str(startRow + 1) + " to " +
                                str(startRow + rowCount) + ", past row " + str(kCurveRows));
        }
        total += rowCount;
    }
    if (list < kCurveTrackCount)
        return fail(problem, "CORD", 2 * count,
                    "only " + str(list) + " of the " + str(kCurveTrackCount) + " curve order lists are terminated");
    return true;
}

// Runs the four checks in order and stops at the first fault. The patterns must come first, since
// the order lists are checked against the ticks they yield. Either totals array may be null when
// only the verdict matters.
bool checkAll(const Song& song, SongProblem& problem, uint64_t* noteTicks, uint64_t* curveTicks)
{
    PatternTicks ticks;
    return checkPatterns(song, ticks, problem) && checkOrderLists(song, ticks, problem, noteTicks) &&
           checkCurveSegments(song, problem) && checkCurveOrders(song, problem, curveTicks);
}

}  // namespace

bool checkSong(const Song& song, SongProblem& problem)
{
    if (!checkAll(song, problem, nullptr, nullptr)) return false;
    // Only the presence of these three tables is tested, not their values.
    if (song.programs == nullptr || song.curveBases == nullptr || song.curveSteps == nullptr)
        return fail(problem,
                    song.programs == nullptr     ? "PROG"
                    : song.curveBases == nullptr ? "CBAS"
                                                 : "CSTP",
                    0, "the table is missing");
    return true;
}

uint64_t songEndSample(const Song& song)
{
    uint64_t noteTicks[kNoteTrackCount] = {};
    uint64_t curveTicks[kCurveTrackCount] = {};
    SongProblem problem;
    // A song that fails the checks gives 0, so totals from a half-finished pass are not used.
    if (!checkAll(song, problem, noteTicks, curveTicks)) return 0;
    uint64_t end = 0;
    // Note ticks and curve rows last different times, so both are turned into samples before they
    // are compared: 10 note ticks end at 12500, 24 curve ticks at 15000, and the song ends at
    // 15000.
    for (uint64_t t : noteTicks) end = std::max(end, multiplySaturated(t, kSamplesPerTick));
    for (uint64_t t : curveTicks) end = std::max(end, multiplySaturated(t, kSamplesPerCurveRow));
    return end;
}

// framesPerBuffer must not be 0, as it divides.
uint64_t songFrames(const Song& song, uint32_t framesPerBuffer)
{
    // The + 1 counts the buffer that holds the end sample. An end at 12500 with buffers of 1024
    // gives 12 + 1 = 13 buffers, 13312 frames; an end at exactly 2048 gives 3, because sample 2048
    // is the first of the third buffer.
    const uint64_t buffers = songEndSample(song) / framesPerBuffer + 1;
    return multiplySaturated(buffers, framesPerBuffer);
}
