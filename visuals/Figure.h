// The stick figure: 16 joints, 15 bones, 17 stored keyframes and the six keyframe
// sequences that the figure scenes dance through.
#pragma once

#include <cstdint>

#include "visuals/Point3.h"

constexpr int kJointCount = 16;
constexpr int kBoneCount = 15;
constexpr int kKeyframeCount = 17;
constexpr int kSequenceCount = 6;
constexpr int kSequenceSteps = 16;

// One pose: x, y, z of every joint, in joint order.
struct Keyframe {
    int8_t joints[kJointCount][3];
};

extern const Keyframe keyframeTable[kKeyframeCount];
extern const uint8_t boneTable[kBoneCount][2];
extern const uint8_t keyframeSequenceTable[kSequenceCount][kSequenceSteps];

// The joint blended between two keyframes: from * (1 - weight) + to * weight per axis.
void jointPosition(int joint, int fromKeyframe, int toKeyframe, float weight, Point3& out);
// A PointCallback: with a non-zero flag draws one grey line from previous to current.
void greyLine(const Point3& previous, const Point3& current, uint32_t flag);
