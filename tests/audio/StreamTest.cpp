// The double-buffered stream against the fake device, with a song of chosen
// length standing in for the sequencer: buffer n of the song is filled with the
// word n, so every buffer the device gets can be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/Timeline.h"
#include "platform/fake/FakePlatform.h"
#include "sequencer/Sequencer.h"

namespace {

int buffersRendered = 0;
int songEndsInBuffer = INT_MAX;
int heldFromBuffer = INT_MAX;  // from this buffer on, both samples at +32767

}  // namespace

// The sequencer's contract: nothing once the song has ended; the buffer in which
// it ends is still filled whole.
uint32_t renderBuffer(uint32_t* buffer, uint32_t byteCount)
{
    if (programState.songEnded != 0) {
        return 0;
    }
    ++buffersRendered;
    for (uint32_t i = 0; i < byteCount / 4; ++i) {
        buffer[i] = buffersRendered >= heldFromBuffer ? 0x7FFF7FFFu : static_cast<uint32_t>(buffersRendered);
    }
    if (buffersRendered == songEndsInBuffer) {
        programState.songEnded = 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}

namespace {

intptr_t ignoreMessages(PlatformWindow*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::state().window.procedure = ignoreMessages;
        fake::state().window.alive = true;
        fake::state().headerName = [](const WaveHeader* h) {
            return std::string(h == &headerA ? "A" : h == &headerB ? "B" : "?");
        };
        programState = ProgramState{};
        resetAudioStream();
        buffersRendered = 0;
        songEndsInBuffer = INT_MAX;
        heldFromBuffer = INT_MAX;
        programState.sceneCursor = kSceneScript;
        stepTimeline();
    }

    // The device finishes its oldest buffer and the message is handled as the
    // window procedure does. Returns the header the message named.
    WaveHeader* finishOne()
    {
        EXPECT_TRUE(fake::finishBuffer());
        PlatformMessage m{};
        EXPECT_TRUE(fake::state().queue.take(&m));
        EXPECT_EQ(m.message, kMessageWaveDone);
        WaveHeader* header = reinterpret_cast<WaveHeader*>(m.lParam);
        onWaveDone(fake::window(), header);
        return header;
    }

    static uint32_t bufferNumber(const WaveHeader* header)
    {
        return reinterpret_cast<const uint32_t*>(header->data)[0];
    }

    int writes() const { return static_cast<int>(fake::state().written.size()); }
};

TEST_F(Stream, StartQueuesBothBuffersInOrderAndEachRefillGoesBehind)
{
    startAudioStream(fake::window());
    ASSERT_EQ(writes(), 2);
    EXPECT_EQ(fake::state().written[0], &headerA);
    EXPECT_EQ(fake::state().written[1], &headerB);
    EXPECT_EQ(headerA.length, kBufferBytes);
    EXPECT_EQ(bufferNumber(&headerA), 1u);
    EXPECT_EQ(bufferNumber(&headerB), 2u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(headerA.data)[kBufferFrames - 1], 1u);

    // Messages alternate A, B, A, ...; each finished buffer comes back refilled
    // with the next part of the song, and the one still playing is next to finish.
    for (int n = 1; n <= 10; ++n) {
        WaveHeader* finished = finishOne();
        EXPECT_EQ(finished, n % 2 == 1 ? &headerA : &headerB) << n;
        ASSERT_EQ(writes(), n + 2);
        EXPECT_EQ(fake::state().written.back(), finished);
        EXPECT_EQ(bufferNumber(finished), static_cast<uint32_t>(n + 2));
        EXPECT_NE(programState.currentHeader, finished);
        EXPECT_EQ(programState.otherHeader, finished);
        EXPECT_EQ(reinterpret_cast<char*>(programState.currentBuffer), programState.currentHeader->data);
    }
    EXPECT_EQ(fake::count("unprepare A"), 5);
    EXPECT_EQ(fake::count("destroyWindow"), 0);
}

TEST_F(Stream, SongEndLetsTheLastBufferPlayThenDestroysTheWindow)
{
    // 2001 is the stored song's length; 1 and 2 end during the start-up renders.
    for (int songLength : {2001, 37, 2, 1}) {
        SCOPED_TRACE(songLength);
        SetUp();
        songEndsInBuffer = songLength;
        startAudioStream(fake::window());
        const int lastBuffer = songLength < 2 ? 2 : songLength;
        int messages = 0;
        while (!fake::state().playing.empty()) {
            const int writesBefore = writes();
            WaveHeader* finished = finishOne();
            ++messages;
            if (messages >= lastBuffer - 1) {
                // From the message for buffer last - 1 on, nothing is queued.
                EXPECT_EQ(writes(), writesBefore);
            }
            EXPECT_EQ(fake::count("destroyWindow"), messages == lastBuffer ? 1 : 0) << messages;
            if (messages == lastBuffer) {
                EXPECT_EQ(bufferNumber(finished), songLength < 2 ? 0u : static_cast<uint32_t>(songLength));
            }
        }
        EXPECT_EQ(messages, lastBuffer);
        EXPECT_EQ(writes(), lastBuffer);

        // Every message stepped the timeline, the last one too: the same as a
        // fresh timeline stepped once at start-up and once per message.
        const ProgramState played = programState;
        programState = ProgramState{};
        programState.sceneCursor = kSceneScript;
        for (int i = 0; i <= messages; ++i) {
            stepTimeline();
        }
        EXPECT_EQ(played.sceneCursor, programState.sceneCursor);
        EXPECT_EQ(played.sceneBuffersLeft, programState.sceneBuffersLeft);
    }
}

TEST_F(Stream, CloseStopsAtOnceAndRequeuesNothing)
{
    // Mid-song, and after the song has ended while its last buffer still plays.
    for (int songLength : {INT_MAX, 4}) {
        SCOPED_TRACE(songLength);
        SetUp();
        songEndsInBuffer = songLength;
        startAudioStream(fake::window());
        for (int i = 0; i < 3; ++i) {
            finishOne();
        }
        EXPECT_EQ(fake::count("destroyWindow"), 0);
        fake::state().log.clear();
        onClose(fake::window());
        const std::vector<std::string> expected = {"deleteGlContext", "releaseDC", "waveOutReset", "waveOutClose"};
        EXPECT_EQ(fake::state().log, expected);
        EXPECT_NE(programState.songEnded, 0u);
        EXPECT_TRUE(fake::state().playing.empty());
        EXPECT_FALSE(fake::state().deviceOpen);

        // Whatever finished messages the reset produced, none refills or requeues.
        const int writesAtClose = writes();
        const int rendersAtClose = buffersRendered;
        PlatformMessage m{};
        while (fake::state().queue.take(&m)) {
            onWaveDone(fake::window(), reinterpret_cast<WaveHeader*>(m.lParam));
        }
        EXPECT_EQ(writes(), writesAtClose);
        EXPECT_EQ(buffersRendered, rendersAtClose);
    }
}

TEST_F(Stream, UnexpectedHeaderEndsTheRun)
{
    // The first write is lost without a word, so the first message names B.
    fake::state().writeResult = [](int n) { return n == 0 ? kWaveErrorGeneric : kWaveOk; };
    startAudioStream(fake::window());
    ASSERT_EQ(writes(), 1);
    EXPECT_EQ(finishOne(), &headerB);
    EXPECT_EQ(fake::count("destroyWindow"), 1);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(programState.sceneBuffersLeft, 14);  // still stepped

    // A header that is neither of the program's.
    SetUp();
    startAudioStream(fake::window());
    WaveHeader stranger{};
    onWaveDone(fake::window(), &stranger);
    EXPECT_EQ(fake::count("destroyWindow"), 1);
    EXPECT_EQ(writes(), 2);
}

TEST_F(Stream, FatalFailuresNameWhatFailedAndExitWithOne)
{
    struct Case {
        const char* name;
        uint32_t openResult;
        int failingWrite;     // -1: none
        uint32_t writeError;  // what the failing write returns
        int buffersBefore;    // buffers finished before the failure can show
        const char* message;
    };
    const Case cases[] = {
        {"no device", kWaveErrorBadDevice, -1, kWaveOk, 0,
         "quorvanthelix: cannot open the sound device: fake failure\n"},
        {"second buffer", kWaveOk, 1, kWaveErrorNoMemory, 0,
         "quorvanthelix: cannot queue the second sound buffer: fake failure\n"},
        {"requeue", kWaveOk, 4, kWaveErrorNoMemory, 2,
         "quorvanthelix: cannot queue a refilled sound buffer: fake failure\n"},
        {"device lost", kWaveOk, 3, kWaveErrorNoDriver, 1, "quorvanthelix: lost the sound device: fake failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::state().openResult = c.openResult;
        const int failing = c.failingWrite;
        const uint32_t error = c.writeError;
        fake::state().writeResult = [failing, error](int n) { return n == failing ? error : kWaveOk; };
        int status = -1;
        ::testing::internal::CaptureStderr();
        try {
            startAudioStream(fake::window());
            for (int i = 0; i < c.buffersBefore + 1; ++i) {
                finishOne();
            }
        } catch (const fake::Exit& e) {
            status = e.status;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(status, 1);
    }
}

TEST_F(Stream, EveryQueuedBufferIsWatchedForFullScale)
{
    // Buffers 1 to 4 are quiet, from buffer 5 on (frame 20000, 0.45 s) the
    // output sits at +32767: the first held block is the one from 0.5 s, and
    // the fifth ends at frame 44100, in buffer 9.
    heldFromBuffer = 5;
    startAudioStream(fake::window());
    for (int n = 0; n < 6; ++n) finishOne();
    EXPECT_FALSE(fullScaleFound(outputWatch));
    finishOne();
    ASSERT_TRUE(fullScaleFound(outputWatch));
    EXPECT_EQ(fullScaleWarning(outputWatch, false), "the song holds the output at full scale from 0:00.5");
    resetAudioStream();
    EXPECT_FALSE(fullScaleFound(outputWatch));
}

// Packed frames of one sample value on both sides.
std::vector<uint32_t> frames(size_t count, uint16_t left, uint16_t right)
{
    return std::vector<uint32_t>(count, static_cast<uint32_t>(right) << 16 | left);
}

TEST(FullScaleWatch, NamesTheFirstHalfSecondHeldAtTheLimits)
{
    const uint32_t block = kWatchBlockFrames;
    const auto quiet = frames(block, 0x0100, 0xFF00);
    const auto high = frames(block, 0x7FFF, 0x7FFF);
    const auto low = frames(block, 0x1234, 0x8000);  // one side pinned at -32768
    std::vector<uint32_t> square;                    // alternating limits, one frame each
    for (uint32_t i = 0; i < block; ++i) square.push_back(i % 2 != 0 ? 0x7FFF7FFFu : 0x80008000u);
    std::vector<uint32_t> half = quiet;  // exactly half the frames at a limit: not held
    std::fill(half.begin(), half.begin() + block / 2, 0x7FFF0000u);
    std::vector<uint32_t> most = half;  // one frame more: held
    most[block / 2] = 0x00008000u;

    struct Case {
        const char* name;
        std::vector<const std::vector<uint32_t>*> blocks;
        const char* says;  // nullptr: nothing named
    };
    const Case cases[] = {
        {"silence", {&quiet, &quiet, &quiet, &quiet, &quiet, &quiet}, nullptr},
        {"four held blocks", {&quiet, &high, &high, &high, &high, &quiet}, nullptr},
        {"five held blocks",
         {&quiet, &quiet, &high, &high, &high, &high, &high, &quiet},
         "the song holds the output at full scale from 0:00.2 for 0.5 s"},
        {"one side at -32768",
         {&low, &low, &low, &low, &low, &low, &low},
         "the song holds the output at full scale from 0:00.0 for 0.7 s"},
        {"a square at both limits",
         {&quiet, &square, &high, &low, &square, &most},
         "the song holds the output at full scale from 0:00.1 for 0.5 s"},
        {"half the frames is not held", {&half, &half, &half, &half, &half, &half}, nullptr},
        {"a quiet block breaks the run", {&high, &high, &high, &quiet, &high, &high, &high, &high}, nullptr},
        {"the first long run is named",
         {&high, &high, &high, &high, &high, &quiet, &high, &high, &high, &high, &high, &high},
         "the song holds the output at full scale from 0:00.0 for 0.5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole blocks at once, and the same frames in odd pieces, count alike.
        FullScaleWatch whole{};
        FullScaleWatch pieces{};
        std::vector<uint32_t> all;
        for (const auto* b : c.blocks) {
            watchOutput(whole, b->data(), static_cast<uint32_t>(b->size()));
            all.insert(all.end(), b->begin(), b->end());
        }
        for (size_t at = 0; at < all.size(); at += 997) {
            watchOutput(pieces, all.data() + at, static_cast<uint32_t>(std::min<size_t>(997, all.size() - at)));
        }
        EXPECT_EQ(fullScaleFound(whole), c.says != nullptr);
        EXPECT_EQ(std::memcmp(&whole, &pieces, sizeof whole), 0);
        if (c.says != nullptr) {
            EXPECT_EQ(fullScaleWarning(whole, true), c.says);
        }
    }

    // Minutes and tenths: a hold from 61.5 s on, 2.0 s so far.
    FullScaleWatch late{};
    for (int b = 0; b < 615; ++b) watchOutput(late, quiet.data(), block);
    for (int b = 0; b < 20; ++b) watchOutput(late, high.data(), block);
    EXPECT_EQ(fullScaleWarning(late, true), "the song holds the output at full scale from 1:01.5 for 2.0 s");
}

}  // namespace
