// The double-buffered sound stream, the end of the run and the close handling.
#include "audio/AudioStream.h"

#include <cstring>

#include "audio/Timeline.h"
#include "platform/Exit.h"
#include "sequencer/Sequencer.h"

const WaveFormat kWaveFormat = {1, 2, 44100, 176400, 4, 16, 0};

uint32_t bufferA[kBufferFrames];
uint32_t bufferB[kBufferFrames];
WaveHeader headerA;
WaveHeader headerB;
FullScaleWatch outputWatch;

void resetAudioStream()
{
    outputWatch = FullScaleWatch{};
    std::memset(bufferA, 0, sizeof bufferA);
    std::memset(bufferB, 0, sizeof bufferB);
    headerA = WaveHeader{};
    headerB = WaveHeader{};
}

void startAudioStream(PlatformWindow* window)
{
    ProgramState& s = programState;
    if (platformWaveOutOpen(&s.waveOut, kWaveFormat, window) != kWaveOk) {
        failProgram("cannot open the sound device");
    }
    queueFirstBuffers();
}

void queueFirstBuffers()
{
    ProgramState& s = programState;
    headerA.data = reinterpret_cast<char*>(bufferA);
    headerA.length = kBufferBytes;
    s.currentBuffer = bufferA;
    s.currentHeader = &headerA;
    headerB.data = reinterpret_cast<char*>(bufferB);
    headerB.length = kBufferBytes;
    s.otherBuffer = bufferB;
    s.otherHeader = &headerB;

    // Both are queued whatever the song gives: a buffer it leaves alone still
    // holds the zeros of the start-up clear and plays as silence.
    renderBuffer(s.currentBuffer, kBufferBytes);
    renderBuffer(s.otherBuffer, kBufferBytes);
    watchOutput(outputWatch, s.currentBuffer, kBufferFrames);
    watchOutput(outputWatch, s.otherBuffer, kBufferFrames);

    // A lost first buffer shows up later: its finished message never comes, the
    // second one's does, and that is not the expected header.
    platformWaveOutPrepareHeader(s.waveOut, s.currentHeader);
    platformWaveOutWrite(s.waveOut, s.currentHeader);
    platformWaveOutPrepareHeader(s.waveOut, s.otherHeader);
    if (platformWaveOutWrite(s.waveOut, s.otherHeader) != kWaveOk) {
        failProgram("cannot queue the second sound buffer");
    }
}

intptr_t onWaveDone(PlatformWindow* window, WaveHeader* header)
{
    ProgramState& s = programState;
    platformWaveOutUnprepareHeader(s.waveOut, header);
    // Every finished buffer counts on the timeline, the last one of the run too.
    stepTimeline();

    // The buffer holding the end of the song has played (or the device is out of
    // step with us): the run is over.
    if (header != s.currentHeader) {
        platformDestroyWindow(window);
        return 0;
    }
    // The song has ended: this buffer is not queued again, and the one still
    // playing is the last. Its message names the other header.
    if (renderBuffer(s.currentBuffer, kBufferBytes) == 0) {
        return 0;
    }
    watchOutput(outputWatch, s.currentBuffer, kBufferFrames);

    // The refilled pair goes behind the one still playing, which is next to finish.
    uint32_t* buffer = s.currentBuffer;
    s.currentBuffer = s.otherBuffer;
    s.otherBuffer = buffer;
    WaveHeader* refilled = s.currentHeader;
    s.currentHeader = s.otherHeader;
    s.otherHeader = refilled;

    platformWaveOutPrepareHeader(s.waveOut, s.otherHeader);
    const uint32_t result = platformWaveOutWrite(s.waveOut, s.otherHeader);
    if (result == kWaveErrorNoDriver) {
        failProgram("lost the sound device");
    }
    if (result != kWaveOk) {
        failProgram("cannot queue a refilled sound buffer");
    }
    return 0;
}

void onClose(PlatformWindow* window)
{
    ProgramState& s = programState;
    platformDeleteGlContext(s.glContext);
    platformReleaseDC(window, s.windowDC);
    // From here renderBuffer renders nothing, so whatever finished messages the
    // reset produces, no buffer is refilled or queued.
    s.songEnded = 0xFFFFFFFFu;
    platformWaveOutReset(s.waveOut);
    platformWaveOutClose(s.waveOut);
}
