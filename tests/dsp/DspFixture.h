// Shared set-up for the voice and bus tests: flush-to-zero for the test's
// duration and the synthesiser's start-up state without the sequencer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "GoldenScene.h"
#include "voices/FloatMode.h"
#include "voices/SendAccumulators.h"

// The bits of a float, for exact comparisons that also tell -0 from 0.
using scalar4::bitsOf;
using scalar4::floatOf;

class DspTest : public ::testing::Test {
protected:
    void SetUp() override { startSynth(); }
    void TearDown() override
    {
        resetVoices();
        resetBus();
    }

private:
    FlushToZeroScope flushToZero_;
};

// Every lane of every send holds +0, bit for bit: a -0 is something added.
inline bool sendsAreExactlyZero()
{
    for (const SendPair& s : sendAccumulators) {
        for (int j = 0; j < 4; ++j) {
            if (s.right.laneBits(j) != 0 || s.left.laneBits(j) != 0) return false;
        }
    }
    return true;
}
