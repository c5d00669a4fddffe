// The resonator pass, written once over a set of resonator groups: the set
// names the groups worked together, gathers their fields into one value and
// scatters them back, and adds their outputs to the sends in resonator and
// group order. `get` reads a field that changes while playing, `param` one
// that only the set-up writes. Everything here has internal linkage so that each translation
// unit built for its own instruction set keeps its own code.
#pragma once

#include <cstddef>

#include "bus/BusResonator.h"
#include "voices/Channel.h"
#include "voices/SendAccumulators.h"

namespace {

// Byte offset of a field within a ResonatorGroup, from the first group's copy.
QVX_INLINE size_t groupFieldOffset(const Float4& field)
{
    return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&field) -
                               reinterpret_cast<const unsigned char*>(&busResonators[0].groups[0]));
}

QVX_INLINE Float4& groupField(int resonator, int group, size_t offset)
{
    return *reinterpret_cast<Float4*>(reinterpret_cast<unsigned char*>(&busResonators[resonator].groups[group]) +
                                      offset);
}

// Fields as Float4 positions within a group.
constexpr int kGroupFieldCount = static_cast<int>(sizeof(ResonatorGroup) / sizeof(Float4));
static_assert(sizeof(ResonatorGroup) == 4 * sizeof(Float4) + 2 * sizeof(ResonantFilter) + sizeof(Smoother) &&
                  sizeof(ResonantFilter) == 7 * sizeof(Float4) && sizeof(Smoother) == 2 * sizeof(Float4),
              "group fields are Float4s: ResonatorGroup holds Float4 fields only");

QVX_INLINE int groupFieldIndex(const Float4& field)
{
    return static_cast<int>(groupFieldOffset(field) / sizeof(Float4));
}

// Every field of a set's groups gathered as the set's value: the wide builds
// gather them when a run starts and scatter them back when it ends.
template <class Value>
struct GroupFieldCache {
    Value fields[kGroupFieldCount];
};

template <class Set>
QVX_INLINE ResonantFilterT<typename Set::Value> loadFilter(const Set& set, const ResonantFilter& f)
{
    return {set.param(f.sinCoefficient), set.param(f.cosCoefficient), set.get(f.stage1Real), set.get(f.stage1Imag),
            set.get(f.stage1Deviation),  set.get(f.stage2Real),       set.get(f.stage2Imag)};
}

template <class Set>
QVX_INLINE void storeFilterStates(const Set& set, const ResonantFilter& f,
                                  const ResonantFilterT<typename Set::Value>& v)
{
    set.put(f.stage1Real, v.stage1Real);
    set.put(f.stage1Imag, v.stage1Imag);
    set.put(f.stage1Deviation, v.stage1Deviation);
    set.put(f.stage2Real, v.stage2Real);
    set.put(f.stage2Imag, v.stage2Imag);
}

// Every mode rung by its resonator's excitation lane and by the noise,
// normalised to unit power and scaled by its gain, then sent with the pan and
// send levels of the voice lane that excites it.
template <class Set, class Sends>
QVX_INLINE void resonatorPass(const Set& set, const ResonatorDrive& drive, typename Set::Value noise, Sends& sends)
{
    using V = typename Set::Value;
    const ResonatorGroup& group = busResonators[0].groups[0];  // names the fields
    const V one = V::splat(1.0f);
    const V x = set.perResonator(drive.excitation);
    const V pan = set.perResonator(drive.exciterPan);
    // Sums with the constant 1: never denormal.
    const V rightGain = subUnflushed(one, pan);
    const V leftGain = addUnflushed(one, pan);

    ResonantFilterT<V> exciter = loadFilter(set, group.exciterFilter);
    const FilterOutputT<V> ex = filterStep(exciter, x);
    storeFilterStates(set, group.exciterFilter, exciter);
    const V m = ex.low * set.param(group.lowMix) + ex.band * set.param(group.bandMix);

    ResonantFilterT<V> noiseFilter = loadFilter(set, group.noiseFilter);
    const V nb = filterStep(noiseFilter, noise).band;
    storeFilterStates(set, group.noiseFilter, noiseFilter);

    const V s = nb + m;
    SmootherT<V> follower{set.param(group.powerFollower.coefficient), set.get(group.powerFollower.state)};
    const V power = glideStep(follower, s * s).state;
    set.put(group.powerFollower.state, follower.state);
    const V r = sqrt4(power);
    const V gain = set.get(group.gain) + set.get(group.gainSlope);
    set.put(group.gain, gain);
    const V out = (gain / r) * s;
    set.addSends(sends, rightGain * out, leftGain * out, drive);
}

// The drive of this sample: gates, excitation from channel 0's filter 1, and
// channel 0's pan and send levels.
QVX_INLINE void updateResonatorDrive()
{
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch0 = channels[0];
    drive.gateLevel = max4(min4(drive.gateLevel + drive.gateStep, Float4::splat(1.0f)), Float4::zero());
    drive.excitation = (ch0.filters[0].filter.stage2Real * ch0.velocity) * drive.gateLevel;
    drive.exciterPan = ch0.liveParameters[kLivePan];
    for (int j = 0; j < kSendCount; ++j) drive.exciterSendLevels[j] = ch0.liveParameters[kLiveSendLevel0 + j];
}

}  // namespace
