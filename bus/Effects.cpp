// Storage and set-up of the chorus, echo and reverb.
#include "bus/Effects.h"

DelayLine chorusLine;
ResonantFilter chorusLfo;
DelayLine echoLine;
ResonantFilter echoFilter;
DelayTap echoTap;
Comb combs[kCombCount];

// The rings; zero at start, cleared again by resetBus.
Float4 chorusRing[kChorusFrames];
Float4 echoRing[kEchoFrames];
Float4 combRings[kCombCount][kCombFrames];

namespace {
constexpr uint32_t kFrameBytes = 16;

void setupLine(DelayLine& line, Float4* ring, uint32_t frames)
{
    line.buffer = ring;
    line.byteMask = frames * kFrameBytes - 1;
}
}  // namespace

float combFeedback(uint32_t length)
{
    const double factor = static_cast<double>(0.99999f);
    double product = 1.0;
    for (uint32_t i = 0; i < length; ++i) product *= factor;
    return static_cast<float>(product);
}

void setupEffects()
{
    setupLine(chorusLine, chorusRing, kChorusFrames);

    // Lane 0 of the chorus LFO is a free-running quadrature oscillator: input
    // 0, a pole of radius 1 turning 0.000166696 radians per sample, held at
    // amplitude 1024 by the filter's limit.
    chorusLfo.sinCoefficient.setLane(0, 0.000166696f);
    chorusLfo.cosCoefficient.setLane(0, 1.0f);
    chorusLfo.stage1Real.setLane(0, 1024.0f);

    setupLine(echoLine, echoRing, kEchoFrames);
    echoTap = delayTap(echoLine, Float4::splat(kEchoDelayFrames));
    echoFilter.sinCoefficient = Float4::splat(0.037204351f);
    echoFilter.cosCoefficient = Float4::splat(0.0054722978f);

    for (int k = 0; k < kCombCount; ++k) {
        Comb& comb = combs[k];
        setupLine(comb.line, combRings[k], kCombFrames);
        comb.lowCut.coefficient = Float4::splat(0.044f);
        comb.highCut.coefficient = Float4::splat(0.8f);
        float feedback[4], delays[4];
        for (int j = 0; j < 4; ++j) {
            const uint32_t length = kCombLengths[4 * k + j];
            feedback[j] = combFeedback(length);
            delays[j] = static_cast<float>(kCombFramesPerLength * length);
        }
        comb.feedback = Float4::load(feedback);
        comb.delays = Float4::load(delays);
        comb.tap = skewedTap(comb.line, comb.delays);
    }
}
