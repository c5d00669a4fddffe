// The five channels of four voice lanes each, one lane per Float4 element, and
// the per-sample channel stage that adds them into the sends.
#pragma once

#include <cstdint>

#include "voices/Float4.h"
#include "voices/InstrumentProgram.h"
#include "voices/Primitives.h"

struct OscillatorSlot {
    Float4 ratio;  // frequency multiple of the lane's base increment
    Float4 level;  // gain in the oscillator sum
    Oscillator oscillator;
};

struct ChannelFilter {
    ResonantFilter filter;
    Float4 output;         // the mixed output of the latest sample
    Float4 cutoff;         // semitones from 440 Hz
    Float4 damping;        // pole radius per radian of cutoff angle is 1 + damping
    Float4 keyTracking;    // cutoff semitones per semitone of glided pitch
    Float4 envelopeDepth;  // cutoff semitones per unit of envelope 3
    Float4 lfoDepth;       // cutoff semitones per unit of LFO output
    Float4 deviationGain;  // weight of stage1Deviation
    Float4 lowGain;        // weight of stage2Real
    Float4 bandGain;       // weight of stage2Imag
};

// Positions in liveParameters, the same numbers as the program parameters.
enum LiveParameter : int {
    kLivePan = 0,
    kLiveSendLevel0 = 1,  // sends 0 .. 4 at 1 .. 5
    kLivePitchOffset = 6,
    kLivePitchEnvelopeDepth = 7,
    kLiveVibratoDepth = 8,
    kLiveGlideRate = 9,
    kLiveNoiseLevel = 10,
};

struct ChannelState {
    const InstrumentProgram* program[4];  // per lane; null until its first program change
    Float4 note;                          // note number minus 69
    Float4 velocity;                      // velocity / 127
    OscillatorSlot oscillators[3];
    Envelope envelopes[3];  // 1: filter 1 output, 2: filter 2 output, 3: pitch and cutoffs
    ChannelFilter filters[2];
    Smoother glide;    // state: glided pitch; coefficient: glide rate squared
    Oscillator lfo;    // output holds the faded LFO value
    Envelope lfoFade;  // LFO depth, 0 .. 1
    Float4 liveParameters[kLiveParameterCount];
};

constexpr int kChannelCount = 5;

extern ChannelState channels[kChannelCount];

// Counts changes to the fields that only the voice events write (the program
// values, rates, note, velocity and live parameters): every event and
// resetVoices add one, and the portable channel stage gives a kept filter pole
// or pitch ratio again only while it has not moved (the wide builds gather
// every field when a run starts and keep their poles for that run alone).
// Code that writes such a field of `channels` directly must add one too.
extern uint32_t channelEdits;

// The first stage of every sample: clears the sends, steps the noise once and
// adds the four lanes of channels 0 .. 4, in that order.
void renderChannels();

// Zeroes every mutable store of the voices: channels, sends, decoded programs.
void resetVoices();
