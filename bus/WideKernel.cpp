// The per-sample path built for AVX: channels 0+1, 2+3 and 4 (twice) in three
// eight-lane registers, each resonator's four groups in two. Every lane runs
// the same operations as in the portable build, so the bits are the same;
// only the number of lanes per instruction differs. Built with -mavx and
// called only when the processor has AVX.
#include <immintrin.h>

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/ResonatorPass.h"
#include "platform/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Float8.h"
#include "voices/Noise.h"

namespace {

using Wide2 = Bundle<Float8, 2>;

struct WideChannels;
// Channels (0, 1), (2, 3) and (4, 4): the last register holds channel 4 in
// both halves and only its low half is written back.
struct WideChannels {
    using Value = Bundle<Float8, 3>;

    // With sixteen registers, gathering afresh beats reading a gathered copy.
    QVX_INLINE Value param(const Float4& field) const { return get(field); }

    QVX_INLINE Value get(const Float4& field) const {
        const size_t offset = channelFieldOffset(field);
        Value v;
        v.part[0] = Float8::join(channelField(channels[0], offset), channelField(channels[1], offset));
        v.part[1] = Float8::join(channelField(channels[2], offset), channelField(channels[3], offset));
        v.part[2] = Float8::twice(&channelField(channels[4], offset));
        return v;
    }
    QVX_INLINE void put(const Float4& field, const Value& v) const {
        const size_t offset = channelFieldOffset(field);
        channelField(channels[0], offset) = v.part[0].low();
        channelField(channels[1], offset) = v.part[0].high();
        channelField(channels[2], offset) = v.part[1].low();
        channelField(channels[3], offset) = v.part[1].high();
        channelField(channels[4], offset) = v.part[2].low();
    }
    // Channel by channel, in channel order, as the sums are defined.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const Value* levels) const {
        for (int k = 0; k < kSendCount; ++k) {
            const Value r = right * levels[k];
            const Value l = left * levels[k];
            for (int p = 0; p < 3; ++p) {
                sends[k].right = r.part[p].low() + sends[k].right;
                sends[k].left = l.part[p].low() + sends[k].left;
                if (p == 2) break;
                sends[k].right = r.part[p].high() + sends[k].right;
                sends[k].left = l.part[p].high() + sends[k].left;
            }
        }
    }
};

// The four groups of resonator K as (0, 1) and (2, 3).
template <int K>
struct WideResonator {
    using Value = Wide2;

    QVX_INLINE Value get(const Float4& field) const {
        const size_t offset = groupFieldOffset(field);
        Value v;
        v.part[0] = Float8::join(groupField(K, 0, offset), groupField(K, 1, offset));
        v.part[1] = Float8::join(groupField(K, 2, offset), groupField(K, 3, offset));
        return v;
    }
    QVX_INLINE void put(const Float4& field, const Value& v) const {
        const size_t offset = groupFieldOffset(field);
        groupField(K, 0, offset) = v.part[0].low();
        groupField(K, 1, offset) = v.part[0].high();
        groupField(K, 2, offset) = v.part[1].low();
        groupField(K, 3, offset) = v.part[1].high();
    }
    QVX_INLINE Value param(const Float4& field) const { return get(field); }
    QVX_INLINE Value perResonator(Float4 v) const {
        const Float4 lane = broadcastLane<K>(v);
        Value r;
        r.part[0] = r.part[1] = Float8::join(lane, lane);
        return r;
    }
    // Group by group, in group order.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const ResonatorDrive& drive) const {
        for (int j = 0; j < kSendCount; ++j) {
            const Value level = perResonator(drive.exciterSendLevels[j]);
            const Value r = right * level;
            const Value l = left * level;
            for (int p = 0; p < 2; ++p) {
                sends[j].right = r.part[p].low() + sends[j].right;
                sends[j].left = l.part[p].low() + sends[j].left;
                sends[j].right = r.part[p].high() + sends[j].right;
                sends[j].left = l.part[p].high() + sends[j].left;
            }
        }
    }
};

QVX_INLINE uint32_t renderOneSample() {
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    stepNoise();
    const float noise = programState.noiseValue;
    SendPair* all = sends;
    channelPass(WideChannels{}, WideChannels::Value::splat(noise), all);

    updateResonatorDrive();
    resonatorPass(WideResonator<0>{}, resonatorDrive, Wide2::splat(noise), all);
    resonatorPass(WideResonator<1>{}, resonatorDrive, Wide2::splat(noise), all);
    resonatorPass(WideResonator<2>{}, resonatorDrive, Wide2::splat(noise), all);
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
    return busStage();
}

}  // namespace

void renderSamplesAvx(uint32_t* out, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) out[n] = renderOneSample();
}
