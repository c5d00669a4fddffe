// Song files: the round trip through the writer and the loader, optional
// chunks, and the refusal of every kind of defect with its chunk and offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/CurveTable.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "tests/sequencer/TestSongs.h"
#include "voices/InstrumentProgram.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes each word low byte first, so 0x8002 becomes 02 80. Two bytes a word is why the defects
// below point at byte 2 * k for word k of a payload.
Bytes wordBytes(const std::vector<uint16_t>& words)
{
    Bytes out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// A song file as a list of chunks, so that a test can break one piece of it.
struct ChunkedFile {
    Bytes header = {'Q', 'V', 'X', 'S', 1, 0, 0, 0};
    // Kept as an ordered list of pairs so that a test can put chunks in any order and repeat a
    // tag.
    std::vector<std::pair<std::string, Bytes>> chunks;
    Bytes trailer;      // raw bytes after the last chunk
    // Must not exceed the size of the assembled file, since bytes() subtracts it from an unsigned
    // size.
    size_t cutEnd = 0;  // bytes cut off the end of the file

    // Gives the first chunk with the tag. The reference points into chunks, so it must not be used
    // after a chunk is added or removed.
    Bytes& payload(const std::string& tag)
    {
        for (auto& c : chunks)
            if (c.first == tag) return c.second;
        ADD_FAILURE() << "no chunk " << tag;
        // ADD_FAILURE records the failure and carries on, so a reference is still needed here. The
        // list must not be empty.
        return chunks.front().second;
    }

    // File offset of a chunk's header (its tag), or of byte k of its payload.
    size_t chunkAt(const std::string& tag) const
    {
        // Each chunk passed adds 8 bytes for its tag and size, then its payload. In
        // smallSongFile() this puts ORDR at 8, PATT at 8 + 8 + 44 = 60, CSEG at 60 + 8 + 23 = 91
        // and CORD at 91 + 8 + 464 = 563.
        size_t pos = header.size();
        for (const auto& c : chunks) {
            if (c.first == tag) return pos;
            pos += 8 + c.second.size();
        }
        ADD_FAILURE() << "no chunk " << tag;
        return 0;
    }
    // The 8 steps over the tag and the size: byte 13 of PATT in the small song lies at 60 + 8 + 13
    // = 81.
    size_t at(const std::string& tag, size_t k) const { return chunkAt(tag) + 8 + k; }

    Bytes bytes() const
    {
        Bytes out = header;
        for (const auto& c : chunks) {
            out.insert(out.end(), c.first.begin(), c.first.end());
            // The size comes from the payload as it stands, so a test that shortens or extends a
            // payload still gets a well-formed chunk and only its content is at fault.
            const uint32_t n = static_cast<uint32_t>(c.second.size());
            // Low byte first: a payload of 464 bytes is announced as D0 01 00 00.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
            out.insert(out.end(), c.second.begin(), c.second.end());
        }
        out.insert(out.end(), trailer.begin(), trailer.end());
        // The cut comes last, after the sizes are written, so the last chunk still announces the
        // bytes it has lost.
        out.resize(out.size() - cutEnd);
        return out;
    }
};

// Pool: the marker, a plain pattern at 2 (program 2, then noteOff and 4 ticks)
// and a pattern with velocity bytes at 13 (noteOn, 2 ticks).
ChunkedFile smallSongFile()
{
    ChunkedFile f;
    std::vector<uint16_t> orders = {2, 13, 0};
    // The first list has two entries and its terminator; a lone 0 for each other track makes it an
    // empty list. With 20 tracks that is 3 + 19 = 22 words, the last one being word 21.
    orders.resize(orders.size() + kNoteTrackCount - 1, 0);
    // The expected offsets in kDefects count on this layout: the records of the first pattern
    // start at byte 6, those of the second at 17, the end markers lie at 11 and 21, and the pool
    // is 23 bytes long.
    const Bytes pool = {0xFF, 0xFF, 0x7F, 0,    0x40, 0,    0x00, 0x03, 0x02, 0x04, 0x01, 0xFF,
                        0xFF, 0x30, 0,    0x40, 1,    0x02, 0x00, 0x05, 0x10, 0xFF, 0xFF};
    // CORD holds a rest of 2 ticks; then 40 rows (0x0028) from start row 0, where the 0 after the
    // count is the start row and not a terminator; then an empty third list.
    f.chunks = {{"ORDR", wordBytes(orders)},
                {"PATT", pool},
                {"CSEG", TestSong::flatSegments()},
                {"CORD", wordBytes({0x8002, 0, 0x0028, 0x0000, 0, 0})}};
    return f;
}

// Folds both outcomes into one string, so a defect that is wrongly let through shows up as
// "accepted" where a chunk and offset were expected.
std::string loadError(const Bytes& bytes)
{
    SongData song;
    std::string error;
    if (decodeSongFile(bytes.data(), bytes.size(), song, error)) return "accepted";
    return error;
}

bool sameSong(const Song& a, const Song& b)
{
    // Each length is compared before its table, and && stops at the first difference, so memcmp
    // does not run past the shorter table. The floats are compared by their bits.
    return a.orderListWords == b.orderListWords && std::memcmp(a.orderLists, b.orderLists, 2 * a.orderListWords) == 0 &&
           a.patternPoolBytes == b.patternPoolBytes &&
           std::memcmp(a.patternPool, b.patternPool, a.patternPoolBytes) == 0 &&
           a.curveSegmentBytes == b.curveSegmentBytes &&
           std::memcmp(a.curveSegments, b.curveSegments, a.curveSegmentBytes) == 0 &&
           a.curveOrderListWords == b.curveOrderListWords &&
           std::memcmp(a.curveOrderLists, b.curveOrderLists, 2 * a.curveOrderListWords) == 0 &&
           std::memcmp(a.programs, b.programs, kProgramCount * kParameterCount) == 0 &&
           std::memcmp(a.curveBases, b.curveBases, 4 * kCurveLanes) == 0 &&
           std::memcmp(a.curveSteps, b.curveSteps, 4 * kCurveLanes) == 0;
}

TEST(SongFile, RoundTripKeepsEveryTableAndEveryByte)
{
    const Bytes fixture = fixtureBytes("feature-tour.qvxs");
    // fixtureBytes() gives an empty vector when the file can't be opened; stopping here tells that
    // apart from a decoding error.
    ASSERT_FALSE(fixture.empty());
    SongData fromFixture;
    std::string error;
    ASSERT_TRUE(decodeSongFile(fixture.data(), fixture.size(), fromFixture, error)) << error;

    // The view of the fixture points into fromFixture, which therefore has to outlive the loop.
    for (const Song& original : {builtinSong(), fromFixture.view()}) {
        const Bytes encoded = encodeSongFile(original);
        SongData loaded;
        ASSERT_TRUE(decodeSongFile(encoded.data(), encoded.size(), loaded, error)) << error;
        EXPECT_TRUE(sameSong(original, loaded.view()));
        // Compared with the first encoding rather than the fixture's own bytes, so the fixture
        // need not be laid out as the writer would do it.
        EXPECT_EQ(encodeSongFile(loaded.view()), encoded);
    }
}

TEST(SongFile, OptionalChunksReplaceTheBuiltInValuesOnlyWhenPresent)
{
    ChunkedFile f = smallSongFile();
    SongData plain;
    std::string error;
    Bytes bytes = f.bytes();
    ASSERT_TRUE(decodeSongFile(bytes.data(), bytes.size(), plain, error)) << error;
    // With no PROG, CBAS or CSTP chunk in the file, the loader has to fill in the built-in tables
    // itself.
    EXPECT_EQ(std::memcmp(plain.programs, kProgramMantissas, sizeof plain.programs), 0);
    EXPECT_EQ(std::memcmp(plain.curveBases, kCurveBases, sizeof plain.curveBases), 0);
    EXPECT_EQ(std::memcmp(plain.curveSteps, kCurveSteps, sizeof plain.curveSteps), 0);

    Bytes programs(kProgramCount * kParameterCount);
    // The values wrap at 256, and as 7 is odd they repeat only after 256 bytes, so bytes loaded at
    // a slightly wrong place would not match.
    for (size_t i = 0; i < programs.size(); ++i) programs[i] = static_cast<uint8_t>(i * 7);
    // 16 lanes of one 4-byte float each.
    Bytes bases(64), steps(64);
    const float base = 60.25f, step = -3.5f;
    for (int i = 0; i < 16; ++i) {
        std::memcpy(&bases[4 * i], &base, 4);
        std::memcpy(&steps[4 * i], &step, 4);
    }
    // CSTP goes before the required chunks and the other two after them, so the test also covers
    // optional chunks at either end of the file.
    f.chunks.insert(f.chunks.begin(), {"CSTP", steps});
    f.chunks.push_back({"PROG", programs});
    f.chunks.push_back({"CBAS", bases});
    SongData custom;
    bytes = f.bytes();
    ASSERT_TRUE(decodeSongFile(bytes.data(), bytes.size(), custom, error)) << error;
    EXPECT_EQ(std::memcmp(custom.programs, programs.data(), programs.size()), 0);
    // The last lane of one table and the first lane of the other.
    EXPECT_EQ(custom.curveBases[15], base);
    EXPECT_EQ(custom.curveSteps[0], step);
}

// One way to break smallSongFile() and the refusal it must bring. The test calls where after
// breakIt, on the broken file, so its offsets already include chunks that were added or removed.
struct Defect {
    const char* name;
    std::function<void(ChunkedFile&)> breakIt;
    // Where the refusal must point: the chunk (or "header"/"chunk") and byte.
    std::function<std::string(const ChunkedFile&)> where;
    const char* says;  // a piece of the message
};

// Points at the chunk's tag, for faults of the chunk as a whole. The closing colon keeps byte 56
// from passing for byte 563.
std::string atChunk(const ChunkedFile& f, const char* tag)
{
    return std::string(tag) + " at byte " + std::to_string(f.chunkAt(tag)) + ":";
}
// Points at byte k of the payload, for faults in the content.
std::string inChunk(const ChunkedFile& f, const char* tag, size_t k)
{
    return std::string(tag) + " at byte " + std::to_string(f.at(tag, k)) + ":";
}

// Overwrites a word in place, low byte first; word 5 is bytes 10 and 11. The payload must already
// reach that far, as nothing is grown here.
void setU16(Bytes& b, size_t word, uint16_t v)
{
    b[2 * word] = static_cast<uint8_t>(v);
    b[2 * word + 1] = static_cast<uint8_t>(v >> 8);
}

// A CBAS or CSTP payload of ones, with `value` in lane `lane`.
Bytes curveFloats(size_t lane, float value)
{
    Bytes b;
    for (size_t i = 0; i < 16; ++i) {
        // Every other lane holds a valid number, so only the chosen lane can be the reason for a
        // refusal.
        const float v = i == lane ? value : 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    }
    return b;
}

// An edit may break more than one rule, and the entry then fixes which is reported. Setting ORDR
// word 5 to 23 also turns a terminator into an entry and leaves 19 lists, yet the refusal must
// name position 23.
const Defect kDefects[] = {
    {"bad magic", [](ChunkedFile& f) { f.header[0] = 'X'; },
     [](const ChunkedFile&) { return std::string("header at byte 0:"); }, "magic"},
    {"another version", [](ChunkedFile& f) { f.header[4] = 2; },
     [](const ChunkedFile&) { return std::string("header at byte 4:"); }, "version 2"},
    {"too short for the header",
     [](ChunkedFile& f) {
         // The magic is still whole in these 5 bytes, so the length alone is wrong. The chunks
         // have to go too, or their bytes would fill the header up again.
         f.header.resize(5);
         f.chunks.clear();
     },
     [](const ChunkedFile&) { return std::string("header at byte 0:"); }, "too short"},
    {"a file of one byte",
     [](ChunkedFile& f) {
         f.header.resize(1);
         f.chunks.clear();
     },
     [](const ChunkedFile&) { return std::string("header at byte 0:"); }, "the file is 1 byte, too short"},
    {"pool without the opening marker", [](ChunkedFile& f) { f.payload("PATT")[1] = 0xFE; },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 0); }, "FF FF"},
    {"unknown tag",
     [](ChunkedFile& f) {
         // Placed between two good chunks, so the loader can't pass over a tag it doesn't know
         // even when required chunks follow.
         f.chunks.insert(f.chunks.begin() + 1, {"ABCD", Bytes(3)});
     },
     [](const ChunkedFile& f) { return "chunk at byte " + std::to_string(f.chunkAt("ABCD")) + ":"; },
     "unknown chunk tag \"ABCD\""},
    {"unprintable tag",
     [](ChunkedFile& f) {
         // The length is given because the tag holds a control byte; the message must show it
         // escaped, as \x01.
         f.chunks.push_back({std::string("PA\x01T", 4), Bytes()});
     },
     [](const ChunkedFile& f) { return "chunk at byte " + std::to_string(f.chunkAt(std::string("PA\x01T", 4))) + ":"; },
     "\"PA\\x01T\""},
    {"repeated tag",
     [](ChunkedFile& f) {
         f.chunks.push_back({"CSEG", TestSong::flatSegments()});
     },
     [](const ChunkedFile& f) {
         // chunkAt() would find the first CSEG, so the offset of the second is counted back from
         // the end of the file: its payload, then 8 bytes of tag and size.
         return "CSEG at byte " + std::to_string(f.bytes().size() - 8 - f.chunks.back().second.size()) + ":";
     },
     "repeated"},
    {"missing required chunk", [](ChunkedFile& f) { f.chunks.erase(f.chunks.begin() + 3); },
     [](const ChunkedFile& f) { return "CORD at byte " + std::to_string(f.bytes().size()) + ":"; }, "missing"},
    {"truncated chunk", [](ChunkedFile& f) { f.cutEnd = 1; }, [](const ChunkedFile& f) { return atChunk(f, "CORD"); },
     "truncated"},
    {"truncated chunk header",
     [](ChunkedFile& f) {
         // Three bytes can't hold a tag and a size, so the refusal points at where the trailer
         // begins, byte 583 here.
         f.trailer = {'P', 'R', 'O'};
     },
     [](const ChunkedFile& f) { return "chunk at byte " + std::to_string(f.bytes().size() - 3) + ":"; },
     "truncated chunk header"},
    {"PROG of the wrong size",
     [](ChunkedFile& f) {
         // One byte short of a full table.
         f.chunks.push_back({"PROG", Bytes(611)});
     },
     [](const ChunkedFile& f) { return atChunk(f, "PROG"); }, "611 bytes, not 612"},
    {"CBAS of the wrong size",
     [](ChunkedFile& f) {
         // 15 floats: a whole number of values, but one lane short.
         f.chunks.push_back({"CBAS", Bytes(60)});
     },
     [](const ChunkedFile& f) { return atChunk(f, "CBAS"); }, "not 64"},
    {"CSTP of the wrong size",
     [](ChunkedFile& f) {
         // 17 floats, one lane too many.
         f.chunks.push_back({"CSTP", Bytes(68)});
     },
     [](const ChunkedFile& f) { return atChunk(f, "CSTP"); }, "not 64"},
    {"a curve base that is not a number",
     [](ChunkedFile& f) {
         f.chunks.push_back({"CBAS", curveFloats(0, std::numeric_limits<float>::quiet_NaN())});
     },
     [](const ChunkedFile& f) { return inChunk(f, "CBAS", 0); }, "the curve base of lane 0 is NaN"},
    {"a curve step of +infinity",
     [](ChunkedFile& f) {
         // Lane 5 starts at payload byte 4 * 5 = 20.
         f.chunks.push_back({"CSTP", curveFloats(5, std::numeric_limits<float>::infinity())});
     },
     [](const ChunkedFile& f) { return inChunk(f, "CSTP", 4 * 5); }, "the curve step of lane 5 is +infinity"},
    {"a curve base of -infinity",
     [](ChunkedFile& f) {
         // In front of the other chunks CBAS starts at byte 8, so lane 15 lies at 8 + 8 + 60 = 76
         // in the file.
         f.chunks.insert(f.chunks.begin(), {"CBAS", curveFloats(15, -std::numeric_limits<float>::infinity())});
     },
     [](const ChunkedFile& f) { return inChunk(f, "CBAS", 4 * 15); }, "lane 15 is -infinity, not a finite number"},
    {"a truncated payload of 1 byte", [](ChunkedFile& f) { f.trailer = {'C', 'B', 'A', 'S', 1, 0, 0, 0}; },
     [](const ChunkedFile& f) { return "CBAS at byte " + std::to_string(f.bytes().size() - 8) + ":"; },
     "its payload is 1 byte, the file holds 0"},
    {"order lists of an odd byte count", [](ChunkedFile& f) { f.payload("ORDR").push_back(0); },
     [](const ChunkedFile& f) { return atChunk(f, "ORDR"); }, "16-bit words"},
    {"19 order lists", [](ChunkedFile& f) { f.payload("ORDR").resize(f.payload("ORDR").size() - 2); },
     [](const ChunkedFile& f) { return inChunk(f, "ORDR", 2 * 21); }, "only 19 of the 20"},
    {"words after the last order list",
     [](ChunkedFile& f) {
         // One more word, 0x0002, which would be a valid entry if a 21st list existed.
         f.payload("ORDR").insert(f.payload("ORDR").end(), {2, 0});
     },
     [](const ChunkedFile& f) { return inChunk(f, "ORDR", 2 * 22); }, "after the terminator"},
    {"order entry inside a pattern", [](ChunkedFile& f) { setU16(f.payload("ORDR"), 1, 14); },
     [](const ChunkedFile& f) { return inChunk(f, "ORDR", 2); }, "position 14"},
    {"order entry inside the opening marker", [](ChunkedFile& f) { setU16(f.payload("ORDR"), 0, 1); },
     [](const ChunkedFile& f) { return inChunk(f, "ORDR", 0); }, "position 1,"},
    {"order entry past the pool", [](ChunkedFile& f) { setU16(f.payload("ORDR"), 5, 23); },
     [](const ChunkedFile& f) { return inChunk(f, "ORDR", 10); }, "position 23"},
    {"pattern header past the pool",
     [](ChunkedFile& f) {
         // No order list leads to position 23, yet the leftover bytes are refused: the whole pool
         // has to parse as patterns, and three bytes are too few for a header.
         f.payload("PATT").insert(f.payload("PATT").end(), {1, 2, 3});
     },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 23); }, "header"},
    {"pattern without its end marker", [](ChunkedFile& f) { f.payload("PATT").resize(21); },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 21); }, "run past the end of the pool"},
    {"two-byte wait cut short",
     [](ChunkedFile& f) {
         // Cutting at 21 drops the end marker and leaves the note-on whole. 0x84 then opens a
         // two-byte wait whose second byte is not there.
         auto& p = f.payload("PATT");
         p.resize(21);
         p.push_back(0x84);
     },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 21); }, "pattern at pool position 13"},
    {"end marker cut in half", [](ChunkedFile& f) { f.payload("PATT").pop_back(); },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 21); }, "run past"},
    {"wait without an event code",
     [](ChunkedFile& f) {
         // A complete one-byte wait of 3 ticks, after which the pool ends where the event code
         // should be.
         auto& p = f.payload("PATT");
         p.resize(21);
         p.push_back(0x03);
     },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 21); }, "run past"},
    {"velocity byte missing", [](ChunkedFile& f) { f.payload("PATT").resize(20); },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 17); }, "run past"},
    {"set-parameter value missing",
     [](ChunkedFile& f) {
         // Wait 0, code 2 for set-parameter and parameter 6, with no value after it. The refusal
         // points at the start of the record, byte 21, not at the missing byte.
         auto& p = f.payload("PATT");
         p.resize(21);
         p.insert(p.end(), {0, 2, 6});
     },
     [](const ChunkedFile& f) { return inChunk(f, "PATT", 21); }, "run past"},
    {"lane longer than the table", [](ChunkedFile& f) { f.payload("CSEG")[3 * 29 + 27] = 94; },
     [](const ChunkedFile& f) { return inChunk(f, "CSEG", 3 * 29 + 27); }, "lane 3 add up to 3410"},
    {"segment of length 0", [](ChunkedFile& f) { f.payload("CSEG")[29 + 1] = 0; },
     [](const ChunkedFile& f) { return inChunk(f, "CSEG", 29 + 1); }, "lane 1 has a segment of length 0"},
    {"stream ends before lane 15 does", [](ChunkedFile& f) { f.payload("CSEG").resize(16 * 29 - 2); },
     [](const ChunkedFile& f) { return inChunk(f, "CSEG", 16 * 29 - 2); }, "inside lane 15"},
    {"bytes after lane 15", [](ChunkedFile& f) { f.payload("CSEG").push_back(0); },
     [](const ChunkedFile& f) { return inChunk(f, "CSEG", 16 * 29); }, "1 byte is left after lane 15"},
    {"curve rest of 0 ticks", [](ChunkedFile& f) { setU16(f.payload("CORD"), 0, 0x8000); },
     [](const ChunkedFile& f) { return inChunk(f, "CORD", 0); }, "rest of 0 ticks"},
    {"curve rows past the table", [](ChunkedFile& f) { setU16(f.payload("CORD"), 3, 3370); },
     [](const ChunkedFile& f) { return inChunk(f, "CORD", 4); }, "rows 3371 to 3410"},
    {"curve row entry without its start row",
     [](ChunkedFile& f) {
         // Two empty lists, then an entry for 5 rows in the third with nothing after it; that
         // entry is word 2, hence byte 4.
         f.payload("CORD") = wordBytes({0, 0, 0x0005});
     },
     [](const ChunkedFile& f) { return inChunk(f, "CORD", 4); }, "before its start row"},
    {"2 curve lists", [](ChunkedFile& f) { f.payload("CORD").resize(f.payload("CORD").size() - 2); },
     [](const ChunkedFile& f) { return inChunk(f, "CORD", 10); }, "only 2 of the 3"},
    {"words after the last curve list",
     [](ChunkedFile& f) {
         // The bytes 02 80 are a rest of 2 ticks, valid by itself but placed after the third list.
         f.payload("CORD").insert(f.payload("CORD").end(), {2, 0x80});
     },
     [](const ChunkedFile& f) { return inChunk(f, "CORD", 12); }, "after the terminator"},
};

