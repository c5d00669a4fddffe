// Whole renders: the fixture song's bytes against committed hashes (the same
// in every build: SSE or scalar, any optimisation, either compiler), and
// renders that must agree with each other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sequencer/SongFile.h"
#include "state/SoundBuffer.h"
#include "tests/sequencer/TestSongs.h"

namespace {

const char kGoldenFile[] = QVX_GOLDEN_DIR "/feature-tour.fnv1a";

SongData loadFixture()
{
    // The check below is an EXPECT because an ASSERT can't be used in a function that returns a
    // value, so a failed decode is reported and the caller still goes on with whatever `song` then
    // holds.
    const std::vector<uint8_t> bytes = fixtureBytes("feature-tour.qvxs");
    SongData song;
    std::string error;
    EXPECT_TRUE(decodeSongFile(bytes.data(), bytes.size(), song, error)) << error;
    return song;
}

std::vector<uint64_t> bufferHashes(const std::vector<uint32_t>& frames)
{
    std::vector<uint64_t> hashes;
    // The last chunk may be short and is hashed at its own length: were a buffer 5000 frames,
    // 12000 frames would give hashes over 5000, 5000 and 2000.
    for (size_t at = 0; at < frames.size(); at += kBufferFrames) {
        const size_t n = frames.size() - at < kBufferFrames ? frames.size() - at : kBufferFrames;
        hashes.push_back(fnv1a(frames.data() + at, n));
    }
    return hashes;
}

// Blank lines and lines starting with # are skipped. The index on a line is read only to get past
// it, so a hash's place in the file decides which buffer it stands for. A file that can't be
// opened gives an empty list.
std::vector<uint64_t> readGolden()
{
    std::vector<uint64_t> hashes;
    std::ifstream in(kGoldenFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned long index;
        std::string hex;
        fields >> index >> hex;
        hashes.push_back(std::strtoull(hex.c_str(), nullptr, 16));
    }
    return hashes;
}

TEST(GoldenRender, FixtureSongMatchesItsCommittedHashes)
{
    const SongData fixture = loadFixture();
    const Song song = fixture.view();
    const std::vector<uint32_t> frames = renderFrames(&song, UINT64_MAX);
    const std::vector<uint64_t> hashes = bufferHashes(frames);
    const std::vector<uint64_t> golden = readGolden();
    // Stops here, since with no golden hashes the loop below would compare nothing.
    ASSERT_FALSE(golden.empty()) << "no hashes in " << kGoldenFile;
    // A wrong count doesn't end the test, so the loop can still name the first buffer that differs
    // within the shared length.
    EXPECT_EQ(hashes.size(), golden.size()) << "buffers rendered";
    for (size_t i = 0; i < hashes.size() && i < golden.size(); ++i) {
        if (hashes[i] != golden[i]) {
            ADD_FAILURE() << "first differing buffer: " << i << " (frames " << i * kBufferFrames << " to "
                          << (i + 1) * kBufferFrames - 1 << "); after a deliberate change to the sound, "
                          << "make golden rewrites " << kGoldenFile;
            break;
        }
    }
}

TEST(GoldenRender, RenderResetRenderGivesTheSameBytes)
{
    const SongData fixture = loadFixture();
    const Song song = fixture.view();
    // The built-in song's opening is enough here: the whole of it is long.
    const uint64_t builtinFrames = 100000;
    const std::vector<uint32_t> first = renderFrames(&song, UINT64_MAX);
    const std::vector<uint32_t> builtin = renderFrames(nullptr, builtinFrames);
    // The built-in song has played in between, so any state it left behind that starting a song
    // doesn't reset would show up here.
    const std::vector<uint32_t> again = renderFrames(&song, UINT64_MAX);
    // Compared inside EXPECT_TRUE so that a failure doesn't print the vectors' contents.
    EXPECT_TRUE(first == again);
    EXPECT_TRUE(builtin == renderFrames(nullptr, builtinFrames));

    // The built-in song, exported and loaded back, plays the same bytes.
    const std::vector<uint8_t> exported = encodeSongFile(builtinSong());
    SongData loaded;
    std::string error;
    ASSERT_TRUE(decodeSongFile(exported.data(), exported.size(), loaded, error)) << error;
    const Song reloaded = loaded.view();
    EXPECT_TRUE(builtin == renderFrames(&reloaded, builtinFrames));
}

TEST(GoldenRender, BufferSizeDoesNotChangeTheSound)
{
    const SongData fixture = loadFixture();
    const Song song = fixture.view();
    const uint64_t frames = 30000;
    // 20000 bytes are 5000 frames, so the reference is six full buffers.
    const std::vector<uint32_t> whole = renderFrames(&song, frames, 20000);
    EXPECT_EQ(whole.size(), frames);
    // One frame; two frames with two bytes left over; 777 frames, which doesn't divide 30000 (38
    // buffers leave 474 frames); and 6000 frames, more than the reference's buffer.
    for (uint32_t bytes : {4u, 10u, 4u * 777u, 4u * 6000u}) {
        EXPECT_TRUE(renderFrames(&song, frames, bytes) == whole) << bytes << "-byte buffers";
    }
}

}  // namespace
