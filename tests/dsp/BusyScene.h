// A fixed, busy workload for the sample loop: every lane of every channel
// playing, the three resonators open and sounding, and a schedule of voice
// events. Used by the golden render and by the speed probe.
#pragma once

#include <cstdint>

#include "bus/BusResonator.h"
#include "voices/VoiceEvents.h"

// Programs on all twenty lanes, notes on, resonator gains and gates set.
inline void startBusyScene()
{
    for (uint32_t c = 0; c < 5; ++c) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint32_t track = 4 * c + lane;
            programChange(voiceLane(c, lane), track % 12);
            noteOn(voiceLane(c, lane), 36 + static_cast<int32_t>((track * 7) % 36),
                   60 + static_cast<int32_t>(track * 3));
        }
    }
    for (BusResonator& r : busResonators) {
        for (int g = 0; g < 4; ++g) {
            r.groups[g].gain = Float4::fromLanes(0.2f, 0.05f, 0.1f, 0.02f);
            r.groups[g].gainSlope = Float4::splat(1e-7f);
        }
    }
    resonatorDrive.gateStep = Float4::fromLanes(4e-05f, 4e-05f, 4e-05f, 0.0f);
}

// The events due before frame n: every 5000 frames one lane in turn is
// released, re-pitched, re-programmed or has a live parameter changed.
inline void busySceneEvents(uint32_t n)
{
    if (n == 0 || n % 5000 != 0) return;
    const uint32_t step = n / 5000;
    const uint32_t track = (step * 7) % 20;
    const VoiceLane target = voiceLane(track / 4, track % 4);
    switch (step % 4) {
    case 0:
        noteOff(target);
        break;
    case 1:
        noteOn(target, 40 + static_cast<int32_t>(step % 30), 100);
        break;
    case 2:
        programChange(target, step % 13);
        break;
    default:
        setParameter(target, step % 11, static_cast<int32_t>(step % 64) - 20);
        break;
    }
    if (step % 8 == 3) resonatorDrive.gateStep.setLane(static_cast<int>(step % 3), -0.0011f);
    if (step % 8 == 6) resonatorDrive.gateStep.setLane(static_cast<int>(step % 3), 4e-05f);
}
