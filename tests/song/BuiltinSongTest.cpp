// The built-in song as the program plays it: it lasts the buffers its tables say (the song
// compiler's figures pin that number) and never reaches the limits of the 16-bit output.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "state/SoundBuffer.h"
#include "voices/FloatMode.h"

namespace {

TEST(BuiltinSong, PlaysToItsEndWithoutReachingTheLimits)
{
    std::vector<uint32_t> buffer(kBufferFrames);
    FlushToZeroScope flushToZero;
    startSong(nullptr);
    int buffers = 0;
    long limited = 0;
    long firstLimitedFrame = -1;
    while (buffers < 3000 && renderBuffer(buffer.data(), kBufferBytes) != 0) {
        for (size_t i = 0; i < buffer.size(); ++i) {
            const int16_t left = static_cast<int16_t>(buffer[i] & 0xFFFFu);
            const int16_t right = static_cast<int16_t>(buffer[i] >> 16);
            for (int16_t s : {left, right}) {
                if (s == INT16_MAX || s == INT16_MIN) {
                    if (firstLimitedFrame < 0)
                        firstLimitedFrame = static_cast<long>(buffers) * kBufferFrames + static_cast<long>(i);
                    ++limited;
                }
            }
        }
        ++buffers;
    }
    EXPECT_EQ(static_cast<uint64_t>(buffers), songFrames(builtinSong(), kBufferFrames) / kBufferFrames);
    EXPECT_EQ(limited, 0) << "first at frame " << firstLimitedFrame;
}

}  // namespace
