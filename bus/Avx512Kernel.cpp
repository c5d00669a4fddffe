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
#include "state/ProgramState.h"
#include "voices/Bundle.h"
#include "voices/ChannelPass.h"
#include "voices/Noise.h"

namespace {

// The ten sums of the sends, four per register.
static_assert(kSendCount == 5, "PackedSends holds sends 0 .. 3 four to a register and send 4 apart: five sends");
struct PackedSends {
    Float16 rights;  // quarters: right of sends 0 .. 3
    Float16 lefts;   // quarters: left of sends 0 .. 3
    Float16 send4;   // quarters: right, right, left, left of send 4
};

QVX_INLINE void unpackSends(const PackedSends& p, SendPair* s)
{
    s[0].right = p.rights.quarter<0>();
    s[1].right = p.rights.quarter<1>();
    s[2].right = p.rights.quarter<2>();
    s[3].right = p.rights.quarter<3>();
    s[0].left = p.lefts.quarter<0>();
    s[1].left = p.lefts.quarter<1>();
    s[2].left = p.lefts.quarter<2>();
    s[3].left = p.lefts.quarter<3>();
    s[4].right = p.send4.quarter<0>();
    s[4].left = p.send4.quarter<2>();
}

// The channels' fields for the length of a block, gathered four channels to
// a register when the block starts and scattered back when it ends, so that
// within the block every field is one aligned load or store.
ChannelFieldCache<Duo<Float16, Float4>> fields16;

// The kept poles and pitch ratios (see keptPole) of channels 0 .. 3 and of
// channel 4 apart, stamped with the run: a new run forgets them.
KeptPole<Float16> keptPoles16[2];
KeptPole<Float4> keptPoles4[2];
KeptRatio<Float16> keptRatio16;
KeptRatio<Float4> keptRatio4;
uint32_t runStamp;

// Channels 0 .. 3 as the quarters of one register, channel 4 on its own.
static_assert(kChannelCount == 5,
              "Channels16 works channels 0 .. 3 in one register and channel 4 in another: five channels");
struct Channels16 {
    using Value = Duo<Float16, Float4>;

    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const
    {
        SinCosT<Value> p;
        keptPole(keptPoles16[filter], runStamp, cutoff.first, damping.first, p.sine.first, p.cosine.first);
        keptPole(keptPoles4[filter], runStamp, cutoff.second, damping.second, p.sine.second, p.cosine.second);
        return p;
    }
    QVX_INLINE Value cachedRatio(const Value& pitch) const
    {
        return {keptRatio(keptRatio16, runStamp, pitch.first), keptRatio(keptRatio4, runStamp, pitch.second)};
    }

    QVX_INLINE const Value& param(const Float4& field) const { return fields16.fields[channelFieldIndex(field)]; }
    QVX_INLINE const Value& get(const Float4& field) const { return fields16.fields[channelFieldIndex(field)]; }
    // Member by member: a copy of the whole record would move the padding
    // after the four-lane part as one sixteen-lane load of what was just
    // stored four lanes wide, which stalls.
    QVX_INLINE void put(const Float4& field, const Value& v) const
    {
        Value& slot = fields16.fields[channelFieldIndex(field)];
        slot.first = v.first;
        slot.second = v.second;
    }

