// Set-up and per-sample stage of the three bus resonators.
#include "bus/BusResonator.h"

#include "state/ProgramState.h"
#include "voices/Channel.h"
#include "voices/InstrumentProgram.h"
#include "voices/SendAccumulators.h"
#include "voices/Bundle.h"
#include "bus/ResonatorPass.h"

BusResonator busResonators[kResonatorCount];
// gateLevel carries over from sample to sample, while the excitation, pan and send levels are
// refreshed from channel 0 each time.
ResonatorDrive resonatorDrive;

// Parameters: base angle, frequency ratio, damping of mode 0's exciter filter,
// damping of the other exciter filters, damping of the noise filters, follower
// coefficient, mode 0's low mix, then the band mixes of modes 1 .. 15.
const int8_t kResonatorExponents[kResonatorParameterCount] = {
    -10, -6, -11, -11, -10, -16, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};

const int8_t kResonatorParameters[kResonatorCount][kResonatorParameterCount] = {
    {70, 79, -70, -70, -81, 89, 127, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
    {42, 81, -70, -70, -81, 89, 127, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
    {50, 78, -70, -45, -81, 89, 127, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
};

namespace {
constexpr int kModeCount = 16;
// Positions in a parameter set, in the same order as kResonatorExponents. The band mix of mode m
// (1 .. 15) lies at kFirstLowGain + m, so mode 15 uses index 21, the last of the 22.
enum ResonatorParameter : int {
    kBaseFrequency = 0,
    kFrequencyRatio = 1,
    kFirstDamping = 2,
    kExciterDamping = 3,
    kNoiseDamping = 4,
    kFollowerCoefficient = 5,
    kFirstLowGain = 6,
};
}  // namespace

void resonatorModeAngles(float baseFrequency, float ratio, float angles[16])
{
    angles[0] = baseFrequency;
    // Rounding builds up along this chain, so computing a mode directly as a power of the ratio
    // could give different bits.
    for (int i = 0; i + 1 < kModeCount; ++i) angles[i + 1] = angles[i] * ratio;
}

// Sets coefficients and mixes but leaves gain, gainSlope and the running state of the filters and
// the follower as they were.
void setupResonator(const int8_t* parameters, BusResonator& resonator)
{
    float p[kResonatorParameterCount];
    decodeParameters(parameters, kResonatorExponents, kResonatorParameterCount, p);

    float w[kModeCount];
    resonatorModeAngles(p[kBaseFrequency], p[kFrequencyRatio], w);

    for (int g = 0; g < 4; ++g) {
        ResonatorGroup& group = resonator.groups[g];
        float lowMix[4], bandMix[4], damping[4];
        for (int j = 0; j < 4; ++j) {
            // Group 2, lane 3 is mode 11, whose band mix is p[17].
            const int mode = 4 * g + j;
            // Mode 0 takes its signal from the exciter filter's low output alone, the other modes
            // from the band output alone.
            lowMix[j] = mode == 0 ? p[kFirstLowGain] : 0.0f;
            bandMix[j] = mode == 0 ? 0.0f : p[kFirstLowGain + mode];
            damping[j] = mode == 0 ? p[kFirstDamping] : p[kExciterDamping];
        }
        group.lowMix = Float4::load(lowMix);
        group.bandMix = Float4::load(bandMix);
        group.powerFollower.coefficient = Float4::splat(p[kFollowerCoefficient]);

        const Float4 angle = Float4::load(&w[4 * g]);
        // The radius depends on the mode's angle as well as its damping, so modes that share a
        // damping value still get their own radius.
        const Float4 exciterRadius = binomialPower(Float4::load(damping), angle);
        const Float4 noiseRadius = binomialPower(Float4::splat(p[kNoiseDamping]), angle);
        const SinCos sc = sinCos(angle);
        // Both filters of a mode turn by the same angle and differ in radius, which is why one
        // sine and cosine pair serves them both.
        group.exciterFilter.sinCoefficient = exciterRadius * sc.sine;
        group.exciterFilter.cosCoefficient = exciterRadius * sc.cosine;
        group.noiseFilter.sinCoefficient = noiseRadius * sc.sine;
        group.noiseFilter.cosCoefficient = noiseRadius * sc.cosine;
    }
}

namespace {

// The groups of Count resonators from First on, one Float4 part per group.
template <int First, int Count>
struct ResonatorGroups {
    static constexpr int kParts = Count * 4;
    using Value = Bundle<Float4, kParts>;

    // The reference serves to name a field by its place inside a group, so it must refer to a real
    // group member, not to a copy of its value.
    QVX_INLINE Value get(const Float4& field) const
    {
        const size_t offset = groupFieldOffset(field);
        Value v;
        // Part p is group p % 4 of resonator First + p / 4: with First = 1, part 2 is group 2 of
        // resonator 1.
        for (int p = 0; p < kParts; ++p) v.part[p] = groupField(First + p / 4, p % 4, offset);
        return v;
    }
    QVX_INLINE Value param(const Float4& field) const { return get(field); }
    QVX_INLINE void put(const Float4& field, const Value& v) const
    {
        const size_t offset = groupFieldOffset(field);
        for (int p = 0; p < kParts; ++p) groupField(First + p / 4, p % 4, offset) = v.part[p];
    }
    // Lane k of a drive field in every lane of resonator k's parts.
    QVX_INLINE Value perResonator(Float4 v) const
    {
        static_assert(kResonatorCount == 3, "perResonator broadcasts drive lanes 0, 1 and 2: three resonators");
        const Float4 lanes[kResonatorCount] = {broadcastLane<0>(v), broadcastLane<1>(v), broadcastLane<2>(v)};
        Value r;
        // With First = 2 and Count = 1, parts 0 .. 3 all take lanes[2].
        for (int p = 0; p < kParts; ++p) r.part[p] = lanes[First + p / 4];
        return r;
    }
    // Resonator by resonator and group by group, as the sums are defined.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const ResonatorDrive& drive) const
    {
        // Each send has its own sums, so looping over sends on the outside is harmless. The order
        // of parts within a send matters, because float addition rounds at every step and another
        // order could change the bits.
        for (int j = 0; j < kSendCount; ++j) {
            const Value level = perResonator(drive.exciterSendLevels[j]);
            for (int p = 0; p < kParts; ++p) {
                sends[j].right = right.part[p] * level.part[p] + sends[j].right;
                sends[j].left = left.part[p] * level.part[p] + sends[j].left;
            }
        }
    }
};

}  // namespace

void renderResonators()
{
    // Must precede the passes, which read the excitation, pan and send levels it brings up to
    // date.
    updateResonatorDrive();
    SendPair sends[kSendCount];
    // The sums start from what the accumulators already hold, so the channels' share is kept and
    // the resonators add to it.
    for (int j = 0; j < kSendCount; ++j) sends[j] = sendAccumulators[j];
    const float noise = programState.noiseValue;
    SendPair* all = sends;
    // The passes run in resonator order 0, 1, 2, the same order as in renderSamplesAvx512, since
    // the order of additions affects the rounding.
    resonatorPass(ResonatorGroups<0, 1>{}, resonatorDrive, ResonatorGroups<0, 1>::Value::splat(noise), all);
    resonatorPass(ResonatorGroups<1, 1>{}, resonatorDrive, ResonatorGroups<1, 1>::Value::splat(noise), all);
    resonatorPass(ResonatorGroups<2, 1>{}, resonatorDrive, ResonatorGroups<2, 1>::Value::splat(noise), all);
    // Until this point the resonators' share exists just in the local sums.
    for (int j = 0; j < kSendCount; ++j) sendAccumulators[j] = sends[j];
}
