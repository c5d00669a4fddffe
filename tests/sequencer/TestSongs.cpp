// Small songs built in memory for the sequencer tests, and render helpers.
#include "tests/sequencer/TestSongs.h"

#include <cstdio>

#include "sequencer/CurveTable.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "voices/FloatMode.h"
#include "voices/InstrumentProgram.h"

uint16_t TestSong::addPattern(std::initializer_list<uint8_t> header, std::initializer_list<uint8_t> records)
{
    // Taken before anything is appended; the first pattern lands at 2, after the opening marker.
    // Order entries are 16 bits wide, so the pool has to stay below 65536 bytes.
    const uint16_t position = static_cast<uint16_t>(pool.size());
    pool.insert(pool.end(), header);
    pool.insert(pool.end(), records);
    pool.push_back(0xFF);
    pool.push_back(0xFF);
    return position;
}

const Song& TestSong::song()
{
    // Cleared first, so that a second call rebuilds the lists instead of appending to the old
    // ones.
    orderWords_.clear();
    for (const auto& list : noteLists) {
        orderWords_.insert(orderWords_.end(), list.begin(), list.end());
        orderWords_.push_back(0);
    }
    curveWords_.clear();
    for (const auto& list : curveLists) {
        curveWords_.insert(curveWords_.end(), list.begin(), list.end());
        curveWords_.push_back(0);
    }
    // The pointers are taken only now, when the word vectors have stopped growing and can't move
    // any more.
    song_ = Song{orderWords_.data(), static_cast<uint32_t>(orderWords_.size()),
                 pool.data(),        static_cast<uint32_t>(pool.size()),
                 segments.data(),    static_cast<uint32_t>(segments.size()),
                 curveWords_.data(), static_cast<uint32_t>(curveWords_.size()),
                 kProgramMantissas,  kCurveBases,
                 kCurveSteps};
    return song_;
}

std::vector<uint8_t> TestSong::lane(std::initializer_list<uint8_t> start)
{
    std::vector<uint8_t> bytes(start);
    // The first target takes up one row without having a length byte.
    uint32_t rows = 1;
    for (size_t i = 1; i + 1 < bytes.size(); i += 2) rows += bytes[i];
    while (rows < kCurveRows) {
        // A length is one byte, so at most 255. For lane({0}) the 3408 rows left become 13
        // segments of 255 and one of 93: 1 + 14 * 2 = 29 bytes.
        const uint32_t length = kCurveRows - rows < 255 ? kCurveRows - rows : 255;
        bytes.push_back(static_cast<uint8_t>(length));
        bytes.push_back(0);
        rows += length;
    }
    return bytes;
}

std::vector<uint8_t> TestSong::flatSegments()
{
    std::vector<uint8_t> stream;
    for (int l = 0; l < kCurveLanes; ++l) {
        const std::vector<uint8_t> part = lane({0});
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

std::vector<uint32_t> renderFrames(const Song* song, uint64_t maxFrames, uint32_t bufferBytes)
{
    std::vector<uint32_t> frames;
    // One frame is 4 bytes, both channels in one word.
    std::vector<uint32_t> buffer(bufferBytes / 4);
    FlushToZeroScope flushToZero;
    startSong(song);
    while (frames.size() < maxFrames && renderBuffer(buffer.data(), bufferBytes) != 0) {
        const uint64_t room = maxFrames - frames.size();
        // Whole buffers are rendered, but the last one is trimmed to what maxFrames still allows.
        const size_t n = room < buffer.size() ? static_cast<size_t>(room) : buffer.size();
        frames.insert(frames.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    // Lets go of the caller's song, whose tables may not outlive this call.
    selectSong(nullptr);
    return frames;
}

uint64_t fnv1a(const uint32_t* frames, size_t count)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Shifting picks the low byte first whatever the host's byte order. With no frames the
            // starting value is returned.
            h ^= (frames[i] >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

std::vector<uint8_t> fixtureBytes(const std::string& name)
{
    const std::string path = std::string(QVX_FIXTURE_DIR) + "/" + name;
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that EOF stays distinct from a byte of 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    // Empty as well when the file could not be opened; callers have to check.
    return bytes;
}