    // From and to `channels` themselves.
    static QVX_INLINE Value gather(size_t offset)
    {
        return {Float16::join(channelField(channels[0], offset), channelField(channels[1], offset),
                              channelField(channels[2], offset), channelField(channels[3], offset)),
                channelField(channels[4], offset)};
    }
    static QVX_INLINE void scatter(size_t offset, const Value& v)
    {
        channelField(channels[0], offset) = v.first.quarter<0>();
        channelField(channels[1], offset) = v.first.quarter<1>();
        channelField(channels[2], offset) = v.first.quarter<2>();
        channelField(channels[3], offset) = v.first.quarter<3>();
        channelField(channels[4], offset) = v.second;
    }
    // Into the packed sums (see PackedSends): the products for sends 0 .. 3
    // are transposed so that channel c's share of all four sends lands in one
    // register; channel by channel, in channel order, as the sums are defined.
    QVX_INLINE void addSends(PackedSends& sends, const Value& right, const Value& left, const Value* levels) const
    {
        addSide(sends.rights, right, levels);
        addSide(sends.lefts, left, levels);
        const Float16 r4 = right.first * levels[4].first;
        const Float16 l4 = left.first * levels[4].first;
        sends.send4 = Float16{_mm512_shuffle_f32x4(r4.m, l4.m, 0x00)} + sends.send4;
        sends.send4 = Float16{_mm512_shuffle_f32x4(r4.m, l4.m, 0x55)} + sends.send4;
        sends.send4 = Float16{_mm512_shuffle_f32x4(r4.m, l4.m, 0xAA)} + sends.send4;
        sends.send4 = Float16{_mm512_shuffle_f32x4(r4.m, l4.m, 0xFF)} + sends.send4;
        const Float4 r44 = right.second * levels[4].second;
        const Float4 l44 = left.second * levels[4].second;
        sends.send4 = Float16::join(r44, r44, l44, l44) + sends.send4;
    }

    static QVX_INLINE void addSide(Float16& sums, const Value& side, const Value* levels)
    {
        const __m512 p0 = (side.first * levels[0].first).m;
        const __m512 p1 = (side.first * levels[1].first).m;
        const __m512 p2 = (side.first * levels[2].first).m;
        const __m512 p3 = (side.first * levels[3].first).m;
        const __m512 t0 = _mm512_shuffle_f32x4(p0, p1, 0x44);
        const __m512 t1 = _mm512_shuffle_f32x4(p0, p1, 0xEE);
        const __m512 t2 = _mm512_shuffle_f32x4(p2, p3, 0x44);
        const __m512 t3 = _mm512_shuffle_f32x4(p2, p3, 0xEE);
        sums = Float16{_mm512_shuffle_f32x4(t0, t2, 0x88)} + sums;  // channel 0
        sums = Float16{_mm512_shuffle_f32x4(t0, t2, 0xDD)} + sums;  // channel 1
        sums = Float16{_mm512_shuffle_f32x4(t1, t3, 0x88)} + sums;  // channel 2
        sums = Float16{_mm512_shuffle_f32x4(t1, t3, 0xDD)} + sums;  // channel 3
        sums = Float16::join(side.second * levels[0].second, side.second * levels[1].second,
                             side.second * levels[2].second, side.second * levels[3].second) +
               sums;  // channel 4
    }
};

// The resonators' fields for the length of a block, like fields16.
GroupFieldCache<Float16> groups16[kResonatorCount];

// The four groups of resonator K as the quarters of one register.
static_assert(sizeof(BusResonator::groups) == 4 * sizeof(ResonatorGroup),
              "Resonator16 works a resonator's groups as the quarters of one register: four groups");
template <int K>
struct Resonator16 {
    using Value = Float16;

