// The frame renderer's scenes, drawn against the recording stand-in for OpenGL:
// what each frame draws, its transforms, and which noise values it takes in what order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/visuals/RecordingGl.h"
#include "tests/visuals/TestSupport.h"
#include "state/SceneFlags.h"
#include "visuals/Figure.h"
#include "visuals/Frame.h"
#include "visuals/Lightning.h"

namespace {

// Renders single frames for chosen scene flags and frame numbers, then checks the recorded GL
// calls, the noise values used and the state left behind. The fixture resets the recorder and
// three fields of programState; drawFrame renders, and the tests read glRecorder, programState and
// boltSources. These globals are shared between tests, so anything needed later must be copied
// before the next frame. Many checks rest on a bolt taking 93 noise values in drawing order, which
// ties its place in the call list to its offset in the noise sequence.
constexpr uint32_t kLighting = 0x0B50;   // GL_LIGHTING
constexpr uint32_t kLineStrip = 0x0003;  // GL_LINE_STRIP
constexpr uint32_t kLines = 0x0001;      // GL_LINES
constexpr uint32_t kViolet = 0xC080FF;
constexpr uint32_t kGrey = 0x808080;

// Spheres, bolts and noise values of the two title lines (the font's cost).
constexpr int kTitleLine1Spheres = 117;
// The counts fit one bolt for each sample after the first of its stroke: 284 spheres less 226
// bolts leaves 58 strokes, 23 of them in the first line.
constexpr int kTitleSpheres = 284;
constexpr int kTitleBolts = 226;
constexpr int kGroundBolts = 61;

// SetUp fixes the noise state, frame and flags only. The pen, the last noise value and boltSources
// keep what an earlier test left, so a test that depends on them must set them itself.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlRecorder();
        programState.noiseState = 1;
        programState.sceneFrame = 0;
        programState.sceneFlags = 0;
    }

    // Draws one frame and returns how many noise values it took.
    int drawFrame(uint32_t flags, int32_t frame)
    {
        // Emptying the recorder first makes the counts cover this frame alone. The noise state is
        // left running, so two calls in one test draw on consecutive parts of the sequence.
        resetGlRecorder();
        programState.sceneFlags = flags;
        programState.sceneFrame = frame;
        const uint32_t before = programState.noiseState;
        renderFrame();
        EXPECT_EQ(programState.sceneFrame, frame + 1);
        EXPECT_EQ(glRecorder.swapCount, 1u);
        return noiseStepsBetween(before, programState.noiseState);
    }

    // The transforms applied before the first sphere or primitive.
    std::vector<GlCall> leadingTransforms() const
    {
        std::vector<GlCall> t;
        // Stops at the first push, begin or list call, because transforms after a push place
        // single spheres. Clears, identity loads and enables are passed over without ending the
        // scan.
        for (const GlCall& c : glRecorder.calls) {
            if (c.op == GlOp::PushMatrix || c.op == GlOp::Begin || c.op == GlOp::CallList) {
                break;
            }
            if (c.op == GlOp::Translate || c.op == GlOp::Rotate || c.op == GlOp::Scale) {
                t.push_back(c);
            }
        }
        return t;
    }
};

TEST_F(FrameTest, OtherKindsDrawAClearedFrameOnly)
{
    // Neither low bits set beside kBlankScene nor kind numbers from kSceneKindCount up to the mask
    // may bring anything onto the frame.
    std::vector<uint32_t> blank = {kBlankScene, kBlankScene | 0xE5u};
    for (uint32_t kind = kSceneKindCount; kind <= kSceneKindMask; ++kind) {
        blank.push_back(kind << kSceneKindShift);
    }
    for (uint32_t flags : blank) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(drawFrame(flags, 5), 0);
        ASSERT_EQ(glRecorder.calls.size(), 2u);
        EXPECT_EQ(glRecorder.calls[0].op, GlOp::Clear);
        EXPECT_EQ(glRecorder.calls[0].u, 0x4100u);  // colour and depth
        EXPECT_EQ(glRecorder.calls[1].op, GlOp::LoadIdentity);
    }
}

