// Silencing tracks of a song for its whole length.
#include "sequencer/SongParts.h"

#include <vector>

#include "sequencer/SongFormat.h"

namespace {

// Turns a list of part names into a bit set, and writes a copy of a song in which the chosen
// tracks are replaced by rests. The length to keep is measured on the source song: from its
// patterns for note tracks, from the row counts of the entries for curve tracks. Note rests are
// new patterns appended to the copy's pool and named by its order lists, while curve rests are
// order entries themselves. Lists of the other tracks are copied word for word, which works
// because the pool only grows and old offsets stay valid.
constexpr uint32_t kLongestWait = 0x7FFE;  // FF FF is the end marker
constexpr uint32_t kLongestRest = kCurveRowCountMask;

// Ticks of one pattern, read as the player reads it.
uint64_t patternTicks(const Song& song, uint32_t position)
{
    const uint8_t* pool = song.patternPool;
    const bool hasVelocity = pool[position + kHeaderHasVelocity] != 0;
    uint32_t i = position + kPatternHeaderBytes;
    uint64_t ticks = 0;
    for (;;) {
        // Tested before the wait is decoded, because the marker's first byte has the long-wait
        // flag set too. Nothing else ends the walk, so position must be the start of a well-formed
        // pattern.
        if (pool[i] == kEndOfPatternByte && pool[i + 1] == kEndOfPatternByte) return ticks;
        uint32_t wait = pool[i++];
        // A long wait has 15 bits, high part first: 1 in the low seven bits, then 0x2C, gives 256
        // + 44 = 300 ticks.
        if ((wait & kLongWaitFlag) != 0) wait = (wait & 0x7Fu) * 256 + pool[i++];
        ticks += wait;
        const uint8_t code = pool[i++];
        // Operands are skipped by their exact size; one byte off and the next wait would be read
        // from the wrong place.
        if (code == kEventNoteOn) i += hasVelocity ? 2 : 1;
        if (code == kEventSetParameter) i += 2;
        if (code == kEventProgramChange) i += 1;
    }
}

bool parsePart(const std::string& word, TrackSet& tracks)
{
    struct Kind {
        const char* longName;
        const char* shortName;
        uint32_t count, first, width;
    };
    // Part n starts at bit first + n * width: c2 gives 0 + 2 * 4, so bits 8 to 11, and r1 gives
    // bit 21. The nameless row takes bare numbers and must stay last, since it accepts whatever
    // word reaches it.
    const Kind kinds[] = {{"track", "t", 23, 0, 1},
                          {"channel", "c", 5, 0, 4},
                          {"resonator", "r", 3, 20, 1},
                          {"", "", 23, 0, 1}};
    for (const Kind& k : kinds) {
        std::string rest;
        const std::string longName = k.longName;
        const std::string shortName = k.shortName;
        // The long name goes first: "track7" also begins with "t", which would leave "rack7" as
        // the number.
        if (!longName.empty() && word.compare(0, longName.size(), longName) == 0) {
            rest = word.substr(longName.size());
        } else if (!shortName.empty() && word.compare(0, shortName.size(), shortName) == 0) {
            rest = word.substr(shortName.size());
        } else if (longName.empty()) {
            rest = word;
        } else {
            continue;
        }
        // At most two digits, so n stays below 100 and cannot overflow.
        if (rest.empty() || rest.size() > 2) return false;
        uint32_t n = 0;
        for (char ch : rest) {
            if (ch < '0' || ch > '9') return false;
            n = n * 10 + static_cast<uint32_t>(ch - '0');
        }
        if (n >= k.count) return false;
        for (uint32_t t = 0; t < k.width; ++t) tracks |= TrackSet(1) << (k.first + n * k.width + t);
        return true;
    }
    return false;
}

}  // namespace

