// Song files: the chunk layer (magic, version, tags, sizes) is checked here;
// the tables themselves go through the same song checker as the built-in song.
#include "sequencer/SongFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sequencer/CurveTable.h"
#include "sequencer/SongCheck.h"
#include "state/PrintableName.h"

namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kChunkHeaderBytes = 8;
// One byte per parameter, which lets the payload be copied straight into the int8_t table.
constexpr uint32_t kProgramBytes = kProgramCount * kParameterCount;
constexpr uint32_t kCurveFloatsBytes = kCurveLanes * 4;

// The values index kChunks and the per-chunk arrays of decodeSongFile, so their order must match
// the rows of kChunks. kChunkKinds is both the number of kinds and the result of a search that
// finds no tag.
enum ChunkId { kOrdr, kPatt, kCseg, kCord, kProg, kCbas, kCstp, kChunkKinds };

struct ChunkKind {
    // Four characters and a closing NUL: file tags are compared over four bytes, while the
    // checker's table names are compared as whole strings.
    char tag[5];
    bool required;
    uint32_t fixedBytes;  // 0: any size
};

// clang-format off
const ChunkKind kChunks[kChunkKinds] = {
    {"ORDR", true, 0},  {"PATT", true, 0},  {"CSEG", true, 0},  {"CORD", true, 0},
    {"PROG", false, kProgramBytes}, {"CBAS", false, kCurveFloatsBytes}, {"CSTP", false, kCurveFloatsBytes},
};
// clang-format on

