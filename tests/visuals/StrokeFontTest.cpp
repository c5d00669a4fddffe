// Stroke walkers, glyph pen rules and texts of the stroke font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/visuals/RecordingGl.h"
#include "tests/visuals/TestSupport.h"
#include "visuals/StrokeFont.h"

namespace {

// Strokes, glyph masks and texts are walked with collectSample as the callback, and the tests
// compare the samples it stores, and the pen in programState, with positions worked out by hand.
// SetUp empties the shared sample list and the GL recorder and puts the pen at (10, -3), so
// expected coordinates are table offsets added to that point. The list only grows, so tests that
// look at one stroke at a time clear it in between. Drawing a glyph moves penX, while the stroke
// walkers must leave it alone. The last test passes stampSphere instead and reads the recorded GL
// calls.
class StrokeFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        collectedSamples().clear();
        resetGlRecorder();
        // With both coordinates non-zero and different, a walker that ignored the pen or swapped
        // its axes would miss the expected positions.
        programState.penX = 10.0f;
        programState.penY = -3.0f;
    }
};

TEST_F(StrokeFontTest, EveryArcHasEightSamplesFromRightEndToLeftEndOnItsCentreLine)
{
    for (int i = 0; i < kArcCount; ++i) {
        SCOPED_TRACE(i);
        collectedSamples().clear();
        const ArcStroke& a = arcTable[i];
        strokeArc(a, collectSample);
        const std::vector<Sample>& s = collectedSamples();
        // This has to stop the test on failure, because front(), back() and s[4] are read below.
        ASSERT_EQ(s.size(), 8u);
        const float cx = 10.0f + a.centreX;
        const float cy = -3.0f + a.centreY;
        EXPECT_EQ(s.front().current.x, cx + 2.0f);
        EXPECT_EQ(s.front().current.y, cy);
        EXPECT_NEAR(s.back().current.x, cx - 2.0f, 1e-5);
        EXPECT_NEAR(s.back().current.y, cy, 1e-5);
        const bool upper = a.direction > 0;
        for (size_t k = 0; k < s.size(); ++k) {
            // Flag 0 marks the sample that begins a stroke. Its previous point is not compared, as
            // nothing comes before it.
            EXPECT_EQ(s[k].flag != 0, k != 0);
            EXPECT_EQ(s[k].current.z, 0.0f);
            if (k > 0) {
                EXPECT_EQ(s[k].previous.x, s[k - 1].current.x);
                EXPECT_EQ(s[k].previous.y, s[k - 1].current.y);
                EXPECT_LT(s[k].current.x, s[k - 1].current.x);  // walked right to left
            }
            // Both ends lie on the centre line, where rounding could put the last one on either
            // side, so only the inner samples are tested for above or below.
            if (k > 0 && k < s.size() - 1) {
                EXPECT_EQ(s[k].current.y > cy, upper);
            }
        }
        // Upper halves are exactly as tall as wide; lower ones 128/127 as deep.
        const float extreme = std::sin(3.14159265f * 4.0f / 7.0f) * 2.0f;
        // Eight samples cut the half turn into seven steps, so s[4] stands at 4/7 of it, just past
        // the extreme. That is 1.950 from the centre for an upper arc and 1.965 for a lower one, a
        // difference far beyond the 1e-5 allowed.
        const float depth = upper ? extreme : extreme * 128.0f / 127.0f;
        EXPECT_NEAR(std::fabs(s[4].current.y - cy), depth, 1e-5);
    }
}