TEST_F(FrameTest, TitleCycleShowsFirstLineThenBothThenBolts)
{
    // The title repeats every 128 frames: one line up to frame 31, both lines from 32, bolts from
    // 48 to 127. The rows sit on both sides of these edges; 128 * 5 + 48 = 688 is frame 48 of its
    // cycle, so bolts are due.
    const struct {
        int32_t frame;
        int spheres;
        int bolts;
    } cases[] = {
        {0, kTitleLine1Spheres, 0},
        {31, kTitleLine1Spheres, 0},
        {32, kTitleSpheres, 0},
        {47, kTitleSpheres, 0},
        {48, kTitleSpheres, kTitleBolts},
        {80, kTitleSpheres, kTitleBolts},
        {127, kTitleSpheres, kTitleBolts},
        {128, kTitleLine1Spheres, 0},
        {128 * 5 + 48, kTitleSpheres, kTitleBolts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // The title ignores the figure's flag bits.
        const uint32_t figureBits = kSceneSpin | kSceneRandomBolts | kSceneBoneBolts | 3;
        for (uint32_t flags : {kTitleScene, kTitleScene | figureBits}) {
            const int noise = drawFrame(flags, c.frame);
            EXPECT_EQ(countCalls(GlOp::CallList, 1), c.spheres);
            const std::vector<RecordedStrip> bolts = recordedPrimitives(kLineStrip);
            EXPECT_EQ(int(bolts.size()), c.bolts);
            for (const RecordedStrip& b : bolts) {
                EXPECT_EQ(b.colour, kViolet);
            }
            // A bolt has 31 midpoints with three noise values each, so 226 bolts take 21018
            // values, and a title without bolts takes none.
            EXPECT_EQ(noise, 93 * c.bolts);
        }
    }
}

TEST_F(FrameTest, TitleSpheresAreLitAndBoltsUnlit)
{
    drawFrame(kTitleScene, 60);
    // Starts as unlit, so a sphere drawn before this frame's own glEnable is not counted; the
    // frame cannot lean on lighting left on by an earlier one.
    bool lit = false;
    int spheresLit = 0;
    int stripsUnlit = 0;
    for (const GlCall& c : glRecorder.calls) {
        if (c.op == GlOp::Enable && c.u == kLighting) lit = true;
        if (c.op == GlOp::Disable && c.u == kLighting) lit = false;
        if (c.op == GlOp::CallList) spheresLit += lit;
        // Counts each glBegin whatever its mode, so the total also rules out unlit primitives
        // other than the bolts.
        if (c.op == GlOp::Begin) stripsUnlit += !lit;
    }
    EXPECT_EQ(spheresLit, kTitleSpheres);
    EXPECT_EQ(stripsUnlit, kTitleBolts);
}

TEST_F(FrameTest, TitleMotionsStartFromRestAndReachTheirEndsAtTheLastFrame)
{
    const float rest = 0.055555556f;
    // A motion fills frames 80 to 127 of a cycle, so its last step is 47: a slide reaches 47 / 6 =
    // 7.83 units and the tip-over 47 * 4 = 188 degrees. The four motions take turns, one per
    // cycle. Growth fits the factor (step + 4) / 4, which is 1 at step 0 and 51 / 4 = 12.75 at
    // step 47.
    const struct {
        const char* name;
        int32_t frame;
        float x;
        float angle;  // 0: no rotation
        float scale;
    } cases[] = {
        {"rest before the motion", 79, 0.0f, 0.0f, rest},
        {"slide left starts", 80, 0.0f, 0.0f, rest},
        {"slide left ends", 127, 47 * -0.16666667f, 0.0f, rest},
        {"slide right ends", 128 + 127, 47 * 0.16666667f, 0.0f, rest},
        {"tip over starts", 256 + 80, 0.0f, 0.0f, rest},  // a rotation by 0 degrees
        {"tip over ends", 256 + 127, 0.0f, 188.0f, rest},
        {"grow starts", 384 + 80, 0.0f, 0.0f, rest},
        {"grow ends", 384 + 127, 0.0f, 0.0f, 51.0f * 0.25f * rest},
        {"next cycle slides left again", 512 + 127, 47 * -0.16666667f, 0.0f, rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drawFrame(kTitleScene, c.frame);
        const std::vector<GlCall> t = leadingTransforms();
        // Bits 7 and 8 of the frame number give the cycle's place in the round of four, and the
        // low seven bits the frame within it. Frame 336 gives 2 and 80, so a rotation is expected
        // as a third transform even though its angle is 0.
        const bool tipping = ((c.frame >> 7) & 3) == 2 && (c.frame & 127) >= 80;
        ASSERT_EQ(t.size(), tipping ? 3u : 2u);
        EXPECT_EQ(t[0].op, GlOp::Translate);
        // Compared exactly, so the table builds its values from float products; a rounded decimal
        // could differ in the last bit.
        EXPECT_EQ(t[0].f[0], c.x);
        EXPECT_EQ(t[0].f[1], 0.0f);
        EXPECT_EQ(t[0].f[2], -4.0f);
        if (tipping) {
            EXPECT_EQ(t[1].op, GlOp::Rotate);
            EXPECT_EQ(t[1].f[0], c.angle);
            EXPECT_EQ(t[1].f[1], 1.0f);
            EXPECT_EQ(t[1].f[2], 0.0f);
        }
        EXPECT_EQ(t.back().op, GlOp::Scale);
        EXPECT_EQ(t.back().f[0], c.scale);
    }
    EXPECT_NEAR(51.0f * 0.25f * rest, 0.70833f, 1e-5);
}

TEST_F(FrameTest, SpinTurnsOneFullCircleEvery512Frames)
{
    // One frame turns 360 / 512 = 0.703125 degrees, which a float holds exactly, so frame 1000
    // gives 703.125 without rounding. Without kSceneSpin the fixed turn of -20 degrees stands
    // alone, with no second rotation by 0.
    const struct {
        uint32_t flags;
        int32_t frame;
        size_t rotations;
        float spin;
    } cases[] = {
        {figureScene(0), 512, 1, 0.0f},
        {figureScene(0, kSceneSpin), 0, 2, 0.0f},
        {figureScene(0, kSceneSpin), 1, 2, 0.703125f},
        {figureScene(0, kSceneSpin), 512, 2, 360.0f},
        {figureScene(0, kSceneSpin), 1000, 2, 703.125f},  // never wrapped
    };
    for (const auto& c : cases) {
        drawFrame(c.flags, c.frame);
        const std::vector<GlCall> t = leadingTransforms();
        std::vector<GlCall> rotations;
        for (const GlCall& r : t) {
            if (r.op == GlOp::Rotate) rotations.push_back(r);
        }
        ASSERT_EQ(rotations.size(), c.rotations);
        EXPECT_EQ(rotations[0].f[0], -20.0f);
        // A Rotate entry keeps the angle in f[0] and the axis in f[1] to f[3], so f[2] is the y
        // part.
        EXPECT_EQ(rotations[0].f[2], 1.0f);
        if (c.rotations == 2) {
            EXPECT_EQ(rotations[1].f[0], c.spin);
            EXPECT_EQ(rotations[1].f[2], 1.0f);
        }
    }
}

// Centres of the joint spheres in drawing order, from the translate in each push.
std::vector<Point3> jointCentres()
{
    std::vector<Point3> centres;
    const std::vector<GlCall>& calls = glRecorder.calls;
    // Written as i + 1 < size because size() - 1 would wrap to a huge number on an empty list.
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].op == GlOp::PushMatrix && calls[i + 1].op == GlOp::Translate) {
            centres.push_back(Point3{calls[i + 1].f[0], calls[i + 1].f[1], calls[i + 1].f[2]});
        }
    }
    return centres;
}

