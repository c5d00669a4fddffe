// One output frame: every stage of the sound for one sample, in order, and the
// set-up of the chorus, echo and reverb.
#pragma once

#include <cstdint>

// The packed stereo frame: left sample in bits 0 .. 15, right in 16 .. 31.
uint32_t renderSample();

// Set-up of the effects, in this order: chorusLine, chorusLfo, echoLine,
// echoFilter, then the six combs.
void setupEffects();

// Zeroes every mutable store of the bus: resonators, drive, delay rings and
// their descriptors, effect states.
void resetBus();
