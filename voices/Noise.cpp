// The shift-register noise source (feedback x^31 + x^3 + 1, eight steps a call).
#include "voices/Noise.h"

void nextNoise()
{
    stepNoise();
}
