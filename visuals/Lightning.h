// Lightning: violet bolts between two points by recursive midpoint displacement,
// shaped by the noise source the sound also draws from.
#pragma once

#include "visuals/Point3.h"

// Levels of a bolt: five levels of splitting, 32 sub-segments, 93 noise values.
constexpr int kBoltLevels = 6;

// A PointCallback: with a non-zero flag draws one violet line strip from `from` to
// `to`; with a zero flag draws nothing and takes no noise. Lighting must be off.
void drawBolt(const Point3& from, const Point3& to, uint32_t flag);
// Emits the vertices of the path from a to b, without a and ending with b exactly.
void subdivideBolt(const Point3& a, const Point3& b, int levels);
