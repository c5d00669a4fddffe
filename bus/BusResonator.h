// The three sixteen-mode bus resonators: each mode is a resonant filter rung by
// one voice lane of channel 0 and by the shared noise, brought to unit power by
// a slow follower and scaled by a gain that the curve tracks ramp.
#pragma once

#include <cstdint>

#include "voices/Float4.h"
#include "voices/Primitives.h"

// Four modes of one resonator, one per lane.
struct ResonatorGroup {
    Float4 lowMix;                 // weight of the exciter filter's low output
    Float4 bandMix;                // weight of the exciter filter's band output
    Float4 gain;                   // output level; ramped by the curve track
    Float4 gainSlope;              // added to gain every sample; set by the curve track
    ResonantFilter exciterFilter;  // driven by the resonator's excitation
    ResonantFilter noiseFilter;    // driven by the noise
    Smoother powerFollower;        // smooths the square of the mode's signal
};

// Mode i is lane i % 4 of group i / 4.
struct BusResonator {
    ResonatorGroup groups[4];
};

// Lane k belongs to resonator k; lane 3 to none.
struct ResonatorDrive {
    Float4 gateLevel;  // 0 .. 1: how much of the exciting signal gets through
    Float4 gateStep;   // added to gateLevel every sample; set by the curve tracks
    Float4 excitation;
    Float4 exciterPan;            // channel 0's pan, copied each sample
    Float4 exciterSendLevels[5];  // channel 0's send levels, copied each sample
};

constexpr int kResonatorCount = 3;
constexpr int kResonatorParameterCount = 22;

extern BusResonator busResonators[kResonatorCount];
extern ResonatorDrive resonatorDrive;

// The stored parameter sets of resonators 0, 1 and 2 (mantissas) and the
// exponents they share.
extern const int8_t kResonatorParameters[kResonatorCount][kResonatorParameterCount];
extern const int8_t kResonatorExponents[kResonatorParameterCount];

// Angles of the sixteen modes in radians per sample: each the previous one
// times the ratio, rounded to a 32-bit float.
void resonatorModeAngles(float baseFrequency, float ratio, float angles[16]);

// Mode frequencies, mixes, dampings and follower coefficient from one set.
void setupResonator(const int8_t* parameters, BusResonator& resonator);

// Adds the sixteen modes of each resonator into the sends; runs right after
// the channel stage, whose channel 0 it reads.
void renderResonators();
