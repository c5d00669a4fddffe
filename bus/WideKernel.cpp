// The per-sample path built for AVX: channels (0, 1) and (2, 3) in two
// eight-lane registers and channel 4 in a four-lane one, each resonator's
// groups (0, 1) and (2, 3) in two, and the ten sums of the sends two to a
// register. Every lane runs the same operations as in the portable build, so
// the bits are the same; only the number of lanes per instruction differs.
// Built with -mavx and called only when the processor has AVX.
#include <immintrin.h>

#include "bus/BusResonator.h"
#include "bus/BusStage.h"
#include "bus/ResonatorPass.h"
#include "state/ProgramState.h"
#include "voices/ChannelPass.h"
#include "voices/Float8.h"
#include "voices/Noise.h"

namespace {

// The ten sums of the sends, two per register.
static_assert(kSendCount == 5, "PackedSends holds sends 0 .. 3 two to a register and send 4 apart: five sends");
struct PackedSends {
    Float8 rights01;  // halves: right of sends 0 and 1
    Float8 rights23;  // halves: right of sends 2 and 3
    Float8 lefts01;
    Float8 lefts23;
    Float8 send4;  // halves: right and left of send 4
};

QVX_INLINE void unpackSends(const PackedSends& p, SendPair* s)
{
    s[0].right = p.rights01.low();
    s[1].right = p.rights01.high();
    s[2].right = p.rights23.low();
    s[3].right = p.rights23.high();
    s[0].left = p.lefts01.low();
    s[1].left = p.lefts01.high();
    s[2].left = p.lefts23.low();
    s[3].left = p.lefts23.high();
    s[4].right = p.send4.low();
    s[4].left = p.send4.high();
}

// Halves (a, a) and (b, b) of a register (a, b), and (a of x, a of y).
QVX_INLINE Float8 lowTwice(Float8 v)
{
    return {_mm256_permute2f128_ps(v.m, v.m, 0x00)};
}
QVX_INLINE Float8 highTwice(Float8 v)
{
    return {_mm256_permute2f128_ps(v.m, v.m, 0x11)};
}
QVX_INLINE Float8 lows(Float8 x, Float8 y)
{
    return {_mm256_permute2f128_ps(x.m, y.m, 0x20)};
}
QVX_INLINE Float8 highs(Float8 x, Float8 y)
{
    return {_mm256_permute2f128_ps(x.m, y.m, 0x31)};
}

// A source's send levels for the length of a run, laid out like the packed
// sums: (level 0, level 1), (level 2, level 3) and (level 4, level 4).
struct PackedLevels {
    Float8 levels01;
    Float8 levels23;
    Float8 levels44;
};

QVX_INLINE PackedLevels packLevels(const Float4* levels)
{
    return {Float8::join(levels[0], levels[1]), Float8::join(levels[2], levels[3]), Float8::join(levels[4], levels[4])};
}

// One four-lane source's share of every send: right and left in both halves,
// and right beside left; each sum gets right (or left) times its level, added
// after what the sum holds, as the portable sums are defined.
QVX_INLINE void addSource(PackedSends& sends, Float8 right2, Float8 left2, Float8 rightLeft, const PackedLevels& l)
{
    sends.rights01 = right2 * l.levels01 + sends.rights01;
    sends.rights23 = right2 * l.levels23 + sends.rights23;
    sends.lefts01 = left2 * l.levels01 + sends.lefts01;
    sends.lefts23 = left2 * l.levels23 + sends.lefts23;
    sends.send4 = rightLeft * l.levels44 + sends.send4;
}

// The channels' fields for the length of a run, gathered when it starts and
// scattered back when it ends, so that within the run a field is one aligned
// load or store per register.
static_assert(kChannelCount == 5, "the AVX channel sets work channels (0, 1), (2, 3) and 4: five channels");
ChannelFieldCache<Float8> pairFields[2];
ChannelFieldCache<Float4> fifthFields;
PackedLevels channelLevels[kChannelCount];

// Each register's kept poles and pitch ratio (see keptPole), stamped with
// the run: a new run forgets them.
KeptPole<Float8> pairPoles[2][2];
KeptRatio<Float8> pairRatios[2];
KeptPole<Float4> fifthPoles[2];
KeptRatio<Float4> fifthRatio;
uint32_t runStamp;

// Channels 2P and 2P + 1 as the halves of one register.
template <int P>
struct ChannelPair {
    using Value = Float8;

    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const
    {
        SinCosT<Value> p;
        keptPole(pairPoles[P][filter], runStamp, cutoff, damping, p.sine, p.cosine);
        return p;
    }
    QVX_INLINE Value cachedRatio(const Value& pitch) const { return keptRatio(pairRatios[P], runStamp, pitch); }