TEST(SongFile, EachDefectIsRefusedWithItsChunkAndOffset)
{
    // The unbroken file must load; otherwise a refusal below could have a cause other than the
    // defect.
    ASSERT_EQ(loadError(smallSongFile().bytes()), "accepted");
    // The CSEG entries find lane n at byte 29 * n, which holds only while a flat lane takes 29
    // bytes.
    ASSERT_EQ(TestSong::flatSegments().size(), 16u * 29u);
    for (const Defect& d : kDefects) {
        SCOPED_TRACE(d.name);
        // A fresh copy each time, so that defects don't add up.
        ChunkedFile f = smallSongFile();
        d.breakIt(f);
        const std::string error = loadError(f.bytes());
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // place.
        EXPECT_EQ(error.rfind(d.where(f), 0), 0u) << error;
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        if (std::getenv("QVX_SHOW_REFUSALS") != nullptr) std::printf("%-40s %s\n", d.name, error.c_str());
    }
}

TEST(SongFile, AcceptsLimitsThatAreStillSafe)
{
    // A 32766-tick wait (FF FE), an empty pool after the marker with empty
    // lists, and curve rows that end exactly on row 3409.
    ChunkedFile f = smallSongFile();
    auto& pool = f.payload("PATT");
    // The 4-tick wait at byte 9 becomes FF FE, that is 0x7FFE = 32766, one below the end marker FF
    // FF. The extra byte moves the second pattern from 13 to 14, so its order entry must follow.
    pool[9] = 0xFF;
    pool.insert(pool.begin() + 10, 0xFE);
    setU16(f.payload("ORDR"), 1, 14);
    // 40 rows after start row 3369 are rows 3370 to 3409; one row further is the refused case in
    // kDefects.
    setU16(f.payload("CORD"), 3, 3409 - 40);
    EXPECT_EQ(loadError(f.bytes()), "accepted");

    ChunkedFile empty = smallSongFile();
    empty.payload("PATT") = {0xFF, 0xFF};
    // 20 lone terminators, one empty list for each note track.
    empty.payload("ORDR") = wordBytes(std::vector<uint16_t>(20, 0));
    empty.payload("CORD") = wordBytes({0, 0, 0});
    EXPECT_EQ(loadError(empty.bytes()), "accepted");

    // The largest finite curve values, and a denormal, are numbers: accepted.
    ChunkedFile extreme = smallSongFile();
    extreme.chunks.push_back({"CBAS", curveFloats(3, std::numeric_limits<float>::max())});
    extreme.chunks.push_back({"CSTP", curveFloats(7, -std::numeric_limits<float>::denorm_min())});
    EXPECT_EQ(loadError(extreme.bytes()), "accepted");
}

TEST(SongCheck, SongLengthPredictsTheRender)
{
    // The fixture's longest track is 158 ticks: it ends at sample 197500, in
    // the 40th buffer, which is rendered in full.
    const Bytes fixture = fixtureBytes("feature-tour.qvxs");
    SongData song;
    std::string error;
    ASSERT_TRUE(decodeSongFile(fixture.data(), fixture.size(), song, error)) << error;
    // 158 ticks of 1250 samples.
    EXPECT_EQ(songEndSample(song.view()), 197500u);
    // 197500 / 5000 is 39.5, rounded up to 40 whole buffers.
    EXPECT_EQ(songFrames(song.view(), 5000), 200000u);
}

TEST(SongCheck, TheBuiltInSongIsPlayable)
{
    SongProblem problem;
    EXPECT_TRUE(checkSong(builtinSong(), problem)) << problem.table << " " << problem.offset << ": " << problem.message;
    // At least one buffer, so a song that ends at once would fail here.
    EXPECT_GE(songFrames(builtinSong(), 5000), 5000u);
}

}  // namespace