TEST_F(StrokeFontTest, SegmentsWalkTheirMajorAxisOneUnitPerSampleToTheirEndPoint)
{
    for (int i = 0; i < kSegmentCount; ++i) {
        SCOPED_TRACE(i);
        collectedSamples().clear();
        const SegmentStroke& g = segmentTable[i];
        strokeSegment(g, collectSample);
        const std::vector<Sample>& s = collectedSamples();
        const int dx = g.x1 - g.x0;
        const int dy = g.y1 - g.y0;
        // Both ends are sampled, hence the one added: a segment with dx = -4 and dy = 4 has max(4,
        // 4) + 1 = 5 samples.
        const size_t expected = size_t(std::max(std::abs(dx), std::abs(dy))) + 1;
        ASSERT_EQ(s.size(), expected);
        EXPECT_EQ(s.front().current.x, 10.0f + g.x0);
        EXPECT_EQ(s.front().current.y, -3.0f + g.y0);
        EXPECT_EQ(s.back().current.x, 10.0f + g.x1);
        EXPECT_EQ(s.back().current.y, -3.0f + g.y1);
        EXPECT_EQ(s.front().flag, 0u);
        for (size_t k = 1; k < s.size(); ++k) {
            EXPECT_NE(s[k].flag, 0u);
            EXPECT_EQ(s[k].previous.x, s[k - 1].current.x);
            EXPECT_EQ(s[k].previous.y, s[k - 1].current.y);
            // On a tie the strict comparison picks y. Segment 10 needs that, since its x falls by
            // 1 per sample while its y rises by 1. The step is signed, so each table entry must
            // run towards the larger coordinate on its major axis.
            const float major = std::abs(dx) > std::abs(dy) ? s[k].current.x - s[k - 1].current.x
                                                            : s[k].current.y - s[k - 1].current.y;
            EXPECT_EQ(major, 1.0f);
        }
    }
}

TEST_F(StrokeFontTest, DiagonalsStepOneUnitSidewaysPerSampleUp)
{
    const struct {
        int segment;
        float xStep;
    } cases[] = {{10, -1.0f}, {11, 1.0f}};
    for (const auto& c : cases) {
        collectedSamples().clear();
        strokeSegment(segmentTable[c.segment], collectSample);
        const std::vector<Sample>& s = collectedSamples();
        ASSERT_EQ(s.size(), 5u);
        for (size_t k = 1; k < s.size(); ++k) {
            EXPECT_EQ(s[k].current.x - s[k - 1].current.x, c.xStep);
            EXPECT_EQ(s[k].current.y - s[k - 1].current.y, 1.0f);
        }
    }
}

// Stroke masks by bit: arcs 0-5, segments 0-15 at bit 6 on, chevron bit 22, tuck bit 23.
constexpr uint32_t kArc1 = 1u << 1;
// The bit is 6 plus the segment number: 6 + 2 = 8 here, then 6 + 13 = 19 and 6 + 15 = 21.
constexpr uint32_t kLeftMiddle = 1u << 8;  // segment 2
constexpr uint32_t kMiddleBar = 1u << 19;  // segment 13
constexpr uint32_t kShortBar = 1u << 21;   // segment 15
constexpr uint32_t kChevron = 1u << 22;    // segments 16 and 17
constexpr uint32_t kTuck = 1u << 23;

