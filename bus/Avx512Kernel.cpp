// The per-sample path built for AVX-512: channels 0 to 3 in one sixteen-lane
// register and channel 4 in a four-lane one, each resonator's sixteen modes in
// one register. Every lane runs the same operations as in the portable build,
// so the bits are the same. Built with -mavx512f -mavx512vl and called only
// when the processor has both.
// First, so that the AVX-512 headers come in under its warning settings.
#include "voices/Float16.h"

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/ResonatorPass.h"
#include "platform/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Float16.h"
#include "voices/Noise.h"

namespace {

ChannelFieldCache<Duo<Float16, Float4>> fields16;

// Channels 0 .. 3 as the quarters of one register, channel 4 on its own.
struct Channels16 {
    using Value = Duo<Float16, Float4>;

    QVX_INLINE const Value& param(const Float4& field) const { return fields16.fields[channelFieldIndex(field)]; }

    QVX_INLINE Value get(const Float4& field) const {
        const size_t offset = channelFieldOffset(field);
        return {Float16::join(channelField(channels[0], offset), channelField(channels[1], offset),
                              channelField(channels[2], offset), channelField(channels[3], offset)),
                channelField(channels[4], offset)};
    }
    QVX_INLINE void put(const Float4& field, const Value& v) const {
        const size_t offset = channelFieldOffset(field);
        channelField(channels[0], offset) = v.first.quarter<0>();
        channelField(channels[1], offset) = v.first.quarter<1>();
        channelField(channels[2], offset) = v.first.quarter<2>();
        channelField(channels[3], offset) = v.first.quarter<3>();
        channelField(channels[4], offset) = v.second;
    }
    // Channel by channel, in channel order, as the sums are defined.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const Value* levels) const {
        for (int k = 0; k < kSendCount; ++k) {
            const Float16 r = right.first * levels[k].first;
            const Float16 l = left.first * levels[k].first;
            sends[k].right = r.quarter<0>() + sends[k].right;
            sends[k].left = l.quarter<0>() + sends[k].left;
            sends[k].right = r.quarter<1>() + sends[k].right;
            sends[k].left = l.quarter<1>() + sends[k].left;
            sends[k].right = r.quarter<2>() + sends[k].right;
            sends[k].left = l.quarter<2>() + sends[k].left;
            sends[k].right = r.quarter<3>() + sends[k].right;
            sends[k].left = l.quarter<3>() + sends[k].left;
            sends[k].right = right.second * levels[k].second + sends[k].right;
            sends[k].left = left.second * levels[k].second + sends[k].left;
        }
    }
};

GroupFieldCache<Float16> groups16[kResonatorCount];

// The four groups of resonator K as the quarters of one register.
template <int K>
struct Resonator16 {
    using Value = Float16;

    QVX_INLINE Value get(const Float4& field) const {
        const size_t offset = groupFieldOffset(field);
        return Float16::join(groupField(K, 0, offset), groupField(K, 1, offset), groupField(K, 2, offset),
                             groupField(K, 3, offset));
    }
    QVX_INLINE void put(const Float4& field, const Value& v) const {
        const size_t offset = groupFieldOffset(field);
        groupField(K, 0, offset) = v.quarter<0>();
        groupField(K, 1, offset) = v.quarter<1>();
        groupField(K, 2, offset) = v.quarter<2>();
        groupField(K, 3, offset) = v.quarter<3>();
    }
    QVX_INLINE const Value& param(const Float4& field) const { return groups16[K].fields[groupFieldIndex(field)]; }
    QVX_INLINE Value perResonator(Float4 v) const { return Float16::fourTimes(broadcastLane<K>(v)); }
    // Group by group, in group order.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const Value* levels) const {
        for (int j = 0; j < kSendCount; ++j) {
            const Float16 r = right * levels[j];
            const Float16 l = left * levels[j];
            sends[j].right = r.quarter<0>() + sends[j].right;
            sends[j].left = l.quarter<0>() + sends[j].left;
            sends[j].right = r.quarter<1>() + sends[j].right;
            sends[j].left = l.quarter<1>() + sends[j].left;
            sends[j].right = r.quarter<2>() + sends[j].right;
            sends[j].left = l.quarter<2>() + sends[j].left;
            sends[j].right = r.quarter<3>() + sends[j].right;
            sends[j].left = l.quarter<3>() + sends[j].left;
        }
    }
};

}  // namespace

uint32_t renderSampleAvx512() {
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    if (!fields16.filled || fields16.edits != channelEdits) refreshChannelFieldCache(Channels16{}, fields16);
    stepNoise();
    const float noise = programState.noiseValue;
    channelPass(Channels16{}, Channels16::Value::splat(noise), sends);

    updateResonatorDrive();
    if (!groups16[0].filled || groups16[0].setups != resonatorSetups) {
        refreshGroupFieldCache(Resonator16<0>{}, groups16[0]);
        refreshGroupFieldCache(Resonator16<1>{}, groups16[1]);
        refreshGroupFieldCache(Resonator16<2>{}, groups16[2]);
    }
    resonatorPass(Resonator16<0>{}, resonatorDrive, Float16::splat(noise), sends);
    resonatorPass(Resonator16<1>{}, resonatorDrive, Float16::splat(noise), sends);
    resonatorPass(Resonator16<2>{}, resonatorDrive, Float16::splat(noise), sends);
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
    return busStage();
}
