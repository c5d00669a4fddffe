// The sequencer clock and the note tracks: which tracks wake at which sample
// and in which order, what a wake reads from a pattern and delivers to its
// lane, and how a song ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "state/ProgramState.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/SongFile.h"
#include "tests/sequencer/TestSongs.h"
#include "voices/Channel.h"
#include "voices/FloatMode.h"
#include "voices/InstrumentProgram.h"

namespace {

class SequencerTest : public ::testing::Test {
protected:
    ~SequencerTest() override { selectSong(nullptr); }

    void start(const Song& song)
    {
        startSong(&song);
        rendered_ = 0;
    }

    // Renders one frame per call; gives false once the song has ended.
    bool renderOne()
    {
        uint32_t frame;
        const bool playing = renderBuffer(&frame, 4) != 0;
        if (playing) ++rendered_;
        return playing;
    }

    // Renders frame by frame and gives the sample of the frame before which
    // `reached` first holds (the frame whose tick made it so), or -1.
    template <typename Predicate>
    long frameWhen(Predicate reached, long limit)
    {
        while (rendered_ < limit && renderOne()) {
            if (reached()) return rendered_ - 1;
        }
        return -1;
    }

    FlushToZeroScope flushToZero_;
    long rendered_ = 0;
};

// ---------------------------------------------------------------------------
// The clock, with handlers that record their wakes and follow a plan.

struct Wake {
    long frame;
    int track;
    bool operator==(const Wake& o) const { return frame == o.frame && track == o.track; }
};

std::vector<Wake> wakes;
std::vector<uint32_t> plans[kTrackCount];  // countdowns to set, in turn; then the track ends
long currentFrame;

void recordingHandler(Track& t)
{
    const int index = static_cast<int>(&t - tracks);
    wakes.push_back({currentFrame, index});
    std::vector<uint32_t>& plan = plans[index];
    if (plan.empty()) {
        t.ended = kTrue;
        return;
    }
    t.countdown = plan.front();
    plan.erase(plan.begin());
}

TEST_F(SequencerTest, TicksWakeDueTracksInTrackOrderAtExactSamples)
{
    TestSong song;
    start(song.song());
    for (int i = 0; i < kTrackCount; ++i) {
        tracks[i].handler = recordingHandler;
        plans[i] = {10};
    }
    plans[0] = {};         // ends in the first tick, like an empty order list
    plans[5] = {3, 2};     // a note track and a curve track due together at 3
    plans[21] = {3, 625};  // the last to end, at 628
    wakes.clear();

    std::vector<Wake> expected;
    for (int i = 0; i < kTrackCount; ++i) expected.push_back({0, i});
    expected.push_back({3, 5});
    expected.push_back({3, 21});
    expected.push_back({5, 5});
    for (int i = 1; i < kTrackCount; ++i)
        if (i != 5 && i != 21) expected.push_back({10, i});
    expected.push_back({628, 21});

    std::vector<uint32_t> spans;
    for (currentFrame = 0; currentFrame < 5000; ++currentFrame) {
        const size_t before = wakes.size();
        ASSERT_TRUE(renderOne()) << "frame " << currentFrame;
        if (wakes.size() != before) spans.push_back(programState.eventSpan);
        if (programState.songEnded != 0) break;
    }
    EXPECT_EQ(currentFrame, 628);
    EXPECT_EQ(wakes, expected);
    // The span of a tick is the smallest countdown left after it.
    EXPECT_EQ(spans, (std::vector<uint32_t>{3, 2, 5, 618, 0x7FFFFFFF}));
    EXPECT_EQ(programState.songEnded, kTrue);
    // The ending tick leaves no further event; the frame after it counts down.
    EXPECT_EQ(programState.samplesToEvent, 0x7FFFFFFFu - 1);

    uint32_t buffer[3] = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};
    EXPECT_EQ(renderBuffer(buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], 0xA5A5A5A5u);
    EXPECT_EQ(programState.samplesToEvent, 0x7FFFFFFFu - 1);
}

