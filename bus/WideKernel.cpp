// The per-sample path built for AVX: channels 0+1, 2+3 and 4 (twice) in three
// eight-lane registers, each resonator's four groups in two. Every lane runs
// the same operations as in the portable build, so the bits are the same;
// only the number of lanes per instruction differs. Built with -mavx and
// called only when the processor has AVX.
#include <immintrin.h>

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/ResonatorPass.h"
#include "state/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Float8.h"
#include "voices/Noise.h"

namespace {

using Wide2 = Bundle<Float8, 2>;

// The channels' fields for the length of a run, gathered when it starts and
// scattered back when it ends, so that within the run a field is three
// aligned loads or stores.
ChannelFieldCache<Bundle<Float8, 3>> wideFields;

// Each register's kept poles and pitch ratio (see keptPole), stamped with
// the run: a new run forgets them.
KeptPole<Float8> keptPoles[2][3];
KeptRatio<Float8> keptRatios[3];
uint32_t runStamp;

// Channels (0, 1), (2, 3) and (4, 4): the last register holds channel 4 in
// both halves and only its low half is written back.
static_assert(kChannelCount == 5, "WideChannels works the channel pairs (0, 1), (2, 3) and (4, 4): five channels");
struct WideChannels {
    using Value = Bundle<Float8, 3>;

    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const {
        SinCosT<Value> p;
        for (int q = 0; q < 3; ++q) {
            keptPole(keptPoles[filter][q], runStamp, cutoff.part[q], damping.part[q], p.sine.part[q],
                     p.cosine.part[q]);
        }
        return p;
    }
    QVX_INLINE Value cachedRatio(const Value& pitch) const {
        Value r;
        for (int q = 0; q < 3; ++q) r.part[q] = keptRatio(keptRatios[q], runStamp, pitch.part[q]);
        return r;
    }

    QVX_INLINE const Value& param(const Float4& field) const { return wideFields.fields[channelFieldIndex(field)]; }
    QVX_INLINE const Value& get(const Float4& field) const { return wideFields.fields[channelFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const { wideFields.fields[channelFieldIndex(field)] = v; }

    // From and to `channels` themselves.
    static QVX_INLINE Value gather(size_t offset) {
        Value v;
        v.part[0] = Float8::join(channelField(channels[0], offset), channelField(channels[1], offset));
        v.part[1] = Float8::join(channelField(channels[2], offset), channelField(channels[3], offset));
        v.part[2] = Float8::twice(&channelField(channels[4], offset));
        return v;
    }
    static QVX_INLINE void scatter(size_t offset, const Value& v) {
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

// The resonators' fields for the length of a run, like wideFields.
GroupFieldCache<Wide2> wideGroups[kResonatorCount];

// The four groups of resonator K as (0, 1) and (2, 3).
static_assert(sizeof(BusResonator::groups) == 4 * sizeof(ResonatorGroup),
              "WideResonator works the group pairs (0, 1) and (2, 3): four groups");
template <int K>
struct WideResonator {
    using Value = Wide2;

    QVX_INLINE const Value& get(const Float4& field) const { return wideGroups[K].fields[groupFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const { wideGroups[K].fields[groupFieldIndex(field)] = v; }
    QVX_INLINE const Value& param(const Float4& field) const { return wideGroups[K].fields[groupFieldIndex(field)]; }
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

void gatherRunState() {
    for (int i = 0; i < kChannelFieldCount; ++i) {
        wideFields.fields[i] = WideChannels::gather(kFirstChannelField + sizeof(Float4) * i);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            wideGroups[k].fields[i].part[0] = Float8::join(groupField(k, 0, offset), groupField(k, 1, offset));
            wideGroups[k].fields[i].part[1] = Float8::join(groupField(k, 2, offset), groupField(k, 3, offset));
        }
    }
}

void scatterRunState() {
    for (int i = 0; i < kChannelFieldCount; ++i) {
        WideChannels::scatter(kFirstChannelField + sizeof(Float4) * i, wideFields.fields[i]);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            const Wide2& v = wideGroups[k].fields[i];
            groupField(k, 0, offset) = v.part[0].low();
            groupField(k, 1, offset) = v.part[0].high();
            groupField(k, 2, offset) = v.part[1].low();
            groupField(k, 3, offset) = v.part[1].high();
        }
    }
}

// updateResonatorDrive, reading channel 0 from the run's copy.
QVX_INLINE void updateDriveFromRun() {
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch = channels[0];  // names the fields
    const WideChannels set;
    drive.gateLevel = max4(min4(drive.gateLevel + drive.gateStep, Float4::splat(1.0f)), Float4::zero());
    drive.excitation =
        (set.get(ch.filters[0].filter.stage2Real).part[0].low() * set.get(ch.velocity).part[0].low()) *
        drive.gateLevel;
    drive.exciterPan = set.get(ch.liveParameters[kLivePan]).part[0].low();
    for (int j = 0; j < kSendCount; ++j) {
        drive.exciterSendLevels[j] = set.get(ch.liveParameters[kLiveSendLevel0 + j]).part[0].low();
    }
}

QVX_INLINE uint32_t renderOneSample() {
    SendPair sends[kSendCount];
    for (int k = 0; k < kSendCount; ++k) sends[k].right = sends[k].left = Float4::zero();
    stepNoise();
    const float noise = programState.noiseValue;
    SendPair* all = sends;
    channelPass(WideChannels{}, WideChannels::Value::splat(noise), all);

    updateDriveFromRun();
    resonatorPass(WideResonator<0>{}, resonatorDrive, Wide2::splat(noise), all);
    resonatorPass(WideResonator<1>{}, resonatorDrive, Wide2::splat(noise), all);
    resonatorPass(WideResonator<2>{}, resonatorDrive, Wide2::splat(noise), all);
    for (int k = 0; k < kSendCount; ++k) sendAccumulators[k] = sends[k];
    return busStage();
}

}  // namespace

// Between two events nothing but this loop touches the channels and
// resonators, so their state stays in the run's copies for the whole run.
void renderSamplesAvx(uint32_t* out, uint32_t count) {
    gatherRunState();
    ++runStamp;
    for (uint32_t n = 0; n < count; ++n) out[n] = renderOneSample();
    scatterRunState();
}
