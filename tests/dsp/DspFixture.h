// Shared set-up for the voice and bus tests: flush-to-zero for the test's
// duration and the synthesiser's start-up state without the sequencer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "bus/BusResonator.h"
#include "bus/Effects.h"
#include "bus/RenderSample.h"
#include "state/ProgramState.h"
#include "voices/Channel.h"
#include "voices/FloatMode.h"
#include "voices/InstrumentProgram.h"

// The bits of a float, for exact comparisons that also tell -0 from 0.
using scalar4::bitsOf;
using scalar4::floatOf;

// Everything zero, then programs, resonators, noise seed and effects set up in
// the order of the synthesiser's start-up.
inline void startSynth() {
    resetVoices();
    resetBus();
    programState.noiseState = 0;
    programState.noiseValue = 0.0f;
    decodePrograms(kProgramMantissas);
    for (int k = 0; k < kResonatorCount; ++k) setupResonator(kResonatorParameters[k], busResonators[k]);
    programState.noiseState = 1;
    setupEffects();
}

class DspTest : public ::testing::Test {
protected:
    void SetUp() override { startSynth(); }
    void TearDown() override {
        resetVoices();
        resetBus();
    }

private:
    FlushToZeroScope flushToZero_;
};
