// The double-buffered sound stream: two 5000-frame buffers take turns at the
// device; each finished one steps the timeline, is refilled and queued again.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "state/FullScaleWatch.h"
#include "state/SoundBuffer.h"

// 16-bit signed stereo PCM at 44100 frames per second.
extern const WaveFormat kWaveFormat;

// The two buffers and the headers that always describe them: headerA bufferA,
// headerB bufferB. programState's current pair is the one expected to finish next.
extern uint32_t bufferA[kBufferFrames];
extern uint32_t bufferB[kBufferFrames];
extern WaveHeader headerA;
extern WaveHeader headerB;

// Every buffer queued so far, watched for stretches held at full scale; the
// main loop tells of them, the stream only counts.
extern FullScaleWatch outputWatch;

// Opens the device with finished-buffer messages to window, renders both buffers
// and queues them, bufferA first. Ends the process (status 1) when the device
// does not open or the second buffer is not queued.
void startAudioStream(PlatformWindow* window);

// The stream from the song's start once more, on the device already open:
// both buffers rendered and queued, bufferA first, as startAudioStream does
// after opening. Ends the process (status 1) when the second is not queued.
void queueFirstBuffers();

// The device has finished header: step the timeline, then refill and requeue the
// buffer. A header other than the expected one ends the run (destroys window);
// once the song has ended nothing is queued any more. Returns 0.
intptr_t onWaveDone(PlatformWindow* window, WaveHeader* header);

// The window is closing: deletes the OpenGL context, releases the device
// context, stops the song and the device at once and closes the device.
void onClose(PlatformWindow* window);

// Clears the buffers and headers back to their start-up zeros.
void resetAudioStream();
