// A model-space point and the callback form through which stroke walkers hand out samples.
#pragma once

#include <cstdint>

struct Point3 {
    float x, y, z;
};

// Receives one sample of a walk: (previous sample, this sample, flag). The flag is
// zero for the first sample of a stroke, and then the previous point means nothing.
using PointCallback = void (*)(const Point3& previous, const Point3& current, uint32_t flag);