TEST_F(FrameTest, FigurePoseBlendsTheSequenceStepsAndBonesEndAtTheJoints)
{
    // A step lasts 8 frames and a sequence 16 steps, and the frames into a step give the weight in
    // eighths. Frame 128 + 55 is frame 55 of its round: step 6, with weight 7 / 8 = 0.875. The
    // weight keeps running even where both keyframes are the same.
    const struct {
        uint32_t sequence;
        int32_t frame;
        int from, to;
        float weight;
    } cases[] = {
        {1, 8 * 15 + 7, 2, 0, 0.875f},  // the last step blends back to step 0
        {1, 8 * 2, 3, 1, 0.0f},
        {2, 8 * 1 + 3, 5, 5, 0.375f},  // equal keyframes hold still
        {5, 128 + 8 * 6 + 7, 16, 15, 0.875f},
        {0, 77, 0, 0, 0.625f},
        {9, 77, 0, 0, 0.625f},  // no such sequence: standing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(drawFrame(figureScene(c.sequence), c.frame), 0);
        const std::vector<Point3> centres = jointCentres();
        ASSERT_EQ(centres.size(), size_t(kJointCount));
        for (int j = 0; j < kJointCount; ++j) {
            Point3 p;
            // The expected point comes from jointPosition itself, so this checks which keyframes
            // and weight the frame picks, not the arithmetic of the blend.
            jointPosition(j, c.from, c.to, c.weight, p);
            EXPECT_EQ(centres[j].x, p.x);
            EXPECT_EQ(centres[j].y, p.y);
            EXPECT_EQ(centres[j].z, p.z);
        }
        const std::vector<RecordedStrip> lines = recordedPrimitives(kLines);
        // At least, not exactly: the ground text is also drawn with GL_LINES, after the bones, so
        // the first kBoneCount entries are the bones.
        ASSERT_GE(lines.size(), size_t(kBoneCount));
        for (int b = 0; b < kBoneCount; ++b) {
            EXPECT_EQ(lines[b].colour, kGrey);
            const Point3& a = centres[boneTable[b][0]];
            const Point3& e = centres[boneTable[b][1]];
            EXPECT_EQ(lines[b].vertices[0].f[0], a.x);
            EXPECT_EQ(lines[b].vertices[0].f[1], a.y);
            EXPECT_EQ(lines[b].vertices[1].f[0], e.x);
            EXPECT_EQ(lines[b].vertices[1].f[2], e.z);
        }
        EXPECT_TRUE(recordedPrimitives(kLineStrip).empty());
    }
}