    QVX_INLINE const Value& param(const Float4& field) const { return pairFields[P].fields[channelFieldIndex(field)]; }
    QVX_INLINE const Value& get(const Float4& field) const { return pairFields[P].fields[channelFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const
    {
        pairFields[P].fields[channelFieldIndex(field)] = v;
    }

    // Channel 2P, then channel 2P + 1.
    QVX_INLINE void addSends(PackedSends& sends, const Value& right, const Value& left, const Value*) const
    {
        addSource(sends, lowTwice(right), lowTwice(left), lows(right, left), channelLevels[2 * P]);
        addSource(sends, highTwice(right), highTwice(left), highs(right, left), channelLevels[2 * P + 1]);
    }
};

// Channel 4 on its own.
struct FifthChannel {
    using Value = SseFloat4;

    QVX_INLINE SinCosT<Value> cachedPole(int filter, const Value& cutoff, const Value& damping) const
    {
        SinCosT<Value> p;
        keptPole(fifthPoles[filter], runStamp, cutoff, damping, p.sine, p.cosine);
        return p;
    }
    QVX_INLINE Value cachedRatio(const Value& pitch) const { return keptRatio(fifthRatio, runStamp, pitch); }

    QVX_INLINE const Value& param(const Float4& field) const { return fifthFields.fields[channelFieldIndex(field)]; }
    QVX_INLINE const Value& get(const Float4& field) const { return fifthFields.fields[channelFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const { fifthFields.fields[channelFieldIndex(field)] = v; }

    QVX_INLINE void addSends(PackedSends& sends, const Value& right, const Value& left, const Value*) const
    {
        addSource(sends, Float8::join(right, right), Float8::join(left, left), Float8::join(right, left),
                  channelLevels[4]);
    }
};

// The resonators' fields for the length of a run, like pairFields: groups
// (0, 1) and (2, 3) of each resonator.
static_assert(sizeof(BusResonator::groups) == 4 * sizeof(ResonatorGroup),
              "the AVX resonator sets work the group pairs (0, 1) and (2, 3): four groups");
GroupFieldCache<Float8> groupPairs[kResonatorCount][2];
PackedLevels resonatorLevels[kResonatorCount];

// Groups 2P and 2P + 1 of resonator K.
template <int K, int P>
struct ResonatorPair {
    using Value = Float8;

    QVX_INLINE const Value& get(const Float4& field) const { return groupPairs[K][P].fields[groupFieldIndex(field)]; }
    QVX_INLINE void put(const Float4& field, const Value& v) const
    {
        groupPairs[K][P].fields[groupFieldIndex(field)] = v;
    }
    QVX_INLINE const Value& param(const Float4& field) const { return groupPairs[K][P].fields[groupFieldIndex(field)]; }
    QVX_INLINE Value perResonator(Float4 v) const
    {
        const Float4 lane = broadcastLane<K>(v);
        return Float8::join(lane, lane);
    }
    // Group 2P, then group 2P + 1.
    QVX_INLINE void addSends(PackedSends& sends, const Value& right, const Value& left, const ResonatorDrive&) const
    {
        addSource(sends, lowTwice(right), lowTwice(left), lows(right, left), resonatorLevels[K]);
        addSource(sends, highTwice(right), highTwice(left), highs(right, left), resonatorLevels[K]);
    }
};

void gatherRunState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        const size_t offset = kFirstChannelField + sizeof(Float4) * i;
        pairFields[0].fields[i] = Float8::join(channelField(channels[0], offset), channelField(channels[1], offset));
        pairFields[1].fields[i] = Float8::join(channelField(channels[2], offset), channelField(channels[3], offset));
        fifthFields.fields[i] = channelField(channels[4], offset);
    }
    for (int c = 0; c < kChannelCount; ++c) {
        channelLevels[c] = packLevels(&channels[c].liveParameters[kLiveSendLevel0]);
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            groupPairs[k][0].fields[i] = Float8::join(groupField(k, 0, offset), groupField(k, 1, offset));
            groupPairs[k][1].fields[i] = Float8::join(groupField(k, 2, offset), groupField(k, 3, offset));
        }
    }
    // The drive's pan and send levels are channel 0's, which only the voice
    // events change: the same for every sample of the run.
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch0 = channels[0];
    drive.exciterPan = ch0.liveParameters[kLivePan];
    for (int j = 0; j < kSendCount; ++j) drive.exciterSendLevels[j] = ch0.liveParameters[kLiveSendLevel0 + j];
    static_assert(kResonatorCount == 3, "the resonators' levels are lanes 0, 1 and 2 of the drive's: three resonators");
    Float4 lane[kSendCount];
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<0>(drive.exciterSendLevels[j]);
    resonatorLevels[0] = packLevels(lane);
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<1>(drive.exciterSendLevels[j]);
    resonatorLevels[1] = packLevels(lane);
    for (int j = 0; j < kSendCount; ++j) lane[j] = broadcastLane<2>(drive.exciterSendLevels[j]);
    resonatorLevels[2] = packLevels(lane);
}

void scatterRunState()
{
    for (int i = 0; i < kChannelFieldCount; ++i) {
        const size_t offset = kFirstChannelField + sizeof(Float4) * i;
        channelField(channels[0], offset) = pairFields[0].fields[i].low();
        channelField(channels[1], offset) = pairFields[0].fields[i].high();
        channelField(channels[2], offset) = pairFields[1].fields[i].low();
        channelField(channels[3], offset) = pairFields[1].fields[i].high();
        channelField(channels[4], offset) = fifthFields.fields[i];
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        for (int i = 0; i < kGroupFieldCount; ++i) {
            const size_t offset = sizeof(Float4) * i;
            groupField(k, 0, offset) = groupPairs[k][0].fields[i].low();
            groupField(k, 1, offset) = groupPairs[k][0].fields[i].high();
            groupField(k, 2, offset) = groupPairs[k][1].fields[i].low();
            groupField(k, 3, offset) = groupPairs[k][1].fields[i].high();
        }
    }
}

// The drive's gate and excitation, from channel 0 in the run's copy (its pan
// and send levels are set for the run).
QVX_INLINE void updateDriveFromRun()
{
    ResonatorDrive& drive = resonatorDrive;
    const ChannelState& ch = channels[0];  // names the fields
    const ChannelPair<0> set;
    drive.gateLevel = max4(min4(drive.gateLevel + drive.gateStep, Float4::splat(1.0f)), Float4::zero());
    drive.excitation = (set.get(ch.filters[0].filter.stage2Real).low() * set.get(ch.velocity).low()) * drive.gateLevel;
}

// Keeps the compiler from moving memory accesses of one channel pass into the
// next. Left to itself it mixes the passes' loads and stores; with the
// boundary the song renders about 5 % faster on an AVX2 AMD EPYC (why was not
// pinned down).
QVX_INLINE void passBoundary()
{
    asm volatile("" ::: "memory");
}

QVX_INLINE uint32_t renderOneSample()
{
    PackedSends sends = {Float8::zero(), Float8::zero(), Float8::zero(), Float8::zero(), Float8::zero()};
    stepNoise();
    const float noise = programState.noiseValue;
    channelPass(ChannelPair<0>{}, Float8::splat(noise), sends);
    passBoundary();
    channelPass(ChannelPair<1>{}, Float8::splat(noise), sends);
    passBoundary();
    channelPass(FifthChannel{}, SseFloat4::splat(noise), sends);
    passBoundary();

    updateDriveFromRun();
    resonatorPass(ResonatorPair<0, 0>{}, resonatorDrive, Float8::splat(noise), sends);
    resonatorPass(ResonatorPair<0, 1>{}, resonatorDrive, Float8::splat(noise), sends);
    resonatorPass(ResonatorPair<1, 0>{}, resonatorDrive, Float8::splat(noise), sends);
    resonatorPass(ResonatorPair<1, 1>{}, resonatorDrive, Float8::splat(noise), sends);
    resonatorPass(ResonatorPair<2, 0>{}, resonatorDrive, Float8::splat(noise), sends);
    resonatorPass(ResonatorPair<2, 1>{}, resonatorDrive, Float8::splat(noise), sends);
    unpackSends(sends, sendAccumulators);
    return busStage();
}

}  // namespace

// Between two events nothing but this loop touches the channels and
// resonators, so their state stays in the run's copies for the whole run.
void renderSamplesAvx(uint32_t* out, uint32_t count)
{
    if (count == 0) return;
    gatherRunState();
    ++runStamp;
    for (uint32_t n = 0; n < count; ++n) out[n] = renderOneSample();
    scatterRunState();
}
