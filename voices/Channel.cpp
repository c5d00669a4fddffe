// The channel stage of every sample in its portable form: five channels, four
// voice lanes each, all five worked side by side in one straight-line pass.
#include "voices/Channel.h"

#include <cstring>

#include "state/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Noise.h"

ChannelState channels[kChannelCount];
SendPair sendAccumulators[kSendCount];
uint32_t channelEdits;

namespace {

// Each channel's kept poles and pitch ratio (see keptPole).
KeptPole<Float4> keptPoles[2][kChannelCount];
KeptRatio<Float4> keptRatios[kChannelCount];

// All five channels at once, one Float4 part each, so that the long
// dependency chains of the series run interleaved.
struct AllChannels {
    using Value = Bundle<Float4, kChannelCount>;

    // Channel by channel, so that a steady channel keeps its pole while
    // another's cutoff moves.
    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const
    {
        SinCosT<Value> p;
        for (int c = 0; c < kChannelCount; ++c) {
            keptPole(keptPoles[filter][c], channelEdits, cutoff.part[c], damping.part[c], p.sine.part[c],
                     p.cosine.part[c]);
        }
        return p;
    }
    QVX_INLINE Value cachedRatio(const Value& pitch) const
    {
        Value r;
        for (int c = 0; c < kChannelCount; ++c) r.part[c] = keptRatio(keptRatios[c], channelEdits, pitch.part[c]);
        return r;
    }

    QVX_INLINE Value get(const Float4& field) const
    {
        const size_t offset = channelFieldOffset(field);
        Value v;
        for (int c = 0; c < kChannelCount; ++c) v.part[c] = channelField(channels[c], offset);
        return v;
    }
    QVX_INLINE Value param(const Float4& field) const { return get(field); }
    QVX_INLINE void put(const Float4& field, const Value& v) const
    {
        const size_t offset = channelFieldOffset(field);
        for (int c = 0; c < kChannelCount; ++c) channelField(channels[c], offset) = v.part[c];
    }
    // Channel by channel, in channel order, as the sums are defined.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const Value* levels) const
    {
        for (int k = 0; k < kSendCount; ++k) {
            for (int c = 0; c < kChannelCount; ++c) {
                sends[k].right = right.part[c] * levels[k].part[c] + sends[k].right;
                sends[k].left = left.part[c] * levels[k].part[c] + sends[k].left;
            }
        }
    }
};

}  // namespace

void renderChannels()
{
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    stepNoise();
    SendPair* all = sends;
    channelPass(AllChannels{}, AllChannels::Value::splat(programState.noiseValue), all);
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
}

void resetVoices()
{
    std::memset(static_cast<void*>(channels), 0, sizeof channels);
    ++channelEdits;
    std::memset(static_cast<void*>(keptPoles), 0, sizeof keptPoles);
    std::memset(static_cast<void*>(keptRatios), 0, sizeof keptRatios);
    std::memset(static_cast<void*>(sendAccumulators), 0, sizeof sendAccumulators);
    std::memset(static_cast<void*>(decodedPrograms), 0, sizeof decodedPrograms);
}