uint32_t readU32(const uint8_t* p)
{
    // Puts the bytes together low byte first, whatever the byte order of the machine, and needs no
    // alignment. The casts come before the shifts because a byte promoted to int could overflow
    // when shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

float readF32(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float f;
    // Copies the bit pattern instead of reading through a cast pointer, which would break the
    // aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, the mirror of readU32.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A tag as text: printable ASCII as it is, other bytes as \xNN.
std::string tagText(const uint8_t* tag)
{
    std::string s = "\"";
    for (int i = 0; i < 4; ++i) {
        // The quote and the backslash are escaped as well, so that the text cannot be misread. A
        // line break in a damaged tag becomes \x0A and the error stays on one line.
        if (tag[i] >= 0x20 && tag[i] < 0x7F && tag[i] != '"' && tag[i] != '\\') {
            s += static_cast<char>(tag[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", tag[i]);
            s += hex;
        }
    }
    return s + "\"";
}

// "1 byte", "2 bytes".
std::string bytesText(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Builds the "<chunk> at byte <offset>: <what>" line and gives false, so that callers can return
// it directly.
bool fail(std::string& error, const char* where, uint64_t offset, const std::string& what)
{
    error = std::string(where) + " at byte " + std::to_string(offset) + ": " + what;
    return false;
}

// Expects an even number of bytes, which decodeSongFile has made sure of. Reading word by word
// keeps the result independent of the machine's byte order and of where the payload starts in the
// file.
std::vector<uint16_t> wordsOf(const uint8_t* p, uint32_t bytes)
{
    std::vector<uint16_t> words(bytes / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = readU16(p + 2 * i);
    return words;
}

void putChunk(std::vector<uint8_t>& out, const char* tag, const void* payload, uint32_t bytes)
{
    out.insert(out.end(), tag, tag + 4);
    putU32(out, bytes);
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), p, p + bytes);
}

void putWordChunk(std::vector<uint8_t>& out, const char* tag, const uint16_t* words, uint32_t count)
{
    out.insert(out.end(), tag, tag + 4);
    // The size field counts bytes, not words: 5 words are written as size 10.
    putU32(out, 2 * count);
    for (uint32_t i = 0; i < count; ++i) putU16(out, words[i]);
}

// Reads exactly kCurveLanes values, so the array behind the pointer must hold that many.
void putFloatChunk(std::vector<uint8_t>& out, const char* tag, const float* values)
{
    out.insert(out.end(), tag, tag + 4);
    putU32(out, kCurveFloatsBytes);
    for (int i = 0; i < kCurveLanes; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        putU32(out, bits);
    }
}

}  // namespace

Song SongData::view() const
{
    // The members are given by position, so this list must stay in the order Song expects. Word
    // tables pass their number of words, byte tables their number of bytes.
    return Song{orderLists.data(),
                static_cast<uint32_t>(orderLists.size()),
                patternPool.data(),
                static_cast<uint32_t>(patternPool.size()),
                curveSegments.data(),
                static_cast<uint32_t>(curveSegments.size()),
                curveOrderLists.data(),
                static_cast<uint32_t>(curveOrderLists.size()),
                programs,
                curveBases,
                curveSteps};
}

// Works in stages: find the chunks, copy the tables, fill in the optional ones, then check the
// values and the song as a whole. The tables are built in a local record, so song keeps its old
// content when any stage refuses the file.
bool decodeSongFile(const uint8_t* data, size_t size, SongData& song, std::string& error)
{
    // Must come before the magic and the version are read, as both lie in these first 8 bytes.
    if (size < kHeaderBytes)
        return fail(error, "header", 0, "the file is " + bytesText(size) + ", too short for a QVXS header");
    if (std::memcmp(data, "QVXS", 4) != 0) return fail(error, "header", 0, "not a song file (no QVXS magic)");
    const uint32_t version = readU32(data + 4);
    if (version != kSongFileVersion)
        return fail(error, "header", 4, "version " + std::to_string(version) + ", only version 1 is read");

    // The chunk layer: each known tag at most once, each payload inside the file.
    size_t payloadAt[kChunkKinds] = {};
    uint32_t payloadBytes[kChunkKinds] = {};
    bool seen[kChunkKinds] = {};
    size_t pos = kHeaderBytes;
    // Chunks may come in any order. A file that ends right after its header skips this loop and is
    // refused below for its missing chunks; 1 to 7 stray bytes behind the last chunk are refused
    // as a truncated header.
    while (pos < size) {
        const size_t chunkAt = pos;
        if (size - pos < kChunkHeaderBytes)
            return fail(error, "chunk", chunkAt,
                        "truncated chunk header (" + std::to_string(size - pos) + " of 8 bytes)");
        const uint8_t* tag = data + pos;
        const uint32_t bytes = readU32(data + pos + 4);
        int id = 0;
        while (id < kChunkKinds && std::memcmp(tag, kChunks[id].tag, 4) != 0) ++id;
        // Unknown tags are refused, not skipped, so a new kind of chunk needs a row in kChunks
        // before files holding it can load.
        if (id == kChunkKinds) return fail(error, "chunk", chunkAt, "unknown chunk tag " + tagText(tag));
        const char* name = kChunks[id].tag;
        // payloadAt points behind the first chunk's header, so the message takes the 8 header
        // bytes off again to name where that chunk began.
        if (seen[id])
            return fail(error, name, chunkAt,
                        "repeated chunk (the first is at byte " + std::to_string(payloadAt[id] - kChunkHeaderBytes) +
                            ")");
        pos += kChunkHeaderBytes;
        // Compares with what is left instead of adding the size to pos: the size comes from the
        // file, and the sum could wrap where size_t has 32 bits.
        if (size - pos < bytes)
            return fail(error, name, chunkAt,
                        "truncated chunk: its payload is " + bytesText(bytes) + ", the file holds " +
                            std::to_string(size - pos) + " after its header");
        if (kChunks[id].fixedBytes != 0 && bytes != kChunks[id].fixedBytes)
            return fail(error, name, chunkAt,
                        "the payload is " + bytesText(bytes) + ", not " + std::to_string(kChunks[id].fixedBytes));
        if ((id == kOrdr || id == kCord) && bytes % 2 != 0)
            return fail(error, name, chunkAt,
                        "the payload is " + bytesText(bytes) + ", not a whole number of 16-bit words");
        // Recorded only after the tests above, so the stages below can read the payloads without
        // checking their bounds again.
        seen[id] = true;
        payloadAt[id] = pos;
        payloadBytes[id] = bytes;
        // No padding follows a payload, even one of odd size: a 7-byte PATT payload at byte 16
        // puts the next chunk header at byte 23.
        pos += bytes;
    }
    for (int id = 0; id < kChunkKinds; ++id) {
        // A missing chunk has no place of its own, so the error gives the end of the file as its
        // offset.
        if (kChunks[id].required && !seen[id]) return fail(error, kChunks[id].tag, size, "missing required chunk");
    }

    SongData loaded;
    loaded.orderLists = wordsOf(data + payloadAt[kOrdr], payloadBytes[kOrdr]);
    loaded.patternPool.assign(data + payloadAt[kPatt], data + payloadAt[kPatt] + payloadBytes[kPatt]);
    loaded.curveSegments.assign(data + payloadAt[kCseg], data + payloadAt[kCseg] + payloadBytes[kCseg]);
    loaded.curveOrderLists = wordsOf(data + payloadAt[kCord], payloadBytes[kCord]);
    if (seen[kProg]) {
        std::memcpy(loaded.programs, data + payloadAt[kProg], kProgramBytes);
    } else {
        std::memcpy(loaded.programs, kProgramMantissas, kProgramBytes);
    }
    // Each of the two tables falls back on its own: a file with CBAS but no CSTP gets its own
    // bases and the built-in steps.
    for (int i = 0; i < kCurveLanes; ++i) {
        loaded.curveBases[i] = seen[kCbas] ? readF32(data + payloadAt[kCbas] + 4 * i) : kCurveBases[i];
        loaded.curveSteps[i] = seen[kCstp] ? readF32(data + payloadAt[kCstp] + 4 * i) : kCurveSteps[i];
    }
    // A value that is not a finite number would fill the curve table, and so
    // the output, with it.
    const struct {
        ChunkId id;
        const float* values;
        const char* what;
    } floatFields[] = {{kCbas, loaded.curveBases, "curve base"}, {kCstp, loaded.curveSteps, "curve step"}};
    for (const auto& field : floatFields) {
        // The seen test limits this to values that came from the file; built-in ones have no
        // payload offset to report.
        for (int i = 0; seen[field.id] && i < kCurveLanes; ++i) {
            const float v = field.values[i];
            if (!std::isfinite(v))
                return fail(error, kChunks[field.id].tag, payloadAt[field.id] + 4 * i,
                            std::string("the ") + field.what + " of lane " + std::to_string(i) + " is " +
                                (std::isnan(v) ? "NaN"
                                 : v > 0       ? "+infinity"
                                               : "-infinity") +
                                ", not a finite number");
        }
    }

    SongProblem problem;
    // The view borrows the tables of loaded, which stays unchanged during the check.
    if (!checkSong(loaded.view(), problem)) {
        int id = 0;
        while (id < kChunkKinds && std::strcmp(kChunks[id].tag, problem.table) != 0) ++id;
        // The checker counts from the start of the table, the error from the start of the file:
        // offset 12 in a PATT payload that begins at byte 40 is reported as byte 52.
        const size_t at = id < kChunkKinds ? payloadAt[id] + problem.offset : 0;
        return fail(error, problem.table, at, problem.message);
    }
    // Reached only once everything has passed. The vectors hand over their storage, while the
    // fixed arrays are copied.
    song = std::move(loaded);
    return true;
}

// Gathers the whole file in memory and closes it before decoding. Errors found here begin with
// what failed or with the name; those of decodeSongFile get the name put in front.
bool readSongFile(const std::string& path, SongData& song, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + printableName(path) + ": " + std::strerror(errno);
        return false;
    }
    const std::string limit = std::to_string(kMaxSongFileBytes);
    // Where the size is known, a file too large is refused at once; a stream
    // is refused as soon as more than the limit has come.
    struct stat st;
    // Asks about the file already open rather than the path, so the answer belongs to what will be
    // read. If the call fails, reading goes on and the loop's own limit still holds.
    if (fstat(fileno(f), &st) == 0) {
        // Opening a folder for reading can succeed on some systems and fail only at the first
        // read, so it is caught here with a clear message.
        if (S_ISDIR(st.st_mode)) {
            std::fclose(f);
            error = "cannot read " + printableName(path) + ": it is a folder";
            return false;
        }
        // Limited to regular files, since st_size says nothing dependable about how much a pipe or
        // a device will give.
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSongFileBytes) {
            std::fclose(f);
            error = printableName(path) + ": the file is " + bytesText(static_cast<uint64_t>(st.st_size)) +
                    "; a song file is at most " + limit;
            return false;
        }
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    // Goes on while the size is at the limit, not just below it, so that a file of exactly
    // 16777216 bytes is accepted while one more byte is noticed. The buffer can pass the limit by
    // one block at most.
    while (bytes.size() <= kMaxSongFileBytes && (got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool readFailed = std::ferror(f) != 0;
    // Saved before fclose, which may set errno itself and hide the reason the read failed.
    const int readErrno = errno;
    std::fclose(f);
    if (readFailed) {
        error = "cannot read " + printableName(path) + ": " + std::strerror(readErrno);
        return false;
    }
    // Catches streams and files that grew after their size was taken. The read error is tested
    // first, so a failed read is reported as such.
    if (bytes.size() > kMaxSongFileBytes) {
        error = printableName(path) + ": more than " + limit + " bytes come from it; a song file is at most that";
        return false;
    }
    if (!decodeSongFile(bytes.data(), bytes.size(), song, error)) {
        error = printableName(path) + ": " + error;
        return false;
    }
    return true;
}

// Writes the chunks without checking the song; decodeSongFile does that when the bytes are read
// back. The four required tables must be valid for the counts given with them.
std::vector<uint8_t> encodeSongFile(const Song& song)
{
    std::vector<uint8_t> out = {'Q', 'V', 'X', 'S'};
    putU32(out, kSongFileVersion);
    putWordChunk(out, "ORDR", song.orderLists, song.orderListWords);
    putChunk(out, "PATT", song.patternPool, song.patternPoolBytes);
    putChunk(out, "CSEG", song.curveSegments, song.curveSegmentBytes);
    putWordChunk(out, "CORD", song.curveOrderLists, song.curveOrderListWords);
    // A null optional table is written out as the built-in values, the same ones decodeSongFile
    // would fill in, so the file does not depend on those defaults.
    putChunk(out, "PROG", song.programs != nullptr ? song.programs : kProgramMantissas, kProgramBytes);
    putFloatChunk(out, "CBAS", song.curveBases != nullptr ? song.curveBases : kCurveBases);
    putFloatChunk(out, "CSTP", song.curveSteps != nullptr ? song.curveSteps : kCurveSteps);
    return out;
}
