// A song saved again: where the new one first plays differently, and the old
// song's tracks carried over to the new one at a point before that, which
// then plays on exactly as the new song played from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sequencer/Engine.h"
#include "sequencer/NoteTrack.h"
#include "sequencer/Sequencer.h"
#include "sequencer/SongChange.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "tests/sequencer/TestSongs.h"
#include "voices/FloatMode.h"

namespace {

constexpr uint32_t kBufferFrames = 5000;

SongData fixtureSong()
{
    SongData song;
    std::string error;
    EXPECT_TRUE(readSongFile(QVX_FIXTURE_DIR "/feature-tour.qvxs", song, error)) << error;
    return song;
}

// The fixture with one note a semitone higher: the first note-on of the
// pattern that lies last in the pool, which plays late in the song.
SongData withOneNoteMoved(const SongData& song)
{
    SongData moved = song;
    std::set<uint16_t> entries;
    for (uint16_t e : song.orderLists) {
        if (e != 0) entries.insert(e);
    }
    const uint8_t* cursor = moved.patternPool.data() + *entries.rbegin() + kPatternHeaderBytes;
    for (;;) {
        const uint32_t wait = readWait(cursor);
        EXPECT_NE(wait, kEndOfPatternWait) << "the last pattern plays no note";
        if (wait == kEndOfPatternWait) break;
        const uint8_t code = *cursor++;
        if (code == kEventNoteOn) {
            ++*const_cast<uint8_t*>(cursor);
            break;
        }
        cursor += code == kEventSetParameter ? 2 : code == kEventProgramChange ? 1 : 0;
    }
    return moved;
}

TEST(SongChange, TheFirstDifferenceIsWhereTheNewSongFirstSoundsDifferent)
{
    const SongData a = fixtureSong();
    const SongData b = withOneNoteMoved(a);
    const Song va = a.view();
    const Song vb = b.view();
    EXPECT_EQ(firstDifferentSample(va, va), kNoDifference);
    const uint64_t first = firstDifferentSample(va, vb);
    ASSERT_GT(first, 4 * kBufferFrames);
    ASSERT_LT(first, songFrames(va, kBufferFrames));
    EXPECT_EQ(firstDifferentSample(vb, va), first);

    const std::vector<uint32_t> ra = renderFrames(&va, ~uint64_t(0));
    const std::vector<uint32_t> rb = renderFrames(&vb, ~uint64_t(0));
    ASSERT_EQ(ra.size(), rb.size());
    const auto firstUnlike = std::mismatch(ra.begin(), ra.end(), rb.begin()).first - ra.begin();
    EXPECT_GE(static_cast<uint64_t>(firstUnlike), first);
    EXPECT_LT(static_cast<uint64_t>(firstUnlike), ra.size()) << "the moved note is never heard";

    // Programs and curves shape the sound from the start.
    SongData program = a;
    program.programs[3][5] ^= 1;
    EXPECT_EQ(firstDifferentSample(va, program.view()), 0u);
    SongData curve = a;
    curve.curveSegments.back() ^= 1;
    EXPECT_EQ(firstDifferentSample(va, curve.view()), 0u);
}

TEST(SongChange, TracksCarriedOverBeforeTheFirstDifferencePlayOnAsTheNewSong)
{
    SongData a = fixtureSong();
    const SongData b = withOneNoteMoved(a);
    const Song va = a.view();
    const Song vb = b.view();
    const uint64_t first = firstDifferentSample(va, vb);
    const std::vector<uint32_t> rb = renderFrames(&vb, ~uint64_t(0));

    // The old song to the last buffer boundary before the difference, then the new one.
    const uint64_t buffers = first / kBufferFrames;
    std::vector<uint32_t> played;
    std::vector<uint32_t> buffer(kBufferFrames);
    {
        FlushToZeroScope flushToZero;
        startSong(&va);
        for (uint64_t i = 0; i < buffers; ++i) {
            ASSERT_NE(renderBuffer(buffer.data(), kBufferFrames * 4), 0u);
            played.insert(played.end(), buffer.begin(), buffer.end());
        }
        ASSERT_TRUE(carryTracks(tracks, va, vb));
        notePatternPool = vb.patternPool;
        // Nothing may be read from the old song any more.
        std::fill(a.patternPool.begin(), a.patternPool.end(), uint8_t(0x7F));
        std::fill(a.orderLists.begin(), a.orderLists.end(), uint16_t(0x7F7F));
        std::fill(a.curveOrderLists.begin(), a.curveOrderLists.end(), uint16_t(0x7F7F));
        selectSong(&vb);
        while (renderBuffer(buffer.data(), kBufferFrames * 4) != 0) {
            played.insert(played.end(), buffer.begin(), buffer.end());
        }
        selectSong(nullptr);
    }
    ASSERT_EQ(played.size(), rb.size());
    const auto unlike = std::mismatch(played.begin(), played.end(), rb.begin()).first - played.begin();
    EXPECT_EQ(static_cast<size_t>(unlike), played.size()) << "differs from frame " << unlike;
}

}  // namespace