bool parseTrackSet(const std::string& text, TrackSet& tracks, std::string& error, const TrackNames& names)
{
    TrackSet set = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool named = false;
        // Given names win over the built-in forms, so a label spelled "c2" hides channel 2.
        // Entries that share a name all add their tracks.
        for (const auto& name : names) {
            if (name.first == word) {
                set |= name.second;
                named = true;
            }
        }
        if (!named && !parsePart(word, set)) {
            error = "'" + word +
                    "' is not a part: give tracks 0 to 22 (7, t7), channels c0 to c4, resonators r0 to r2" +
                    (names.empty() ? std::string() : std::string(" or the score's track names"));
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The caller's set changes only here, once every word has been accepted.
    tracks = set;
    return true;
}

bool silenceTracks(const Song& song, TrackSet silenced, SongData& out, std::string& error)
{
    const std::vector<uint8_t> bytes = encodeSongFile(song);
    if (!decodeSongFile(bytes.data(), bytes.size(), out, error)) return false;

    // Note tracks: their lists are rebuilt, a silenced one naming rest patterns
    // added at the end of the pool (a note-off, then the wait).
    std::vector<uint16_t> lists;
    size_t w = 0;
    for (int t = 0; t < kNoteTrackCount; ++t) {
        uint64_t ticks = 0;
        const size_t first = w;
        // The lists lie end to end, each closed by a 0, so w has to pass through the unsilenced
        // ones as well to reach the next track.
        for (; song.orderLists[w] != 0; ++w) ticks += patternTicks(song, song.orderLists[w]);
        ++w;
        if ((silenced & (TrackSet(1) << t)) == 0 || ticks == 0) {
            lists.insert(lists.end(), song.orderLists + first, song.orderLists + w);
            continue;
        }
        // 40000 ticks become two patterns, of 32766 and 7234 ticks.
        while (ticks > 0) {
            const uint32_t wait = ticks > kLongestWait ? kLongestWait : static_cast<uint32_t>(ticks);
            ticks -= wait;
            // An order entry holds the pattern's start in 16 bits, so 0xFFFF is the last offset it
            // can name.
            if (out.patternPool.size() > 0xFFFF) {
                error = "the pattern pool is too large to add the rests of a silenced track";
                return false;
            }
            lists.push_back(static_cast<uint16_t>(out.patternPool.size()));
            // A zero header, then the wait ahead of its event code, the order in which
            // patternTicks reads them.
            const uint8_t rest[] = {0,
                                    0,
                                    0,
                                    0,
                                    static_cast<uint8_t>(kLongWaitFlag | (wait >> 8)),
                                    static_cast<uint8_t>(wait & 0xFF),
                                    kEventNoteOff,
                                    kEndOfPatternByte,
                                    kEndOfPatternByte};
            out.patternPool.insert(out.patternPool.end(), rest, rest + sizeof rest);
        }
        lists.push_back(0);
    }
    out.orderLists = lists;

    // Curve tracks: a silenced list becomes rests of its length.
    std::vector<uint16_t> curves;
    size_t c = 0;
    for (int k = 0; k < kCurveTrackCount; ++k) {
        uint64_t ticks = 0;
        const size_t first = c;
        while (song.curveOrderLists[c] != 0) {
            const uint16_t entry = song.curveOrderLists[c++];
            ticks += entry & kCurveRowCountMask;
            // An entry that is not a rest has a second word. It must be skipped here, or a 0 in it
            // would pass for the end of the list.
            if ((entry & kCurveRestFlag) == 0) ++c;
        }
        ++c;
        if ((silenced & (TrackSet(1) << (kNoteTrackCount + k))) == 0) {
            curves.insert(curves.end(), song.curveOrderLists + first, song.curveOrderLists + c);
            continue;
        }
        while (ticks > 0) {
            const uint32_t rest = ticks > kLongestRest ? kLongestRest : static_cast<uint32_t>(ticks);
            ticks -= rest;
            curves.push_back(static_cast<uint16_t>(kCurveRestFlag | rest));
        }
        curves.push_back(0);
    }
    out.curveOrderLists = curves;
    return true;
}
