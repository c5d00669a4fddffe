// The stages of a sample after the channels and resonators: folding of the
// sends, chorus, echo, reverb and the conversion of the main mix to the packed
// frame. Internal linkage: each translation unit built for its own instruction
// set keeps its own copy.
#pragma once

#include <cstdint>

#include "bus/Effects.h"
#include "voices/Float4.h"
#include "voices/SendAccumulators.h"

namespace {

constexpr float kOutputScale = 4000.0f;
constexpr float kChorusDepth = 0.05f / 1024.0f;  // exact: a power-of-two division
constexpr float kChorusFrames20ms = 882.0f;
constexpr float kEchoFeedback = 0.4f;
constexpr float kEchoToReverb = 0.02f;

// (R, L, R, L) with R = (x0 + x2) + (x1 + x3) and L the same over the left.
QVX_INLINE Float4 foldSend(const SendPair& send)
{
    const Float4 s = shuffle4<0, 1, 0, 1>(send.right, send.left) + shuffle4<2, 3, 2, 3>(send.right, send.left);
    return shuffle4<0, 2, 0, 2>(s, s) + shuffle4<1, 3, 1, 3>(s, s);
}

// Lane 0 (right) and lane 1 (left), limited (a NaN takes the upper limit in
// the min), rounded to nearest with ties to even, packed right << 16 | left.
QVX_INLINE uint32_t packFrame(Float4 scaled)
{
    const Float4 limited = max4(min4(scaled, Float4::splat(32767.0f)), Float4::splat(-32768.0f));
    int32_t pcm[4];
    roundLanes(limited, pcm);
    return (static_cast<uint32_t>(pcm[0]) << 16) | (static_cast<uint32_t>(pcm[1]) & 0xFFFFu);
}

// The chorus delays that the LFO's stage 1 real state sets: the right lanes
// (0 and 2) and the left lanes (1 and 3) move in opposite directions around
// 882 frames, each pair with one delay.
QVX_INLINE Float4 chorusDelaysAt(Float4 lfoReal)
{
    const Float4 one = Float4::splat(1.0f);
    const Float4 m = broadcastLane<0>(lfoReal) * Float4::splat(kChorusDepth);
    // Sums with the constant 1, then their products by a constant above 1,
    // none of them denormal.
    const Float4 up = addUnflushed(one, m);
    const Float4 down = subUnflushed(one, m);
    const Float4 delays = mulUnflushed(shuffle4<0, 0, 0, 0>(up, down), Float4::splat(kChorusFrames20ms));
    return shuffle4<0, 2, 1, 3>(delays, delays);
}

// One step of the chorus LFO, which runs free (input 0), and its delays.
QVX_INLINE Float4 chorusDelays(ResonantFilter& lfo)
{
    filterStep(lfo, Float4::zero());
    return chorusDelaysAt(lfo.stage1Real);
}

// The echo filter's input from the line's output.
QVX_INLINE Float4 echoFeed(Float4 a)
{
    return a * Float4::splat(kEchoFeedback);
}

// The echo's return from the line's output: scaled and filtered.
QVX_INLINE Float4 echoReturn(ResonantFilter& filter, Float4 a)
{
    return filterStep(filter, echoFeed(a)).low;
}

// A comb's output from what its ring gives back: scaled by the feedback,
// high-passed by the low cut's remainder, smoothed by the high cut. Written
// for any four-lane-wise V, so that two combs may share a wider register.
template <class V>
QVX_INLINE V combFilter(V ringOutput, V feedback, SmootherT<V>& lowCut, SmootherT<V>& highCut)
{
    const V h = glideStep(lowCut, ringOutput * feedback).rest;
    return glideStep(highCut, h).state;
}

// One sample of the bus from the five sends, which it leaves folded.
QVX_INLINE uint32_t busStage()
{
    Float4 send[kSendCount];
    for (int k = 0; k < kSendCount; ++k) send[k] = foldSend(sendAccumulators[k]);

    // Chorus: one modulated delay for sends 1 and 4.
    const Float4 c = delayRead(chorusLine, chorusDelays(chorusLfo));
    send[0] = send[0] + shuffle4<0, 1, 0, 1>(c, c);
    send[3] = send[3] + shuffle4<2, 3, 2, 3>(c, c);
    delayWrite(chorusLine, shuffle4<0, 1, 0, 1>(send[1], send[4]));

    // Echo: every pass through the line is filtered, scaled and swaps sides.
    const Float4 a = delayReadAtOneDelay(echoLine, echoTap);
    const Float4 e = echoReturn(echoFilter, a);
    send[0] = e + send[0];
    send[2] = Float4::splat(kEchoToReverb) * e + send[2];
    const Float4 w = e + send[3];
    delayWrite(echoLine, shuffle4<1, 0, 3, 2>(w, w));

    // Reverb: six four-lane combs fed by send 2; lanes 0 and 2 carry the
    // right side, lanes 1 and 3 the left.
    const Float4 reverbInput = shuffle4<0, 1, 0, 1>(send[2], send[2]);
    Float4 s = Float4::zero();
#pragma GCC unroll 6
    for (int k = 0; k < kCombCount; ++k) {
        Comb& comb = combs[k];
        const Float4 o = combFilter(skewedRead(comb.line, comb.tap), comb.feedback, comb.lowCut, comb.highCut);
        s = s + o;
        skewedWrite(comb.line, comb.tap, o + reverbInput);
    }
    const Float4 mainMix = shuffle4<0, 1, 0, 1>(s, s) + shuffle4<2, 3, 2, 3>(s, s) + send[0];

    sendAccumulators[0].right = mainMix;
    for (int k = 1; k < kSendCount; ++k) sendAccumulators[k].right = send[k];
    // A flushed sum times a constant above 1: never denormal.
    return packFrame(mulUnflushed(mainMix, Float4::splat(kOutputScale)));
}

}  // namespace
