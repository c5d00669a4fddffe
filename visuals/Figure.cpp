// The stick figure's tables, the keyframe blend and the grey-line callback.
#include "visuals/Figure.h"

#include <array>

#include "visuals/Gl.h"

namespace {

// Head at the origin, feet at y = -17; z points towards the viewer.
// clang-format off
constexpr Keyframe kStanding = {{
    {0, 0, 0}, {0, -2, 0}, {0, -5, 0}, {0, -8, 0},            // head, neck, chest, pelvis
    {-2, -2, 0}, {-4, -5, 0}, {-5, -8, 1},                    // arm on the -x side
    {2, -2, 0}, {4, -5, 0}, {5, -8, 1},                       // arm on the +x side
    {-1, -9, 0}, {-2, -13, 0}, {-3, -17, 0},                  // leg on the -x side
    {1, -9, 0}, {2, -13, 0}, {3, -17, 0},                     // leg on the +x side
}};
// clang-format on

struct JointChange {
    int keyframe, base, joint;
    int8_t x, y, z;
};

// Keyframes 5 to 16 are earlier ones with a few joints moved: arms stretched out
// sideways (5 to 10) or pointing forward (11 to 16), with shoulders and elbows lifted.
// clang-format off
constexpr JointChange kChanges[] = {
    {5, 0, 5, -6, -2, 0}, {5, 0, 6, -10, -2, 0},
    {6, 5, 8, 6, -2, 0}, {6, 5, 9, 10, -2, 0},
    {7, 6, 5, -6, -1, 0},
    {8, 6, 4, -2, -1, 0},
    {9, 6, 8, 6, -1, 0},
    {10, 6, 7, 2, -1, 0},
    {11, 0, 5, -2, -2, 4}, {11, 0, 6, -2, -2, 8},
    {12, 11, 8, 2, -2, 4}, {12, 11, 9, 2, -2, 8},
    {13, 12, 5, -2, -1, 4},
    {14, 12, 4, -2, -1, 0},
    {15, 12, 8, 2, -1, 4},
    {16, 12, 7, 2, -1, 0},
};
// clang-format on

constexpr std::array<Keyframe, kKeyframeCount> buildKeyframes()
{
    std::array<Keyframe, kKeyframeCount> k{};
    k[0] = kStanding;
    // Keyframes 1 and 2 sway the body 2 units sideways with one leg lifted; 3 and 4
    // also step 2 units forward.
    // clang-format off
    k[1] = {{
        {2, 0, 0}, {2, -2, 0}, {2, -5, 0}, {2, -8, 0},
        {0, -2, 0}, {-2, -5, 0}, {-3, -8, 1},
        {4, -2, 0}, {6, -5, 1}, {6, -8, 2},
        {1, -9, 0}, {1, -11, 3}, {1, -14, 1},
        {3, -9, 0}, {3, -13, 0}, {3, -17, 0},
    }};
    k[2] = {{
        {-2, 0, 0}, {-2, -2, 0}, {-2, -5, 0}, {-2, -8, 0},
        {-4, -2, 0}, {-6, -5, 1}, {-6, -8, 2},
        {0, -2, 0}, {2, -5, 0}, {3, -8, 1},
        {-3, -9, 0}, {-3, -13, 0}, {-3, -17, 0},
        {-1, -9, 0}, {-1, -11, 3}, {-1, -14, 1},
    }};
    k[3] = {{
        {2, 0, 2}, {2, -2, 2}, {2, -5, 2}, {2, -8, 2},
        {0, -2, 2}, {-2, -5, 2}, {-3, -8, 3},
        {4, -2, 2}, {5, -5, 3}, {3, -8, 4},
        {1, -9, 2}, {1, -13, 3}, {1, -17, 4},
        {3, -9, 2}, {3, -13, 1}, {3, -17, 0},
    }};
    k[4] = {{
        {-2, 0, 2}, {-2, -2, 2}, {-2, -5, 2}, {-2, -8, 2},
        {-4, -2, 2}, {-5, -5, 3}, {-3, -8, 4},
        {0, -2, 2}, {2, -5, 2}, {3, -8, 3},
        {-3, -9, 2}, {-3, -13, 1}, {-3, -17, 0},
        {-1, -9, 2}, {-1, -13, 3}, {-1, -17, 4},
    }};
    // clang-format on
    int patching = -1;
    for (const JointChange& c : kChanges) {
        if (c.keyframe != patching) {
            k[c.keyframe] = k[c.base];
            patching = c.keyframe;
        }
        k[c.keyframe].joints[c.joint][0] = c.x;
        k[c.keyframe].joints[c.joint][1] = c.y;
        k[c.keyframe].joints[c.joint][2] = c.z;
    }
    return k;
}

constexpr std::array<Keyframe, kKeyframeCount> kKeyframes = buildKeyframes();

}  // namespace

const Keyframe keyframeTable[kKeyframeCount] = {
    kKeyframes[0],  kKeyframes[1],  kKeyframes[2],  kKeyframes[3],  kKeyframes[4],  kKeyframes[5],
    kKeyframes[6],  kKeyframes[7],  kKeyframes[8],  kKeyframes[9],  kKeyframes[10], kKeyframes[11],
    kKeyframes[12], kKeyframes[13], kKeyframes[14], kKeyframes[15], kKeyframes[16],
};

const uint8_t boneTable[kBoneCount][2] = {
    {0, 1},  {1, 2},   {2, 3},    // head to neck, spine
    {1, 4},  {4, 5},   {5, 6},    // arm on the -x side
    {1, 7},  {7, 8},   {8, 9},    // arm on the +x side
    {3, 10}, {10, 11}, {11, 12},  // leg on the -x side
    {3, 13}, {13, 14}, {14, 15},  // leg on the +x side
};

const uint8_t keyframeSequenceTable[kSequenceCount][kSequenceSteps] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},               // standing still
    {0, 1, 3, 1, 0, 2, 4, 2, 0, 1, 3, 1, 0, 2, 4, 2},               // swaying, twice
    {0, 5, 5, 6, 7, 8, 10, 9, 6, 9, 10, 8, 7, 6, 0, 0},             // arms out, a ripple
    {0, 1, 3, 1, 0, 2, 4, 2, 0, 6, 7, 8, 10, 9, 6, 0},              // a sway, then the ripple
    {0, 6, 7, 8, 10, 9, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0},              // the ripple, then standing
    {0, 11, 11, 12, 13, 14, 16, 15, 12, 15, 16, 14, 13, 12, 0, 0},  // the ripple, arms forward
};

void jointPosition(int joint, int fromKeyframe, int toKeyframe, float weight, Point3& out)
{
    const int8_t* a = keyframeTable[fromKeyframe].joints[joint];
    const int8_t* b = keyframeTable[toKeyframe].joints[joint];
    const float keep = 1.0f - weight;
    out.x = float(a[0]) * keep + float(b[0]) * weight;
    out.y = float(a[1]) * keep + float(b[1]) * weight;
    out.z = float(a[2]) * keep + float(b[2]) * weight;
}

void greyLine(const Point3& previous, const Point3& current, uint32_t flag)
{
    if (flag == 0) {
        return;
    }
    glColor3ub(128, 128, 128);
    glBegin(GL_LINES);
    glVertex3fv(&previous.x);
    glVertex3fv(&current.x);
    glEnd();
}