TEST_F(FrameTest, HeadSphereIsThreeTimesTheOtherJoints)
{
    drawFrame(figureScene(0), 0);
    std::vector<float> scales;
    const std::vector<GlCall>& calls = glRecorder.calls;
    // A joint is recorded as push, translate, scale, which puts its scale two entries after the
    // push.
    for (size_t i = 0; i + 2 < calls.size(); ++i) {
        if (calls[i].op == GlOp::PushMatrix && calls[i + 2].op == GlOp::Scale) {
            scales.push_back(calls[i + 2].f[0]);
        }
    }
    ASSERT_EQ(scales.size(), size_t(kJointCount));
    EXPECT_EQ(scales[0], 1.5f);
    for (int j = 1; j < kJointCount; ++j) {
        EXPECT_EQ(scales[j], 0.5f);
    }
}

// The first midpoint of a bolt shows which three noise values it started with.
void expectBoltUsesNoiseAt(const RecordedStrip& bolt, const std::vector<float>& noise, int first)
{
    // A failed ASSERT leaves this helper but not the calling test; it guards the fixed index 16
    // below.
    ASSERT_EQ(bolt.vertices.size(), 33u);
    const GlCall& a = bolt.vertices.front();
    const GlCall& b = bolt.vertices.back();
    const float dx = b.f[0] - a.f[0];
    const float dy = b.f[1] - a.f[1];
    const float dz = b.f[2] - a.f[2];
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Vertex 16 of 33 is the first split. From (0, 0, 0) to (10, 0, 0) with a first noise value of
    // 0.1, its x is (0.1 * 10 + 10 + 0) * 0.5 = 5.5. Keep the order of the additions: another
    // order can round differently and break the exact comparison.
    const GlCall& m = bolt.vertices[16];
    EXPECT_EQ(m.f[0], (noise[first] * len + b.f[0] + a.f[0]) * 0.5f) << "noise offset " << first;
    EXPECT_EQ(m.f[1], (noise[first + 1] * len + b.f[1] + a.f[1]) * 0.5f);
    EXPECT_EQ(m.f[2], (noise[first + 2] * len + b.f[2] + a.f[2]) * 0.5f);
}

