// The five sends that every voice lane and resonator mode adds into during one
// sample: send 0 is the main mix, 1 the chorus, 2 the reverb, 3 the echo and
// 4 the chorus into the echo. Cleared at the start of every sample.
#pragma once

#include "voices/Float4.h"

struct SendPair {
    Float4 right;  // per lane: (1 - pan) x amplitude x send level; after folding, (R, L, R, L)
    Float4 left;   // the same with (1 + pan); not read after folding
};

constexpr int kSendCount = 5;

extern SendPair sendAccumulators[kSendCount];
