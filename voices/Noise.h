// The one noise source of the piece: a 31-bit shift register stepped once per
// sample by the sound and once per random point by the pictures.
#pragma once

#include <cstdint>

#include "state/ProgramState.h"

// Steps programState.noiseState eight times and sets programState.noiseValue,
// a value from -0.5 to +0.5 (both included).
void nextNoise();

// Eight steps of s = (s >> 1) + (((s ^ (s >> 3)) & 1) << 30). While bit 31 is
// clear (every state the register reaches from its seed) they come at once:
// step k feeds back bits k and k + 3 of the starting state, all below the bit
// that the first step inserts, and its bit ends at position 23 + k. A state
// with bit 31 set (never reached) takes the steps one by one, where the sum
// can carry into bit 31.
inline uint32_t noiseStateAfterEightSteps(uint32_t s)
{
    if ((s >> 31) == 0) return (s >> 8) | (((s ^ (s >> 3)) & 0xFFu) << 23);
    for (int i = 0; i < 8; ++i) s = (s >> 1) + (((s ^ (s >> 3)) & 1u) << 30);
    return s;
}

// The value of a state: s * 2^-31 - 0.5, exact in double, rounded once to float.
inline float noiseValueOf(uint32_t s)
{
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(s)) * (1.0 / 2147483648.0) - 0.5);
}

// nextNoise for the sample loop, where a call would only add latency.
inline void stepNoise()
{
    const uint32_t s = noiseStateAfterEightSteps(programState.noiseState);
    programState.noiseState = s;
    programState.noiseValue = noiseValueOf(s);
}