TEST_F(FrameTest, FigureTakesNoiseForSourcesThenRandomBoltsThenBonesThenGroundText)
{
    programState.noiseState = 0x2468ACE;
    // Worked out before drawing, which moves noiseState on. The length leaves room for 100 bolts
    // after the 24 source values.
    const std::vector<float> noise = noiseValuesAfter(programState.noiseState, 24 + 93 * 100);
    // Frame 64 is a multiple of 32, so the eight sources are refilled here and take 8 * 3 = 24
    // values ahead of the bolts.
    const int taken = drawFrame(figureScene(0, kSceneSpin | kSceneRandomBolts | kSceneBoneBolts), 64);
    EXPECT_EQ(taken, 24 + 93 * (8 + kBoneCount + kGroundBolts));

    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(boltSources[i].x, noise[3 * i] * 36.0f);
        EXPECT_EQ(boltSources[i].y, noise[3 * i + 1] * 36.0f);
        EXPECT_EQ(boltSources[i].z, noise[3 * i + 2] * 36.0f);
    }
    const std::vector<RecordedStrip> bolts = recordedPrimitives(kLineStrip);
    ASSERT_EQ(bolts.size(), size_t(8 + kBoneCount + kGroundBolts));
    for (size_t i = 0; i < bolts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bolts[i].colour, kViolet);
        // The bolts take their noise without gaps: bolt 0 starts at 24, and bolt 8, the first
        // bone's, at 24 + 93 * 8 = 768.
        expectBoltUsesNoiseAt(bolts[i], noise, 24 + 93 * int(i));
        if (i < 8) {
            EXPECT_EQ(bolts[i].vertices.front().f[0], boltSources[i].x);
            EXPECT_EQ(bolts[i].vertices.back().f[0], 0.0f);
            EXPECT_EQ(bolts[i].vertices.back().f[1], 0.0f);
            EXPECT_EQ(bolts[i].vertices.back().f[2], 0.0f);
        }
    }
    // Each bone's bolt follows its grey line and runs along the same bone.
    const std::vector<RecordedStrip> lines = recordedPrimitives(kLines);
    for (int b = 0; b < kBoneCount; ++b) {
        EXPECT_EQ(bolts[8 + b].vertices.front().f[1], lines[b].vertices[0].f[1]);
        EXPECT_EQ(bolts[8 + b].vertices.back().f[1], lines[b].vertices[1].f[1]);
    }
}

TEST_F(FrameTest, TitleBoltsTakeNoiseAlongTheFirstLineThenTheSecond)
{
    programState.noiseState = 0x13579BD;
    const std::vector<float> noise = noiseValuesAfter(programState.noiseState, 93 * kTitleBolts);
    // Frame 100 lies in the bolt part of the cycle and also in the first slide. The slide is a GL
    // transform, so the recorded vertices do not contain it.
    drawFrame(kTitleScene, 100);
    const std::vector<RecordedStrip> bolts = recordedPrimitives(kLineStrip);
    ASSERT_EQ(int(bolts.size()), kTitleBolts);
    // 117 spheres in 23 strokes give 94 bolts to the first line, which leaves 132 for the second.
    const int firstLineBolts = kTitleLine1Spheres - 23;  // one bolt per sample after a stroke's first
    for (int i = 0; i < kTitleBolts; ++i) {
        SCOPED_TRACE(i);
        expectBoltUsesNoiseAt(bolts[i], noise, 93 * i);
        // The first line stands on pen height 8, the second on -8.
        EXPECT_EQ(bolts[i].vertices.front().f[1] > 0.0f, i < firstLineBolts);
    }
}

TEST_F(FrameTest, BoltSourcesAreRefilledOnlyEvery32Frames)
{
    // Frame 0 is a multiple of 32, so this call fills the sources whatever an earlier test left in
    // them.
    drawFrame(figureScene(0, kSceneRandomBolts), 0);
    Point3 kept[8];
    std::copy(boltSources, boltSources + 8, kept);
    // Going from 31 to 33 shows that the refill belongs to frame 32 itself and is not triggered by
    // passing into a new block of 32.
    for (int32_t frame : {1, 31, 33}) {
        EXPECT_EQ(drawFrame(figureScene(0, kSceneRandomBolts), frame), 93 * 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(boltSources[i].x, kept[i].x);
            EXPECT_EQ(recordedPrimitives(kLineStrip)[i].vertices.front().f[0], kept[i].x);
        }
    }
    // The refill's 24 values come on top of the bolts' 744. The noise has moved on since frame 0,
    // so the new source differs from the kept one.
    EXPECT_EQ(drawFrame(figureScene(0, kSceneRandomBolts), 32), 24 + 93 * 8);
    EXPECT_NE(boltSources[0].x, kept[0].x);
}

