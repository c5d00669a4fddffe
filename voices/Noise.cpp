// The shift-register noise source (feedback x^31 + x^3 + 1, eight steps a call).
#include "voices/Noise.h"

#include <cstdint>

#include "platform/ProgramState.h"

void nextNoise() {
    uint32_t s = programState.noiseState;
    for (int i = 0; i < 8; ++i) {
        const uint32_t bit = (s ^ (s >> 3)) & 1u;
        s = (s >> 1) + (bit << 30);
    }
    programState.noiseState = s;
    // s * 2^-31 - 0.5 is exact in double; the one rounding is to float.
    const double value = static_cast<double>(static_cast<int32_t>(s)) * (1.0 / 2147483648.0) - 0.5;
    programState.noiseValue = static_cast<float>(value);
}
