// One output frame: every stage of the sound for one sample, in order, and the
// reset of the bus's stores.
#pragma once

#include <cstdint>

#include "voices/Float4.h"

// The packed stereo frame: left sample in bits 0 .. 15, right in 16 .. 31.
uint32_t renderSample();

// `count` frames in a row, the same as `count` calls of renderSample with
// nothing in between; the voice events and set-ups go between calls.
void renderSamples(uint32_t* out, uint32_t count);

// The stages after the channels and resonators: folds the sends, runs the
// chorus, echo and reverb and converts the main mix to the packed frame.
uint32_t renderBus();

// Lane 0 (right) and lane 1 (left) of the scaled main mix, limited to
// -32768 .. 32767 (a NaN takes the upper limit) and rounded to nearest with
// ties to even, packed as right << 16 | left.
uint32_t packOutputFrame(Float4 scaled);

// Zeroes every mutable store of the bus: resonators, drive, delay rings and
// their descriptors, effect states.
void resetBus();
