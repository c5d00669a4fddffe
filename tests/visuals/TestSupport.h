// Helpers shared by the picture tests: collecting stroke samples, counting noise steps.
#pragma once

#include <cstdint>
#include <vector>

#include "state/ProgramState.h"
#include "visuals/Point3.h"
#include "voices/Noise.h"

struct Sample {
    Point3 previous;
    Point3 current;
    uint32_t flag;
};

inline std::vector<Sample>& collectedSamples()
{
    static std::vector<Sample> samples;
    return samples;
}

inline void collectSample(const Point3& previous, const Point3& current, uint32_t flag)
{
    collectedSamples().push_back(Sample{previous, current, flag});
}

// How many nextNoise calls lead from register state `from` to `to` (-1 if none
// within the limit).
inline int noiseStepsBetween(uint32_t from, uint32_t to, int limit = 200000)
{
    const uint32_t saved = programState.noiseState;
    const float savedValue = programState.noiseValue;
    programState.noiseState = from;
    int steps = -1;
    for (int n = 0; n <= limit; ++n) {
        if (programState.noiseState == to) {
            steps = n;
            break;
        }
        nextNoise();
    }
    programState.noiseState = saved;
    programState.noiseValue = savedValue;
    return steps;
}

// The noise values that follow register state `from`, without disturbing the source.
inline std::vector<float> noiseValuesAfter(uint32_t from, int count)
{
    const uint32_t saved = programState.noiseState;
    const float savedValue = programState.noiseValue;
    programState.noiseState = from;
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        nextNoise();
        values.push_back(programState.noiseValue);
    }
    programState.noiseState = saved;
    programState.noiseValue = savedValue;
    return values;
}
