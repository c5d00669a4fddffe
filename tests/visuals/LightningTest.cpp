// Lightning bolts: vertex count, end points, noise use and the depth-first split order.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/visuals/RecordingGl.h"
#include "tests/visuals/TestSupport.h"
#include "visuals/Lightning.h"

namespace {

// Draws single bolts with drawBolt and checks the recorded strip against midpoints worked out here
// from the same noise values. The fixture sets the global noise state to a known value, and
// noiseValuesAfter foretells the sequence from it, so it has to be called before the bolt is
// drawn. Comparisons are exact, which makes both the order of the splits and the order of the
// additions part of what is checked.
constexpr uint32_t kViolet = 0xC080FF;

class LightningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlRecorder();
        programState.noiseState = 0x1234567;
    }
};

TEST_F(LightningTest, ZeroFlagDrawsNothingAndTakesNoNoise)
{
    drawBolt(Point3{1, 2, 3}, Point3{4, 5, 6}, 0u);
    EXPECT_TRUE(glRecorder.calls.empty());
    // An unchanged state matters because a skipped bolt that still took noise would shift all the
    // noise that follows.
    EXPECT_EQ(programState.noiseState, 0x1234567u);
}

TEST_F(LightningTest, BoltIsOneVioletStripOf33VerticesEndingExactlyAtBothPoints)
{
    // In the zero-length case the displacement is noise * 0, so a midpoint is (0.1 + 0.1) * 0.5,
    // which gives back 0.1 exactly. It still takes its 93 values.
    const struct {
        Point3 from, to;
    } cases[] = {
        {{-3.5f, 2.0f, 1.0f}, {7.25f, -1.0f, 0.5f}},
        {{0.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}},
        {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}},  // zero length: all vertices coincide
    };
    for (const auto& c : cases) {
        resetGlRecorder();
        const uint32_t before = programState.noiseState;
        drawBolt(c.from, c.to, 1u);
        EXPECT_EQ(noiseStepsBetween(before, programState.noiseState), 93);

        const std::vector<RecordedStrip> strips = recordedPrimitives(0x0003 /* GL_LINE_STRIP */);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(strips[0].colour, kViolet);
        const std::vector<GlCall>& v = strips[0].vertices;
        ASSERT_EQ(v.size(), 33u);
        EXPECT_EQ(v.front().f[0], c.from.x);
        EXPECT_EQ(v.front().f[1], c.from.y);
        EXPECT_EQ(v.front().f[2], c.from.z);
        EXPECT_EQ(v.back().f[0], c.to.x);
        EXPECT_EQ(v.back().f[1], c.to.y);
        EXPECT_EQ(v.back().f[2], c.to.z);
        if (c.from.x == c.to.x && c.from.y == c.to.y && c.from.z == c.to.z) {
            for (const GlCall& p : v) {
                EXPECT_EQ(p.f[0], c.from.x);
                EXPECT_EQ(p.f[1], c.from.y);
                EXPECT_EQ(p.f[2], c.from.z);
            }
        }
    }
}

// Midpoint of a and b displaced by the three noise values starting at `first`.
Point3 displaced(const Point3& a, const Point3& b, const std::vector<float>& noise, int first)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Same order of additions as the expected bolt arithmetic, noise term first, then b, then a;
    // regrouping them may change the last bit.
    return Point3{(noise[first] * len + b.x + a.x) * 0.5f, (noise[first + 1] * len + b.y + a.y) * 0.5f,
                  (noise[first + 2] * len + b.z + a.z) * 0.5f};
}

void expectVertex(const GlCall& v, const Point3& p)
{
    EXPECT_EQ(v.f[0], p.x);
    EXPECT_EQ(v.f[1], p.y);
    EXPECT_EQ(v.f[2], p.z);
}

// A split takes its own three values before either half; the whole first half (15
// midpoints) is done before the second half's first midpoint.
TEST_F(LightningTest, MidpointsTakeNoiseDepthFirst)
{
    // The length is sqrt(100 + 9 + 9) = 10.86, so the middle is (1, -0.5, 1.5) plus 5.43 times the
    // noise on each axis.
    const Point3 a{-4.0f, 1.0f, 0.0f};
    const Point3 b{6.0f, -2.0f, 3.0f};
    const std::vector<float> noise = noiseValuesAfter(programState.noiseState, 93);
    drawBolt(a, b, 1u);
    const std::vector<RecordedStrip> strips = recordedPrimitives(0x0003);
    ASSERT_EQ(strips.size(), 1u);
    const std::vector<GlCall>& v = strips[0].vertices;
    ASSERT_EQ(v.size(), 33u);

    const Point3 middle = displaced(a, b, noise, 0);
    const Point3 firstQuarter = displaced(a, middle, noise, 3);
    const Point3 firstEighth = displaced(a, firstQuarter, noise, 6);
    // The middle and the 15 midpoints of the first half come before it, 16 splits of three values,
    // so it starts at 48. Splitting level by level would start it at 6 instead.
    const Point3 thirdQuarter = displaced(middle, b, noise, 3 * 16);
    // The 32 segments halve at 16, then at 8 and 24, then at 4.
    expectVertex(v[16], middle);
    expectVertex(v[8], firstQuarter);
    expectVertex(v[4], firstEighth);
    expectVertex(v[24], thirdQuarter);
}

}  // namespace
