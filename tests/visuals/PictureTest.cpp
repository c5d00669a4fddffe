// Frames drawn offscreen by Mesa and checked pixel by pixel: black blank frames, the
// lit head sphere where the projection puts it, grey bones, violet bolts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/ProgramState.h"
#include "state/SceneFlags.h"
#include "platform/offscreen/OffscreenGl.h"
#include "shell/Window.h"
#include "visuals/Frame.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class PictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char* error = nullptr;
        ASSERT_TRUE(openOffscreenGl(kWidth, kHeight, &error)) << error;
        setupFixedGlState();
        setProjection(static_cast<uint16_t>(kWidth), static_cast<uint16_t>(kHeight));
        programState.windowDC = offscreenDeviceContext();
    }
    static void TearDownTestSuite() { closeOffscreenGl(); }

    void draw(uint32_t flags, int32_t frame)
    {
        programState.noiseState = 1;
        programState.sceneFlags = flags;
        programState.sceneFrame = frame;
        const uint32_t swaps = offscreenSwapCount();
        renderFrame();
        EXPECT_EQ(offscreenSwapCount(), swaps + 1);
        rgb.resize(size_t(kWidth) * kHeight * 3);
        readOffscreenRgb(rgb.data());
    }

    int count(uint8_t r, uint8_t g, uint8_t b) const
    {
        int n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
        }
        return n;
    }

    std::vector<uint8_t> rgb;
};

// Window position of a point of the figure's frame at keyframe 0 (no spin): the
// scene turns it by -20 degrees about y, scales by 1/8 and moves it to (0, 1, -8).
void projectFigurePoint(float x, float y, float z, float& px, float& py)
{
    const double turn = -20.0 * 3.14159265358979 / 180.0;
    const double ex = (std::cos(turn) * x + std::sin(turn) * z) * 0.125;
    const double ey = y * 0.125 + 1.0;
    const double ez = (-std::sin(turn) * x + std::cos(turn) * z) * 0.125 - 8.0;
    // Near plane at 3 spans -1..1 by -0.75..0.75 at 4:3.
    const double nx = 3.0 * ex / -ez / 1.0;
    const double ny = 3.0 * ey / -ez / 0.75;
    px = float((nx + 1.0) * 0.5 * kWidth);
    py = float((ny + 1.0) * 0.5 * kHeight);
}

TEST_F(PictureTest, BlankFrameIsBlackEvenAfterADrawnOne)
{
    draw(kTitleScene, 60);
    EXPECT_LT(count(0, 0, 0), kWidth * kHeight);
    draw(kBlankScene, 0);
    EXPECT_EQ(count(0, 0, 0), kWidth * kHeight);
    draw(0x0300, 0);
    EXPECT_EQ(count(0, 0, 0), kWidth * kHeight);
}

TEST_F(PictureTest, HeadSphereCoversItsProjectionAndIsShadedByItsMaterial)
{
    draw(figureScene(0), 0);
    float cx, cy;
    projectFigurePoint(0, 0, 0, cx, cy);
    // Radius 1.5 figure units: 0.1875 at depth 8, 22.5 pixels at this size.
    const float radius = 0.1875f * 3.0f / 8.0f / 0.75f * (kHeight / 2.0f);
    int covered = 0;
    int inside = 0;
    for (int y = int(cy - radius); y <= int(cy + radius); ++y) {
        for (int x = int(cx - radius); x <= int(cx + radius); ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d > radius - 2.0f) continue;
            ++inside;
            const Rgb8 p = offscreenPixel(x, y);
            // Lit from the material's grey-blue, never the list's pure blue colour.
            covered += p.r > 0 && p.g > 0 && p.b >= p.r;
        }
    }
    EXPECT_EQ(covered, inside);
    const Rgb8 centre = offscreenPixel(int(cx), int(cy));
    EXPECT_GT(centre.r, 40);
    EXPECT_NEAR(centre.r, centre.g, 2);
    EXPECT_LE(std::abs(int(centre.b) - int(centre.r)), 40);
    // Just outside the sphere, level with its centre, the frame is black.
    EXPECT_EQ(offscreenPixel(int(cx - radius - 4), int(cy)).r, 0);
    EXPECT_EQ(offscreenPixel(int(cx + radius + 4), int(cy)).b, 0);
}

TEST_F(PictureTest, BonesAreDrawnGreyBetweenTheJoints)
{
    draw(figureScene(0), 0);
    EXPECT_GT(count(128, 128, 128), 200);
    // Midway down the spine, between the chest and pelvis spheres.
    float x, y;
    projectFigurePoint(0, -6.5f, 0, x, y);
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy) {
        for (int dx = -2; dx <= 2 && !found; ++dx) {
            const Rgb8 p = offscreenPixel(int(x) + dx, int(y) + dy);
            found = p.r == 128 && p.g == 128 && p.b == 128;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PictureTest, BoltsAreVioletWhereTheSceneDrawsThemAndAbsentElsewhere)
{
    const struct {
        const char* name;
        uint32_t flags;
        int32_t frame;
        bool bolts;
    } cases[] = {
        {"figure without bolt flags", figureScene(1), 9, false},
        {"figure, spin only", figureScene(0, kSceneSpin), 9, false},
        {"figure, bone bolts", figureScene(1, kSceneBoneBolts), 9, true},
        {"figure, random bolts", figureScene(0, kSceneRandomBolts), 32, true},
        {"title, cycle frame 47", kTitleScene, 47, false},
        {"title, cycle frame 47, figure flags set", kTitleScene | 0xE0, 47, false},
        {"title, cycle frame 48", kTitleScene, 48, true},
        {"title, cycle frame 127 of the tip-over", kTitleScene, 383, true},
        {"title, next cycle's frame 0", kTitleScene, 128, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draw(c.flags, c.frame);
        const int violet = count(192, 128, 255);
        if (c.bolts) {
            EXPECT_GT(violet, 100);
        } else {
            EXPECT_EQ(violet, 0);
        }
    }
}

}  // namespace

namespace {

TEST_F(PictureTest, PixelsReadBackTopRowFirstAndBadSizesAreRefused)
{
    const char* error = nullptr;
    EXPECT_FALSE(openOffscreenGl(0, 10, &error));
    EXPECT_NE(error, nullptr);
    EXPECT_FALSE(openOffscreenGl(10, 20000, &error));
    EXPECT_EQ(offscreenWidth(), kWidth);  // the open context is kept

    // Red over the top quarter only.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, kHeight * 3 / 4, kWidth, kHeight / 4);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    rgb.resize(size_t(kWidth) * kHeight * 3);
    readOffscreenRgb(rgb.data());
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[rgb.size() - 3], 0);
    EXPECT_EQ(offscreenPixel(5, kHeight - 1).r, 255);
    EXPECT_EQ(offscreenPixel(5, 0).r, 0);
}

}  // namespace
