// The four voice events the note tracks send to one lane of one channel. They
// run between samples; each touches only its lane's element of every field.
#pragma once

#include <cstdint>

#include "voices/Channel.h"

struct VoiceLane {
    ChannelState* channel;  // null for a channel number out of range: events then do nothing
    uint32_t lane;          // 0 .. 3
};

VoiceLane voiceLane(uint32_t channel, uint32_t lane);

void noteOn(VoiceLane target, int32_t note, int32_t velocity);
void noteOff(VoiceLane target);
// Indexes 51 and above are ignored; so are 11 .. 50, which name no live parameter.
void setParameter(VoiceLane target, uint32_t index, int32_t value);
// Programs 12 and above select program 0.
void programChange(VoiceLane target, uint32_t program);
