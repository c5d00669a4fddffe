// The channel stage of every sample in its portable form: five channels, four
// voice lanes each, all five worked side by side in one straight-line pass.
#include "voices/Channel.h"

#include <cstring>

#include "platform/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Noise.h"

ChannelState channels[kChannelCount];
SendPair sendAccumulators[kSendCount];
uint32_t channelEdits;

namespace {

using AllValue = Bundle<Float4, kChannelCount>;

QVX_INLINE bool sameBits(const AllValue& a, const AllValue& b) {
    bool same = true;
    for (int c = 0; c < kChannelCount; ++c) same &= sameBits4(a.part[c], b.part[c]);
    return same;
}

// The latest pole of each filter and the cutoff it came from. The pole is a
// function of the cutoff's bits and of the damping, which only the voice
// events change; so while no event has come and a cutoff stays the same, so
// does its pole (held notes on steady filters), and it is reused.
struct PoleMemo {
    AllValue cutoff[2];
    SinCosT<AllValue> pole[2];
    uint32_t edits[2];
    bool valid[2];
};
PoleMemo poleMemo;

// All five channels at once, one Float4 part each, so that the long
// dependency chains of the series run interleaved.
struct AllChannels {
    using Value = AllValue;

    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const {
        if (poleMemo.valid[filter] && poleMemo.edits[filter] == channelEdits && sameBits(cutoff, poleMemo.cutoff[filter])) {
            return poleMemo.pole[filter];
        }
        const SinCosT<Value> p = filterPole(cutoff, damping);
        poleMemo.cutoff[filter] = cutoff;
        poleMemo.pole[filter] = p;
        poleMemo.edits[filter] = channelEdits;
        poleMemo.valid[filter] = true;
        return p;
    }

    QVX_INLINE Value get(const Float4& field) const {
        const size_t offset = channelFieldOffset(field);
        Value v;
        for (int c = 0; c < kChannelCount; ++c) v.part[c] = channelField(channels[c], offset);
        return v;
    }
    QVX_INLINE Value param(const Float4& field) const { return get(field); }
    QVX_INLINE void put(const Float4& field, const Value& v) const {
        const size_t offset = channelFieldOffset(field);
        for (int c = 0; c < kChannelCount; ++c) channelField(channels[c], offset) = v.part[c];
    }
    // Channel by channel, in channel order, as the sums are defined.
    QVX_INLINE void addSends(SendPair* sends, const Value& right, const Value& left, const Value* levels) const {
        for (int k = 0; k < kSendCount; ++k) {
            for (int c = 0; c < kChannelCount; ++c) {
                sends[k].right = right.part[c] * levels[k].part[c] + sends[k].right;
                sends[k].left = left.part[c] * levels[k].part[c] + sends[k].left;
            }
        }
    }
};

}  // namespace

void renderChannels() {
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    stepNoise();
#if defined(QVX_CHANNELS_ONE_AT_A_TIME)
    const Float4 noise = Float4::splat(programState.noiseValue);
    SendPair* all = sends;
    for (int c = 0; c < kChannelCount; ++c) channelPass(SingleChannel{&channels[c]}, noise, all);
#else
    SendPair* all = sends;
    channelPass(AllChannels{}, AllChannels::Value::splat(programState.noiseValue), all);
#endif
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
}

void resetVoices() {
    std::memset(static_cast<void*>(channels), 0, sizeof channels);
    ++channelEdits;
    poleMemo.valid[0] = poleMemo.valid[1] = false;
    std::memset(static_cast<void*>(sendAccumulators), 0, sizeof sendAccumulators);
    std::memset(static_cast<void*>(decodedPrograms), 0, sizeof decodedPrograms);
}