TEST_F(FrameTest, GroundTextIsGreyOnlyWithoutBoneBoltsAndLightingStaysOff)
{
    EXPECT_EQ(drawFrame(figureScene(1), 3), 0);
    EXPECT_TRUE(recordedPrimitives(kLineStrip).empty());
    const std::vector<RecordedStrip> lines = recordedPrimitives(kLines);
    EXPECT_EQ(int(lines.size()), kBoneCount + kGroundBolts);  // a line per later sample
    for (const RecordedStrip& l : lines) {
        EXPECT_EQ(l.colour, kGrey);
    }
    // Lighting goes on for the joints and off for everything after them.
    int enables = countCalls(GlOp::Enable, kLighting);
    int disables = countCalls(GlOp::Disable, kLighting);
    EXPECT_EQ(enables, 1);
    EXPECT_EQ(disables, 1);
    // The swap is counted apart from the call list, so the last entry is the glEnd of the last
    // line.
    EXPECT_EQ(glRecorder.calls.back().op, GlOp::End);
}

// The warm-up before the sound draws both scenes with every option, shows nothing,
// and leaves the whole program state (noise source, scene, pen) and the bolt
// sources bit for bit as it found them, so the sound is not moved by it.
TEST_F(FrameTest, DriverWarmUpDrawsBothScenesAndLeavesTheStateAlone)
{
    // The noise, frame and pen values differ from those a plain reset would give, so a warm-up
    // that restored defaults instead of the saved state would be caught.
    programState.noiseState = 0x2468ACE1u;
    programState.noiseValue = 0.25f;
    programState.sceneFlags = kBlankScene;
    programState.sceneFrame = 7;
    programState.penX = 3.0f;
    programState.penY = -1.0f;
    for (int i = 0; i < 8; ++i) {
        boltSources[i] = Point3{float(i), 2.0f, -3.0f};
    }
    const ProgramState before = programState;
    Point3 sourcesBefore[8];
    std::memcpy(sourcesBefore, boltSources, sizeof boltSources);

    resetGlRecorder();
    warmFrameDriver();
    EXPECT_EQ(glRecorder.swapCount, 0u);
    // The title's 284 spheres plus 16 for the figure's joints.
    EXPECT_EQ(countCalls(GlOp::CallList, 1), kTitleSpheres + 16);
    // Title bolts, the eight random bolts, and the bone and ground-text bolts.
    EXPECT_GT(recordedPrimitives(kLineStrip).size(), size_t(kTitleBolts + 8 + kGroundBolts));
    EXPECT_EQ(std::memcmp(&programState, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(boltSources, sourcesBefore, sizeof sourcesBefore), 0);
}

uint32_t bits(float f)
{
    // Bit patterns are compared because == takes 0 and -0 as equal and a NaN as unequal to itself.
    // memcpy reads the bits without breaking the aliasing rules.
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A frame nobody sees leaves the state exactly as a drawn one: every scene
// kind, flag and keyframe sequence, over four title cycles and the random
// bolts' refills, from a noise state part way through its sequence.
TEST_F(FrameTest, AnUnseenFrameLeavesTheStateAsADrawnOneDoes)
{
    const uint32_t figure = uint32_t(kSceneKindFigure) << kSceneKindShift;
    const uint32_t flagWords[] = {
        0x0000,
        kTitleScene,
        figure | 3,
        figure | kSceneSpin | kSceneBoneBolts | 3,
        figure | kSceneBoneBolts | 1,
        figure | kSceneSpin | kSceneRandomBolts | kSceneBoneBolts,
        figure | kSceneRandomBolts | 5,
        0x0300,
    };
    for (const uint32_t flags : flagWords) {
        // Noise, flags and frame start afresh for each flag word. The pen and last noise value
        // carry over from the word before, but both runs of a frame start from this same copy.
        ProgramState drawn = programState;
        drawn.noiseState = 0x2345678;
        drawn.sceneFlags = flags;
        drawn.sceneFrame = 0;
        Point3 drawnSources[8] = {};
        // 600 frames pass four title cycles (512 frames) and reach 19 multiples of 32, from 0 to
        // 576.
        for (int32_t k = 0; k < 600; ++k) {
            programState = drawn;
            for (int i = 0; i < 8; ++i) boltSources[i] = drawnSources[i];
            resetGlRecorder();
            renderFrame();
            const ProgramState afterDrawn = programState;
            Point3 sourcesDrawn[8];
            for (int i = 0; i < 8; ++i) sourcesDrawn[i] = boltSources[i];

            // Goes back to the state before the drawn frame, so both versions start alike.
            // boltSources lies outside programState and has to be put back separately.
            programState = drawn;
            for (int i = 0; i < 8; ++i) boltSources[i] = drawnSources[i];
            resetGlRecorder();
            advanceFrameUnseen();
            ASSERT_TRUE(glRecorder.calls.empty()) << flags;
            ASSERT_EQ(glRecorder.swapCount, 0u);
            ASSERT_EQ(programState.noiseState, afterDrawn.noiseState) << std::hex << flags << " frame " << k;
            ASSERT_EQ(bits(programState.noiseValue), bits(afterDrawn.noiseValue)) << flags << " frame " << k;
            ASSERT_EQ(bits(programState.penX), bits(afterDrawn.penX)) << flags << " frame " << k;
            ASSERT_EQ(bits(programState.penY), bits(afterDrawn.penY)) << flags << " frame " << k;
            ASSERT_EQ(programState.sceneFrame, afterDrawn.sceneFrame);
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(bits(boltSources[i].x), bits(sourcesDrawn[i].x)) << flags << " frame " << k;
                ASSERT_EQ(bits(boltSources[i].y), bits(sourcesDrawn[i].y)) << flags << " frame " << k;
                ASSERT_EQ(bits(boltSources[i].z), bits(sourcesDrawn[i].z)) << flags << " frame " << k;
            }
            // The next frame goes on from the drawn result, so each frame is checked by itself and
            // the first failure names the frame where the two part.
            drawn = afterDrawn;
            for (int i = 0; i < 8; ++i) drawnSources[i] = sourcesDrawn[i];
        }
    }
}

// A frame drawn from its frame state alone, in a copy of the program whose
// every other field (and bolt source) holds something else, makes the calls
// the program itself makes for that frame: the blank scene, the title's
// cycles, the figure with each kind of bolt and the random bolts' refills.
TEST_F(FrameTest, AFrameDrawnFromItsFrameStateAloneIsTheProgramsFrame)
{
    const uint32_t figure = uint32_t(kSceneKindFigure) << kSceneKindShift;
    const uint32_t flagWords[] = {
        0x0000,
        kTitleScene,
        figure | kSceneSpin | kSceneBoneBolts | 3,
        figure | kSceneSpin | kSceneRandomBolts | 5,
    };
    for (const uint32_t flags : flagWords) {
        programState.noiseState = 0x2345678;
        programState.sceneFlags = flags;
        programState.sceneFrame = 0;
        programState.penX = 3.0f;
        programState.penY = -1.0f;
        for (Point3& p : boltSources) p = Point3{1.0f, 2.0f, 3.0f};
        for (int32_t k = 0; k < 300; ++k) {
            const ProgramState program = programState;
            Point3 programSources[8];
            for (int i = 0; i < 8; ++i) programSources[i] = boltSources[i];
            // Taken before any drawing, since renderFrame moves the state on to the next frame.
            const FrameState state = currentFrameState();
            // Only every fourth frame is drawn and compared, which still meets the refills at
            // multiples of 32; the others are just advanced.
            if (k % 4 == 0) {
                resetGlRecorder();
                renderFrame();
                // This has to be a copy, as the reset before the second drawing empties the
                // recorder's list.
                const std::vector<GlCall> programCalls = glRecorder.calls;

                // Fills each byte with 0xA5, so a field that the frame reads but putFrameState
                // leaves alone is likely to change the calls. The fill must come before
                // putFrameState or it would wipe out what that sets.
                std::memset(&programState, 0xA5, sizeof programState);
                for (Point3& p : boltSources) p = Point3{-7.0f, 7.0f, -7.0f};
                putFrameState(state);
                resetGlRecorder();
                renderFrame();
                // The sizes must agree first, because memcmp reads programCalls.size() entries
                // from both lists.
                ASSERT_EQ(glRecorder.calls.size(), programCalls.size()) << std::hex << flags << " frame " << k;
                ASSERT_EQ(std::memcmp(glRecorder.calls.data(), programCalls.data(),
                                      sizeof(GlCall) * programCalls.size()),
                          0)
                    << std::hex << flags << " frame " << k;
                ASSERT_EQ(glRecorder.swapCount, 1u);
            }
            // On compared frames the fill and the drawing have replaced the state, so the saved
            // one goes back before advancing. Otherwise the frame would be counted twice.
            programState = program;
            for (int i = 0; i < 8; ++i) boltSources[i] = programSources[i];
            advanceFrameUnseen();
        }
    }
}

}  // namespace