TEST_F(SequencerTest, ARenderFillsWholeFramesOnly)
{
    TestSong song;
    start(song.song());
    uint32_t buffer[4] = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};
    // 10 bytes: two frames, the two bytes left over are not written.
    EXPECT_EQ(renderBuffer(buffer, 10), kTrue);
    EXPECT_NE(buffer[1], 0xA5A5A5A5u);
    EXPECT_EQ(buffer[2], 0xA5A5A5A5u);
}

// ---------------------------------------------------------------------------
// Note tracks.

TEST_F(SequencerTest, WaitsAreReadInBothForms)
{
    struct Case {
        std::vector<uint8_t> wait;
        uint32_t ticks;
    };
    const Case cases[] = {
        {{0x05}, 5}, {{0x7F}, 127}, {{0x80, 0x05}, 5}, {{0x84, 0x00}, 1024}, {{0xFF, 0xFE}, 32766}, {{0x80, 0x00}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wait " << c.ticks);
        TestSong song;
        const uint16_t p = song.addPattern({0x7F, 0, 0x40, 0}, {});
        song.pool.insert(song.pool.begin() + p + 4, c.wait.begin(), c.wait.end());
        song.pool.insert(song.pool.begin() + p + 4 + static_cast<long>(c.wait.size()), 0x01);
        song.noteLists[0] = {p};
        start(song.song());
        renderOne();
        if (c.ticks == 0) {
            // A wait of 0 before the end marker: the track ends in the same wake.
            EXPECT_EQ(tracks[0].ended, kTrue);
        } else {
            EXPECT_EQ(tracks[0].ended, 0u);
            EXPECT_EQ(tracks[0].countdown, c.ticks * 1250);
        }
    }
}

TEST_F(SequencerTest, EventsReachTheirLaneAtTheirSample)
{
    TestSong song;
    // Track 5 plays channel 1, lane 1. Transpose 48, velocity base 64.
    const uint16_t first =
        song.addPattern({48, 3, 64, 0}, {
                                            0x00, 0x03, 0x02,        // program 2
                                            0x02, 0x07,              // an unknown code: no argument bytes; 2 ticks
                                            0x00, 0x00, 0x00,        // tick 2: note 48, velocity 64
                                            0x00, 0x02, 0x06, 0xF4,  // pitch offset -12
                                            0x00, 0x02, 0xF4, 0x05,  // index 244: no parameter
                                            0x01, 0xFF,              // an unknown code again; 1 tick
                                            0x00, 0x03, 0x0C,        // tick 3: program 12, which is program 0
                                        });
    // Velocity bytes: note 30 + 5, velocity 10 + 32.
    const uint16_t second = song.addPattern({30, 0, 10, 1}, {0x04, 0x00, 0x05, 0x20});
    song.noteLists[5] = {first, second};
    start(song.song());
    ChannelState& ch = channels[1];

    renderOne();
    EXPECT_EQ(ch.program[1], &decodedPrograms[2]);
    EXPECT_EQ(ch.program[0], nullptr);
    EXPECT_EQ(frameWhen([&] { return ch.note.lane(1) != 0.0f; }, 10000), 2500);
    EXPECT_EQ(ch.note.lane(1), 48.0f - 69.0f);
    EXPECT_EQ(ch.velocity.lane(1), 64 * 0.007874016f);
    EXPECT_EQ(ch.liveParameters[kLivePitchOffset].lane(1), -12.0f);

    EXPECT_EQ(frameWhen([&] { return ch.program[1] == &decodedPrograms[0]; }, 10000), 3750);
    // The program change reloads the live parameters; the next pattern's
    // first record follows in the same sample.
    EXPECT_EQ(ch.liveParameters[kLivePitchOffset].lane(1), decodedPrograms[0].parameters[kParamPitchOffset]);
    EXPECT_EQ(ch.note.lane(1), 35.0f - 69.0f);
    EXPECT_EQ(ch.velocity.lane(1), 42 * 0.007874016f);
    EXPECT_EQ(tracks[5].countdown, 4u * 1250);
    for (int lane : {0, 2, 3}) EXPECT_EQ(ch.note.lane(lane), 0.0f);
}

TEST_F(SequencerTest, PatternsOfNoTimeAreCrossedInOneWake)
{
    TestSong song;
    const uint16_t program = song.addPattern({0x7F, 0, 0x40, 0}, {0x00, 0x03, 0x05});
    const uint16_t empty = song.addPattern({0, 0, 0, 0}, {});
    const uint16_t note = song.addPattern({60, 0, 64, 0}, {0x03, 0x00, 0x09});
    song.noteLists[19] = {program, empty, program, note};
    start(song.song());
    renderOne();
    EXPECT_EQ(channels[4].program[3], &decodedPrograms[5]);
    EXPECT_EQ(channels[4].note.lane(3), 0.0f);  // note 69
    EXPECT_EQ(channels[4].velocity.lane(3), 64 * 0.007874016f);
    EXPECT_EQ(tracks[19].countdown, 3u * 1250);
    EXPECT_EQ(tracks[19].ended, 0u);
}

TEST_F(SequencerTest, AnEventOnABufferEdgeWaitsForTheNextBuffer)
{
    TestSong song;
    const uint16_t p = song.addPattern({60, 0, 64, 0}, {0x00, 0x03, 0x02, 0x04, 0x01, 0x00, 0x00, 0x0B});
    song.noteLists[0] = {p};
    start(song.song());
    static uint32_t buffer[5000];
    ASSERT_EQ(renderBuffer(buffer, sizeof buffer), kTrue);
    EXPECT_EQ(channels[0].note.lane(0), 0.0f);
    EXPECT_EQ(programState.samplesToEvent, 0u);
    ASSERT_EQ(renderBuffer(buffer, 4), kTrue);
    EXPECT_EQ(channels[0].note.lane(0), 2.0f);  // note 71
}

TEST_F(SequencerTest, ASongEndingMidBufferFinishesThatBuffer)
{
    TestSong song;
    // A note started and never released, and the track ends 3 ticks later.
    const uint16_t p = song.addPattern({60, 0, 64, 0}, {0x00, 0x03, 0x02, 0x03, 0x00, 0x00});
    song.noteLists[0] = {p};
    song.curveLists[0] = {0x8002};
    start(song.song());

    static uint32_t buffer[5000];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5A5A5A5u);
    ASSERT_EQ(renderBuffer(buffer, sizeof buffer), kTrue);
    EXPECT_EQ(programState.songEnded, kTrue);
    EXPECT_EQ(tracks[0].ended, kTrue);
    EXPECT_EQ(programState.samplesToEvent, 0x7FFFFFFFu - (5000 - 3750));
    // The rest of the buffer is rendered, the note still sounding.
    EXPECT_NE(buffer[4999], 0xA5A5A5A5u);
    EXPECT_GT(channels[0].envelopes[0].level.lane(0), 0.0f);

    std::fill(std::begin(buffer), std::end(buffer), 0xA5A5A5A5u);
    EXPECT_EQ(renderBuffer(buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], 0xA5A5A5A5u);
    EXPECT_EQ(buffer[4999], 0xA5A5A5A5u);
}

TEST_F(SequencerTest, WhileACurveTrackPlaysNoTickIsMoreThanARowApart)
{
    const std::vector<uint8_t> bytes = fixtureBytes("feature-tour.qvxs");
    SongData fixture;
    std::string error;
    ASSERT_TRUE(decodeSongFile(bytes.data(), bytes.size(), fixture, error)) << error;
    const Song song = fixture.view();
    start(song);
    // eventSpan is the time from one tick to the next.
    uint32_t longest = 0;
    while (renderOne()) {
        if (tracks[20].ended == 0 || tracks[21].ended == 0 || tracks[22].ended == 0) {
            ASSERT_LE(programState.eventSpan, 625u) << "frame " << rendered_ - 1;
            longest = std::max(longest, programState.eventSpan);
        }
    }
    // The tick before frame 197500 ends the song; in one-frame buffers that
    // frame is the last.
    EXPECT_EQ(rendered_, 197501);
    EXPECT_EQ(longest, 625u);
}

}  // namespace
