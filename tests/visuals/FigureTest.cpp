// The figure's tables, the keyframe blend and the grey-line callback.
#include <gtest/gtest.h>

#include "tests/visuals/RecordingGl.h"
#include "visuals/Figure.h"

namespace {

TEST(FigureTest, WeightZeroGivesTheFromKeyframeExactly)
{
    for (int from = 0; from < kKeyframeCount; ++from) {
        for (int j = 0; j < kJointCount; ++j) {
            Point3 p;
            jointPosition(j, from, (from + 5) % kKeyframeCount, 0.0f, p);
            EXPECT_EQ(p.x, float(keyframeTable[from].joints[j][0]));
            EXPECT_EQ(p.y, float(keyframeTable[from].joints[j][1]));
            EXPECT_EQ(p.z, float(keyframeTable[from].joints[j][2]));
        }
    }
}

TEST(FigureTest, WeightSevenEighthsBlendsMostlyTowardsTheToKeyframe)
{
    // The knee of the -x leg from keyframe 1 (lifted) back to keyframe 0.
    Point3 p;
    jointPosition(11, 1, 0, 0.875f, p);
    EXPECT_EQ(p.x, 1.0f * 0.125f + -2.0f * 0.875f);
    EXPECT_EQ(p.x, -1.625f);
    EXPECT_EQ(p.y, -12.75f);
    EXPECT_EQ(p.z, 0.375f);
    // The -x hand of the forward-pointing pose from keyframe 12 to 0.
    jointPosition(6, 12, 0, 0.875f, p);
    EXPECT_EQ(p.x, -4.625f);
    EXPECT_EQ(p.y, -7.25f);
    EXPECT_EQ(p.z, 1.875f);
}

// Joint pairs that a mirror through x = 0 swaps: the arms and the legs.
int mirrorJoint(int j)
{
    if (j >= 4 && j <= 6) return j + 3;
    if (j >= 7 && j <= 9) return j - 3;
    if (j >= 10 && j <= 12) return j + 3;
    if (j >= 13 && j <= 15) return j - 3;
    return j;
}

TEST(FigureTest, MirrorPosesAreExactMirrorImages)
{
    // The sways, the steps and the arm ripples come in left and right pairs; the
    // standing pose and the two both-arms poses are symmetric themselves.
    const int pairs[][2] = {{0, 0}, {1, 2}, {3, 4}, {6, 6}, {7, 9}, {8, 10}, {12, 12}, {13, 15}, {14, 16}};
    for (const auto& pair : pairs) {
        for (int j = 0; j < kJointCount; ++j) {
            SCOPED_TRACE(testing::Message() << "keyframes " << pair[0] << "/" << pair[1] << " joint " << j);
            const int8_t* a = keyframeTable[pair[0]].joints[j];
            const int8_t* b = keyframeTable[pair[1]].joints[mirrorJoint(j)];
            EXPECT_EQ(a[0], -b[0]);
            EXPECT_EQ(a[1], b[1]);
            EXPECT_EQ(a[2], b[2]);
        }
    }
}

TEST(FigureTest, SequencesNameExistingKeyframesAndBonesJoinEveryJoint)
{
    for (const auto& row : keyframeSequenceTable) {
        for (uint8_t k : row) {
            EXPECT_LT(k, kKeyframeCount);
        }
    }
    for (uint8_t k : keyframeSequenceTable[0]) {
        EXPECT_EQ(k, 0);
    }
    // A tree: every joint but the head is the second end of exactly one bone.
    int reached[kJointCount] = {};
    for (const auto& bone : boneTable) {
        ASSERT_LT(bone[0], kJointCount);
        ASSERT_LT(bone[1], kJointCount);
        ++reached[bone[1]];
    }
    EXPECT_EQ(reached[0], 0);
    for (int j = 1; j < kJointCount; ++j) {
        EXPECT_EQ(reached[j], 1) << "joint " << j;
    }
}

TEST(FigureTest, GreyLineDrawsOneGreyLineOnlyWithAFlag)
{
    resetGlRecorder();
    greyLine(Point3{1, 2, 3}, Point3{4, 5, 6}, 0u);
    EXPECT_TRUE(glRecorder.calls.empty());  // and the colour is left alone

    greyLine(Point3{1, 2, 3}, Point3{4, 5, 6}, 7u);
    const std::vector<RecordedStrip> lines = recordedPrimitives(0x0001 /* GL_LINES */);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, 0x808080u);
    ASSERT_EQ(lines[0].vertices.size(), 2u);
    EXPECT_EQ(lines[0].vertices[0].f[0], 1.0f);
    EXPECT_EQ(lines[0].vertices[1].f[2], 6.0f);
}

}  // namespace
