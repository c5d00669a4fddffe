// The single program-wide state record. Every layer reads and writes it, so it
// lives at the bottom and names platform objects only as opaque handles; the
// comment beside each field says which layer owns it.
#pragma once

#include <cstdint>

struct PlatformDeviceContext;  // a window's drawing surface (HDC on Windows)
struct PlatformGlContext;      // an OpenGL rendering context (HGLRC on Windows)
struct PlatformWaveOut;        // an open wave-output device (HWAVEOUT on Windows)
struct WaveHeader;             // one queued sound buffer (WAVEHDR on Windows)

struct ProgramState {
    PlatformDeviceContext* windowDC;  // shell sets it at creation; audio releases it at close
    PlatformGlContext* glContext;     // shell creates it; audio deletes it at close
    PlatformWaveOut* waveOut;         // audio
    uint32_t* currentBuffer;          // audio: the buffer expected to finish next
    uint32_t* otherBuffer;            // audio
    WaveHeader* currentHeader;        // audio: the header expected to finish next
    WaveHeader* otherHeader;          // audio
    uint32_t songEnded;               // sequencer: 0 or all ones; audio sets it at close
    uint32_t samplesToEvent;          // sequencer
    uint32_t eventSpan;               // sequencer
    uint32_t noiseState;              // voices: the noise shift register
    float noiseValue;                 // voices: latest noise value; read by visuals
    double nextFrameTime;             // shell: frame clock, milliseconds
    int32_t sceneFrame;               // audio resets it; visuals count it up
    uint32_t sceneFlags;              // audio: current scene flags word
    int32_t sceneBuffersLeft;         // audio
    const uint16_t* sceneCursor;      // audio: next scene script entry, null once ended
    float penX;                       // visuals: stroke-font pen
    float penY;                       // visuals
};

extern ProgramState programState;