    QVX_INLINE const Value& get(const Float4& field) const { return groups16[K].fields[groupFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const { groups16[K].fields[groupFieldIndex(field)] = v; }
    QVX_INLINE const Value& param(const Float4& field) const { return groups16[K].fields[groupFieldIndex(field)]; }
    QVX_INLINE Value perResonator(Float4 v) const { return Float16::fourTimes(broadcastLane<K>(v)); }
    // Each mode's contribution goes to ten sums (five sends, right and left).
    // Those sums are kept as (send 0 .. 3 right), (send 0 .. 3 left) and
    // (send 4 right, again, send 4 left, again), one four-lane sum per quarter,
    // so that one multiply and one add serve four sums; group by group, in
    // group order, as the sums are defined.
    QVX_INLINE void addSends(PackedSends& sends, const Value& right, const Value& left,
                             const ResonatorDrive& drive) const
    {
        const Float16 levels = {
            _mm512_permutexvar_ps(_mm512_set_epi32(K + 12, K + 12, K + 12, K + 12, K + 8, K + 8, K + 8, K + 8, K + 4,
                                                   K + 4, K + 4, K + 4, K, K, K, K),
                                  Float16::join(drive.exciterSendLevels[0], drive.exciterSendLevels[1],
                                                drive.exciterSendLevels[2], drive.exciterSendLevels[3])
                                      .m)};
        const Float16 level4 = Float16::splat(drive.exciterSendLevels[4].lane(K));
        addQuarter<0>(sends, right, left, levels, level4);
        addQuarter<1>(sends, right, left, levels, level4);
        addQuarter<2>(sends, right, left, levels, level4);
        addQuarter<3>(sends, right, left, levels, level4);
    }

    template <int g>
    static QVX_INLINE void addQuarter(PackedSends& sends, const Value& right, const Value& left, Float16 levels,
                                      Float16 level4)
    {
        constexpr int kAll = g * 0x55;
        const Float16 r = {_mm512_shuffle_f32x4(right.m, right.m, kAll)};
        const Float16 l = {_mm512_shuffle_f32x4(left.m, left.m, kAll)};
        const Float16 both = {_mm512_shuffle_f32x4(right.m, left.m, kAll)};
        sends.rights = r * levels + sends.rights;
        sends.lefts = l * levels + sends.lefts;
        sends.send4 = both * level4 + sends.send4;
    }
};

// Gathers every field of the channels and resonators into the block copies.
void gatherBlockState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        fields16.fields[i] = Channels16::gather(kFirstChannelField + sizeof(Float4) * i);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            groups16[k].fields[i] = Float16::join(groupField(k, 0, offset), groupField(k, 1, offset),
                                                  groupField(k, 2, offset), groupField(k, 3, offset));
        }
    }
}

void scatterBlockState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        Channels16::scatter(kFirstChannelField + sizeof(Float4) * i, fields16.fields[i]);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            const Float16& v = groups16[k].fields[i];
            groupField(k, 0, offset) = v.quarter<0>();
            groupField(k, 1, offset) = v.quarter<1>();
            groupField(k, 2, offset) = v.quarter<2>();
            groupField(k, 3, offset) = v.quarter<3>();
        }
    }
}

// updateResonatorDrive, reading channel 0 from the block copy.
QVX_INLINE void updateDriveFromBlock()
{
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch = channels[0];  // names the fields
    const Channels16 set;
    drive.gateLevel = max4(min4(drive.gateLevel + drive.gateStep, Float4::splat(1.0f)), Float4::zero());
    drive.excitation =
        (set.get(ch.filters[0].filter.stage2Real).first.quarter<0>() * set.get(ch.velocity).first.quarter<0>()) *
        drive.gateLevel;
    drive.exciterPan = set.get(ch.liveParameters[kLivePan]).first.quarter<0>();
    for (int j = 0; j < kSendCount; ++j) {
        drive.exciterSendLevels[j] = set.get(ch.liveParameters[kLiveSendLevel0 + j]).first.quarter<0>();
    }
}

}  // namespace

// Between two events nothing but this loop touches the channels and
// resonators, so their state stays in the block copies for the whole block.
void renderSamplesAvx512(uint32_t* out, uint32_t count)
{
    gatherBlockState();
    ++runStamp;
    for (uint32_t n = 0; n < count; ++n) {
        PackedSends packed = {Float16::zero(), Float16::zero(), Float16::zero()};
        stepNoise();
        const float noise = programState.noiseValue;
        channelPass(Channels16{}, Channels16::Value::splat(noise), packed);

        updateDriveFromBlock();
        resonatorPass(Resonator16<0>{}, resonatorDrive, Float16::splat(noise), packed);
        resonatorPass(Resonator16<1>{}, resonatorDrive, Float16::splat(noise), packed);
        resonatorPass(Resonator16<2>{}, resonatorDrive, Float16::splat(noise), packed);
        unpackSends(packed, sendAccumulators);
        out[n] = busStage();
    }
    scatterBlockState();
}
