// The curve table built from segment streams, and the curve tracks that walk
// it: the rows an entry plays, the slopes and the gate of each tick.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bus/BusResonator.h"
#include "sequencer/CurveTable.h"
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "tests/sequencer/TestSongs.h"
#include "voices/FloatMode.h"

namespace {

class CurveTest : public ::testing::Test {
protected:
    ~CurveTest() override { selectSong(nullptr); }

    // Builds the table of a song whose lane 0 is `lane0` and the rest flat.
    void buildWithLane0(std::initializer_list<uint8_t> lane0)
    {
        song_.segments = TestSong::lane(lane0);
        const std::vector<uint8_t> flat = TestSong::lane({0});
        for (int l = 1; l < kCurveLanes; ++l) song_.segments.insert(song_.segments.end(), flat.begin(), flat.end());
        startSong(&song_.song());
    }

    // The sixteen-term series of 2^(x/12) that the sound uses, in double
    // precision: far above the base it is visibly short of the true power.
    static double ratio(double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k <= 16; ++k) {
            term *= x * (std::log(2.0) / 12.0) / k;
            sum += term;
        }
        return sum;
    }

    // The value a level gives in a lane.
    static double levelValue(int lane, int level)
    {
        const double base = kCurveBases[lane];
        return (ratio(level * static_cast<double>(kCurveSteps[lane]) + base) - ratio(base)) / 4000.0;
    }

    FlushToZeroScope flushToZero_;
    TestSong song_;
};

TEST_F(CurveTest, LaneZeroOpeningRows)
{
    // Level 0 at row 1 and over rows 2 .. 15, level 4 at row 16, a ramp to
    // level 5 over rows 17 .. 20, back to 0 over rows 21 .. 23.
    buildWithLane0({0x00, 0x0E, 0x00, 0x01, 0x04, 0x04, 0x05, 0x03, 0x00});
    for (int l = 0; l < kCurveLanes; ++l) {
        EXPECT_EQ(curveTable[0][l], 0.0f);
        EXPECT_NEAR(curveTable[1][l], 0.0f, 2e-7f);
    }
    for (int r = 2; r <= 15; ++r) EXPECT_NEAR(curveTable[r][0], 0.0f, 2e-7f) << "row " << r;
    EXPECT_NEAR(curveTable[16][0], 0.144274f, 1e-6f);
    for (int r = 17; r <= 20; ++r) EXPECT_GT(curveTable[r][0], curveTable[r - 1][0]) << "row " << r;
    EXPECT_NEAR(curveTable[20][0], 0.276113f, 1e-6f);
    for (int r = 21; r <= 23; ++r) EXPECT_LT(curveTable[r][0], curveTable[r - 1][0]) << "row " << r;
    EXPECT_NEAR(curveTable[23][0], 0.0f, 2e-7f);
}

TEST_F(CurveTest, LevelsOfLaneZero)
{
    buildWithLane0({0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7});
    const float expected[8] = {0.0f, 0.0116683f, 0.0330696f, 0.0723178f, 0.144274f, 0.276113f, 0.517384f, 0.958055f};
    for (int level = 0; level < 8; ++level)
        EXPECT_NEAR(curveTable[1 + level][0], expected[level], 2e-7f + expected[level] * 3e-6f) << "level " << level;
}

TEST_F(CurveTest, EachLaneReadsItsOwnPartWithItsOwnBaseAndStep)
{
    song_.segments.clear();
    for (int l = 0; l < kCurveLanes; ++l) {
        const uint8_t level = static_cast<uint8_t>(1 + l % 7);
        // Lanes of different lengths in bytes: lane l has l extra rows of level 0 first.
        const std::vector<uint8_t> part = l == 0 ? TestSong::lane({0, 1, level})
                                                 : TestSong::lane({0, static_cast<uint8_t>(l), 0, 1, level});
        song_.segments.insert(song_.segments.end(), part.begin(), part.end());
    }
    startSong(&song_.song());
    for (int l = 0; l < kCurveLanes; ++l) {
        const int row = l == 0 ? 2 : 2 + l;
        const double want = levelValue(l, 1 + l % 7);
        EXPECT_NEAR(curveTable[row][l], want, want * 1e-4) << "lane " << l;
        EXPECT_NEAR(curveTable[row - 1][l], 0.0, 2e-7) << "lane " << l;
    }
}

