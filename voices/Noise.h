// The one noise source of the piece: a 31-bit shift register stepped once per
// sample by the sound and once per random point by the pictures.
#pragma once

// Steps programState.noiseState eight times and sets programState.noiseValue,
// a value from -0.5 to +0.5 (both included).
void nextNoise();