TEST_F(StrokeFontTest, GlyphPenRulesForEveryKindOfGlyph)
{
    const struct {
        const char* name;
        uint32_t mask;
        float strokesAt;  // pen while the strokes are walked, relative to the start
        // Each total is a gap before the strokes plus a width after them. The gap is 2, or 3 with
        // the short bar, or 0 with the tuck bit; a wide stroke or chevron then adds 4, and a short
        // bar without either adds 1. Short bar and middle bar together give 3 + 4 = 7.
        float advance;
        // Sums over the strokes drawn: the short bar has 3 samples and the middle bar 5, so the
        // two give 8; the chevron is two halves of 3.
        size_t samples;
    } cases[] = {
        {"blank", 0, 2, 2, 0},
        {"left column only", kLeftMiddle, 2, 2, 5},
        {"wide stroke", kArc1, 2, 6, 8},
        {"short bar alone", kShortBar, 3, 4, 3},
        {"short bar and a wide stroke", kShortBar | kMiddleBar, 3, 7, 8},
        {"short bar and the left column", kShortBar | kLeftMiddle, 3, 4, 8},
        {"chevron", kChevron, 2, 6, 6},
        {"tucked wide stroke", kTuck | kMiddleBar, 0, 4, 5},
        {"tucked left column", kTuck | kLeftMiddle, 0, 0, 5},
        {"tucked chevron", kTuck | kChevron, 0, 4, 6},
        {"tuck bit alone", kTuck, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collectedSamples().clear();
        // The row before has moved the pen along x. Its y is not put back, because no glyph may
        // change it.
        programState.penX = 10.0f;
        // The first sample of the first stroke shows where the pen stood.
        drawGlyphMask(c.mask, collectSample);
        EXPECT_EQ(programState.penX, 10.0f + c.advance);
        EXPECT_EQ(programState.penY, -3.0f);
        ASSERT_EQ(collectedSamples().size(), c.samples);
    }

    // Where the strokes were walked: the middle bar starts 2 left of the pen.
    const struct {
        uint32_t mask;
        // Start plus gap minus 2: 10 + 2 - 2 = 10, 10 + 3 - 2 = 11 and 10 + 0 - 2 = 8.
        float firstX;
    } placed[] = {{kMiddleBar, 10.0f}, {kShortBar | kMiddleBar, 11.0f}, {kTuck | kMiddleBar, 8.0f}};
    for (const auto& p : placed) {
        collectedSamples().clear();
        programState.penX = 10.0f;
        drawGlyphMask(p.mask, collectSample);
        EXPECT_EQ(collectedSamples().front().current.x, p.firstX);
    }
}

TEST_F(StrokeFontTest, ChevronBitDrawsUpperThenLowerHalfAndTuckBitNeverDrawsTheLowerAlone)
{
    drawGlyphMask(kChevron, collectSample);
    const std::vector<Sample>& s = collectedSamples();
    ASSERT_EQ(s.size(), 6u);
    // Segment 16 from the centre up to the upper right, then 17 from the lower right.
    EXPECT_EQ(s[0].current.x, 12.0f);
    EXPECT_EQ(s[0].current.y, -3.0f);
    EXPECT_EQ(s[2].current.x, 14.0f);
    EXPECT_EQ(s[2].current.y, -1.0f);
    // A zero flag in mid-list shows that the lower half begins a new stroke and is not joined to
    // the end of the upper one at (14, -1).
    EXPECT_EQ(s[3].flag, 0u);
    EXPECT_EQ(s[3].current.x, 14.0f);
    EXPECT_EQ(s[3].current.y, -5.0f);
    EXPECT_EQ(s[5].current.x, 12.0f);
    EXPECT_EQ(s[5].current.y, -3.0f);

    collectedSamples().clear();
    // The tuck bit, 23, is also 6 + 17, where segment 17 would fall if the numbering simply ran
    // on. A walk over the bits that went too far would add its 3 samples and give 11.
    drawGlyphMask(kTuck | kArc1, collectSample);
    EXPECT_EQ(collectedSamples().size(), 8u);  // the arc only, no lower chevron half
}

TEST_F(StrokeFontTest, TextsStopAtTheTerminatorAndBlanksMoveThePenByTwo)
{
    // The zeros behind the terminator are blanks: reading on would move the pen by 2 for each, so
    // an unmoved pen shows that the walk stopped.
    const uint8_t empty[] = {kTextEnd, 0, 0};
    drawText(empty, collectSample);
    EXPECT_TRUE(collectedSamples().empty());
    EXPECT_EQ(programState.penX, 10.0f);

    const uint8_t blanks[] = {0, 0, 0, 0, kTextEnd};
    // The pen still stands at 10, and four blanks of 2 take it to 18.
    drawText(blanks, collectSample);
    EXPECT_TRUE(collectedSamples().empty());
    EXPECT_EQ(programState.penX, 18.0f);
}

TEST_F(StrokeFontTest, GlyphsUseOnlyDefinedBitsAndTextsOnlyExistingGlyphs)
{
    EXPECT_EQ(glyphMaskBits(0), 0u);
    for (int g = 0; g < kGlyphCount; ++g) {
        // Bit 23 is the highest with a meaning, so nothing may remain after shifting by 24.
        EXPECT_EQ(glyphMaskBits(g) >> 24, 0u);
    }
    for (const uint8_t* text : {titleText1, titleText2, groundText}) {
        int length = 0;
        for (; text[length] != kTextEnd; ++length) {
            EXPECT_LT(text[length], kGlyphCount);
        }
        EXPECT_GT(length, 0);
    }
    EXPECT_EQ(groundText[2], 0);
    EXPECT_EQ(groundText[5], kTextEnd);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(titleText1[i], 0);
    }
}