// Marks every row of the table so that a slope tells which row it came from.
void markRows()
{
    for (uint32_t r = 1; r < kCurveTableRows; ++r)
        for (int l = 0; l < kCurveLanes; ++l) curveTable[r][l] = static_cast<float>(r) + 0.001f * static_cast<float>(l);
}

void setGains(BusResonator& resonator, float gain)
{
    for (ResonatorGroup& g : resonator.groups) g.gain = Float4::splat(gain);
}

float slopeOf(const BusResonator& resonator, int mode)
{
    return resonator.groups[mode / 4].gainSlope.lane(mode % 4);
}

TEST_F(CurveTest, EntriesPlayTheirRowsAndRestOnRowZero)
{
    // Rows 1 .. 40 (a start row of 0 is not a terminator), a rest of 2 ticks,
    // rows 101 .. 103; then the terminator.
    song_.curveLists[0] = {0x0028, 0x0000, 0x8002, 0x0003, 0x0064};
    song_.curveLists[1] = {0x8005};
    song_.curveLists[2] = {0x0003, 0x0000};
    startSong(&song_.song());
    markRows();
    std::vector<uint32_t> expectedRows;
    for (uint32_t r = 1; r <= 40; ++r) expectedRows.push_back(r);
    expectedRows.insert(expectedRows.end(), {0, 0, 101, 102, 103});

    Track& t = tracks[20];
    BusResonator& resonator = busResonators[0];
    for (size_t tick = 0; tick < expectedRows.size(); ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        setGains(resonator, 0.25f);
        t.countdown = 0;
        curveTrackStep(t);
        ASSERT_EQ(t.ended, 0u);
        EXPECT_EQ(t.countdown, 625u);
        const float* row = curveTable[expectedRows[tick]];
        for (int mode = 0; mode < 16; ++mode) EXPECT_EQ(slopeOf(resonator, mode), (row[mode] - 0.25f) * 0.0016f);
    }
    const float lastSlope = slopeOf(resonator, 7);
    const float lastGate = resonatorDrive.gateStep.lane(0);
    t.countdown = 0;
    curveTrackStep(t);
    EXPECT_EQ(t.ended, kTrue);
    EXPECT_EQ(t.countdown, 0u);
    EXPECT_EQ(slopeOf(resonator, 7), lastSlope);
    EXPECT_EQ(resonatorDrive.gateStep.lane(0), lastGate);

    // The other two tracks begin on their own lists.
    curveTrackStep(tracks[21]);
    curveTrackStep(tracks[22]);
    EXPECT_EQ(tracks[21].rowStep, 0u);
    EXPECT_EQ(tracks[21].rowsLeft, 4u);
    EXPECT_EQ(tracks[22].rowStep, 1u);
    EXPECT_EQ(tracks[22].rowsLeft, 2u);
}

TEST_F(CurveTest, TheGateOpensFromTheThresholdOfLaneZero)
{
    struct Case {
        float level;
        float gateStep;
    };
    const Case cases[] = {
        {0.011f, 4e-05f}, {0.0109999f, -0.0011f}, {0.0f, -0.0011f}, {-1.5e-07f, -0.0011f}, {0.958055f, 4e-05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lane 0 at " << c.level);
        for (auto& list : song_.curveLists) list = {0x0001, 0x0000};
        startSong(&song_.song());
        curveTable[1][0] = c.level;
        for (int k = 0; k < 3; ++k) curveTrackStep(tracks[20 + k]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(resonatorDrive.gateStep.lane(k), c.gateStep) << "resonator " << k;
        EXPECT_EQ(resonatorDrive.gateStep.lane(3), 0.0f);
    }
}

}  // namespace
