// Set-up and per-sample stage of the three bus resonators.
#include "bus/BusResonator.h"

#include "platform/ProgramState.h"
#include "voices/Channel.h"
#include "voices/InstrumentProgram.h"
#include "voices/SendAccumulators.h"

BusResonator busResonators[kResonatorCount];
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

void resonatorModeAngles(float baseFrequency, float ratio, float angles[16]) {
    angles[0] = baseFrequency;
    for (int i = 0; i + 1 < kModeCount; ++i) angles[i + 1] = angles[i] * ratio;
}

void setupResonator(const int8_t* parameters, BusResonator& resonator) {
    float p[kResonatorParameterCount];
    decodeParameters(parameters, kResonatorExponents, kResonatorParameterCount, p);

    float w[kModeCount];
    resonatorModeAngles(p[kBaseFrequency], p[kFrequencyRatio], w);

    for (int g = 0; g < 4; ++g) {
        ResonatorGroup& group = resonator.groups[g];
        float lowMix[4], bandMix[4], damping[4];
        for (int j = 0; j < 4; ++j) {
            const int mode = 4 * g + j;
            lowMix[j] = mode == 0 ? p[kFirstLowGain] : 0.0f;
            bandMix[j] = mode == 0 ? 0.0f : p[kFirstLowGain + mode];
            damping[j] = mode == 0 ? p[kFirstDamping] : p[kExciterDamping];
        }
        group.lowMix = Float4::load(lowMix);
        group.bandMix = Float4::load(bandMix);
        group.powerFollower.coefficient = Float4::splat(p[kFollowerCoefficient]);

        const Float4 angle = Float4::load(&w[4 * g]);
        const Float4 exciterRadius = binomialPower(Float4::load(damping), angle);
        const Float4 noiseRadius = binomialPower(Float4::splat(p[kNoiseDamping]), angle);
        const SinCos sc = sinCos(angle);
        group.exciterFilter.sinCoefficient = exciterRadius * sc.sine;
        group.exciterFilter.cosCoefficient = exciterRadius * sc.cosine;
        group.noiseFilter.sinCoefficient = noiseRadius * sc.sine;
        group.noiseFilter.cosCoefficient = noiseRadius * sc.cosine;
    }
}

namespace {

// One resonator: every mode rung by the same excitation lane and the same
// noise, normalised to unit power and scaled by its gain, then sent with the
// pan and send levels of the voice lane that excites it.
template <int k>
QVX_INLINE void resonatorPass(BusResonator& resonator, const ResonatorDrive& drive, Float4 noise, SendPair* sends) {
    const Float4 one = Float4::splat(1.0f);
    const Float4 x = broadcastLane<k>(drive.excitation);
    const Float4 pan = broadcastLane<k>(drive.exciterPan);
    const Float4 rightGain = one - pan;
    const Float4 leftGain = one + pan;
    Float4 levels[kSendCount];
    for (int j = 0; j < kSendCount; ++j) levels[j] = broadcastLane<k>(drive.exciterSendLevels[j]);

    for (int g = 0; g < 4; ++g) {
        ResonatorGroup& group = resonator.groups[g];
        const FilterOutput ex = filterStep(group.exciterFilter, x);
        const Float4 m = ex.low * group.lowMix + ex.band * group.bandMix;
        const Float4 nb = filterStep(group.noiseFilter, noise).band;
        const Float4 s = nb + m;
        const Float4 power = glideStep(group.powerFollower, s * s).state;
        const Float4 r = sqrt4(power);
        group.gain = group.gain + group.gainSlope;
        const Float4 out = (group.gain / r) * s;
        const Float4 pr = rightGain * out;
        const Float4 pl = leftGain * out;
        for (int j = 0; j < kSendCount; ++j) {
            sends[j].right = pr * levels[j] + sends[j].right;
            sends[j].left = pl * levels[j] + sends[j].left;
        }
    }
}

}  // namespace

void renderResonators() {
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch0 = channels[0];

    drive.gateLevel = max4(min4(drive.gateLevel + drive.gateStep, Float4::splat(1.0f)), Float4::zero());
    drive.excitation = (ch0.filters[0].filter.stage2Real * ch0.velocity) * drive.gateLevel;
    drive.exciterPan = ch0.liveParameters[kLivePan];
    for (int j = 0; j < kSendCount; ++j) drive.exciterSendLevels[j] = ch0.liveParameters[kLiveSendLevel0 + j];

    SendPair sends[kSendCount];
    for (int j = 0; j < kSendCount; ++j) sends[j] = sendAccumulators[j];
    const Float4 noise = Float4::splat(programState.noiseValue);
    resonatorPass<0>(busResonators[0], drive, noise, sends);
    resonatorPass<1>(busResonators[1], drive, noise, sends);
    resonatorPass<2>(busResonators[2], drive, noise, sends);
    for (int j = 0; j < kSendCount; ++j) sendAccumulators[j] = sends[j];
}