// Neighbouring glyphs keep a gap of two grid units, so letters never touch.
TEST_F(StrokeFontTest, LettersOfEveryTextKeepTwoUnitsApart)
{
    for (const uint8_t* text : {titleText1, titleText2, groundText}) {
        // The pen is set once per text and then left to run on, so that each glyph lands where it
        // would within the whole text.
        programState.penX = 0.0f;
        float previousRight = -1e9f;
        for (int i = 0; text[i] != kTextEnd; ++i) {
            collectedSamples().clear();
            drawGlyph(text[i], collectSample);
            // A blank has no extent. Skipping it keeps previousRight at the last glyph that drew
            // something.
            if (collectedSamples().empty()) {
                continue;
            }
            float left = 1e9f;
            float right = -1e9f;
            for (const Sample& s : collectedSamples()) {
                left = std::min(left, s.current.x);
                right = std::max(right, s.current.x);
            }
            // The first drawn glyph passes because previousRight starts at -1e9. The distance is
            // between sample points, with a little slack for rounding.
            EXPECT_GE(left - previousRight, 2.0f - 1e-4f) << "glyph " << int(text[i]);
            previousRight = right;
        }
    }
}

TEST_F(StrokeFontTest, StampSphereDrawsASphereOfRadiusAThirdAtEverySample)
{
    // The previous point lies far from the current one, so a sphere placed by the wrong argument
    // would show in the translation.
    const Point3 unused{99.0f, 99.0f, 99.0f};
    stampSphere(unused, Point3{1.5f, -2.0f, 0.0f}, 0u);
    ASSERT_EQ(glRecorder.calls.size(), 5u);
    EXPECT_EQ(glRecorder.calls[0].op, GlOp::PushMatrix);
    EXPECT_EQ(glRecorder.calls[1].op, GlOp::Translate);
    EXPECT_EQ(glRecorder.calls[1].f[0], 1.5f);
    EXPECT_EQ(glRecorder.calls[1].f[1], -2.0f);
    EXPECT_EQ(glRecorder.calls[2].op, GlOp::Scale);
    EXPECT_EQ(glRecorder.calls[2].f[0], 0.33333334f);
    EXPECT_EQ(glRecorder.calls[3].op, GlOp::CallList);
    EXPECT_EQ(glRecorder.calls[3].u, 1u);
    EXPECT_EQ(glRecorder.calls[4].op, GlOp::PopMatrix);

    // Shared stroke ends get a sphere from each stroke: one per sample, none merged.
    resetGlRecorder();
    collectedSamples().clear();
    drawText(titleText2, collectSample);
    const size_t samples = collectedSamples().size();
    // Collecting the samples moved the pen, so it goes back for the second pass to start from the
    // same place.
    programState.penX = 10.0f;
    drawText(titleText2, stampSphere);
    EXPECT_EQ(size_t(countCalls(GlOp::CallList, 1)), samples);
}

}  // namespace
