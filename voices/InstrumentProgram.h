// Instrument programs: 51 parameters each, stored as signed mantissa bytes with
// one shared power-of-two exponent per parameter, decoded once at set-up.
#pragma once

#include <cstdint>

constexpr int kProgramCount = 12;
constexpr int kParameterCount = 51;

// Parameter numbers. 0 .. 10 are the live parameters a lane keeps and
// setParameter changes; the rest take effect at a program change or are read
// at each note on and note off.
enum ParameterIndex : int {
    kParamPan = 0,
    kParamSendLevel0 = 1,  // send levels 0 .. 4 are 1 .. 5
    kParamPitchOffset = 6,
    kParamPitchEnvelopeDepth = 7,
    kParamVibratoDepth = 8,
    kParamGlideRate = 9,
    kParamNoiseLevel = 10,
    kParamOscillator1Level = 11,  // level, ratio exponent, shape; three per slot
    kParamEnvelope1Attack = 20,   // attack, decay, sustain, release; four per envelope
    kParamFilter1Cutoff = 32,     // cutoff, damping, key tracking, envelope depth,
                                  // LFO depth, deviation gain, low gain, band gain; eight per filter
    kParamLfoRate = 48,
    kParamLfoFade = 49,
    kParamLfoShape = 50,
};
constexpr int kLiveParameterCount = 11;

struct InstrumentProgram {
    float parameters[kParameterCount];
};

// The stored programs and the exponents they share.
extern const int8_t kProgramMantissas[kProgramCount][kParameterCount];
extern const int8_t kParameterExponents[kParameterCount];

// The decoded programs that the voice lanes refer to; filled by decodePrograms.
extern InstrumentProgram decodedPrograms[kProgramCount];

// out[k] = mantissas[k] x 2^exponents[k], exact in a 32-bit float.
void decodeParameters(const int8_t* mantissas, const int8_t* exponents, int count, float* out);

// Decodes the 12 programs of a song's table (the built-in song passes
// kProgramMantissas; null means the same) into decodedPrograms.
void decodePrograms(const int8_t (*mantissas)[kParameterCount]);
