// The WAV header and the byte order of the frames in the file.
#include "tools/output/Wav.h"

namespace {

constexpr uint32_t kSampleRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
// Two channels of 16 bits make 4 bytes, which is also what packFrames writes per frame and the
// divisor in kWavMaxFrames.
constexpr uint16_t kBytesPerFrame = kChannels * kBitsPerSample / 8;

// Shifting puts the low byte first on any host; the returned pointer is where the next field
// starts.
uint8_t* put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
    return p;
}

uint8_t* put16(uint8_t* p, uint16_t v)
{
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
    return p;
}

uint8_t* putTag(uint8_t* p, const char* tag)
{
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(tag[i]);
    return p;
}

}  // namespace

void writeWavHeader(uint8_t* header, uint64_t frames)
{
    // The count must not exceed kWavMaxFrames, or the cast drops high bits. One second is 44100 *
    // 4 = 176400 bytes, giving a RIFF size of 176436.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * kBytesPerFrame);
    uint8_t* p = header;
    p = putTag(p, "RIFF");
    p = put32(p, 36 + dataBytes);
    p = putTag(p, "WAVE");
    p = putTag(p, "fmt ");
    p = put32(p, 16);
    p = put16(p, 1);  // PCM
    p = put16(p, kChannels);
    p = put32(p, kSampleRate);
    p = put32(p, kSampleRate * kBytesPerFrame);
    p = put16(p, kBytesPerFrame);
    p = put16(p, kBitsPerSample);
    p = putTag(p, "data");
    put32(p, dataBytes);
}

// `bytes` needs room for count * 4; the frame 0x00020001 becomes 01 00 02 00.
void packFrames(const uint32_t* frames, uint32_t count, uint8_t* bytes)
{
    for (uint32_t i = 0; i < count; ++i) bytes = put32(bytes, frames[i]);
}
