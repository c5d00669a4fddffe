// The scene timeline played buffer by buffer, as the sound device drives it.
#include <gtest/gtest.h>

#include <vector>

#include "audio/Timeline.h"
#include "state/ProgramState.h"
#include "state/SceneFlags.h"

namespace {

// What the pictures see while each buffer plays, numbering buffers from 1 in
// playing order: the start-up step loads the scene for buffer 1, and the message
// for buffer n sets up the scene for buffer n + 1.
struct Playback {
    std::vector<uint32_t> flags;    // flags[n] while buffer n plays
    std::vector<bool> entryBegins;  // sceneFrame restarted for buffer n
    std::vector<bool> cursorEnded;  // sceneCursor null while buffer n plays
};

Playback play(int buffers)
{
    programState = ProgramState{};
    programState.sceneCursor = kSceneScript;
    Playback p;
    p.flags.resize(buffers + 1);
    p.entryBegins.resize(buffers + 1);
    p.cursorEnded.resize(buffers + 1);
    for (int n = 1; n <= buffers; ++n) {
        // Frames drawn meanwhile; a step that loads an entry puts this back to 0.
        programState.sceneFrame = 1000 + n;
        stepTimeline();
        p.flags[n] = programState.sceneFlags;
        p.entryBegins[n] = programState.sceneFrame == 0;
        p.cursorEnded[n] = programState.sceneCursor == nullptr;
    }
    return p;
}

TEST(Timeline, EntriesBeginAtTheBufferTheirPredecessorsAddUpTo)
{
    const Playback p = play(2001);
    struct Case {
        int entry, firstBuffer;
        uint32_t flags;
    };
    const Case cases[] = {
        {1, 1, 0x0000},     {2, 17, 0x0100},    {3, 145, 0x0100},   {4, 161, 0x0203},   {16, 657, 0x02A3},
        {29, 1297, 0x02E0}, {31, 1553, 0x0100}, {32, 1681, 0x0100}, {35, 1937, 0x0100}, {36, 1953, 0x02A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_TRUE(p.entryBegins[c.firstBuffer]);
        EXPECT_EQ(p.flags[c.firstBuffer], c.flags);
        if (c.firstBuffer > 1) {
            EXPECT_FALSE(p.entryBegins[c.firstBuffer - 1]);
        }
    }
    int begins = 0;
    for (int n = 1; n <= 2001; ++n) {
        begins += p.entryBegins[n] ? 1 : 0;
    }
    EXPECT_EQ(begins, kSceneScriptEntries);
}

TEST(Timeline, EqualFlagsStillRestartTheScene)
{
    // Entries 2 and 3, and 31 and 32, are both title scenes with flags 0x0100.
    const Playback p = play(1700);
    for (int buffer : {145, 1681}) {
        EXPECT_EQ(p.flags[buffer - 1], p.flags[buffer]);
        EXPECT_TRUE(p.entryBegins[buffer]) << buffer;
    }
}

TEST(Timeline, LastEntryLastsOneStepThenTheTerminatorFreezesTheFlags)
{
    const Playback p = play(2001);
    // Entry 36 is current for buffer 1953 only; the message for that buffer reads
    // the terminator, after which nothing restarts or changes.
    EXPECT_FALSE(p.cursorEnded[1953]);
    EXPECT_TRUE(p.cursorEnded[1954]);
    for (int n = 1954; n <= 2001; ++n) {
        ASSERT_EQ(p.flags[n], 0x02A0u) << n;
        ASSERT_FALSE(p.entryBegins[n]) << n;
    }
    EXPECT_EQ(programState.sceneFrame, 1000 + 2001);

    // An ended script ignores every further step.
    const ProgramState before = programState;
    stepTimeline();
    EXPECT_EQ(programState.sceneFlags, before.sceneFlags);
    EXPECT_EQ(programState.sceneBuffersLeft, before.sceneBuffersLeft);
    EXPECT_EQ(programState.sceneCursor, nullptr);
}

TEST(Timeline, ScriptIsThirtySixEntriesOfNamedKindsThenZero)
{
    uint32_t total = 0;
    for (int i = 0; i < kSceneScriptEntries; ++i) {
        const uint16_t count = kSceneScript[2 * i];
        const uint16_t flags = kSceneScript[2 * i + 1];
        EXPECT_GT(count, 0) << i;
        total += count;
        EXPECT_LT(sceneKind(flags), kSceneKindCount) << i;
        // Bit 4 is unused, and only figure scenes carry options.
        EXPECT_EQ(flags & 0x10, 0) << i;
        if (sceneKind(flags) != kSceneKindFigure) {
            EXPECT_EQ(flags & 0xFF, 0) << i;
        }
    }
    EXPECT_EQ(kSceneScript[kSceneScriptWords - 1], 0);
    EXPECT_EQ(total, 1953u);
}

TEST(Timeline, ScriptWordsMatchTheirCommittedHash)
{
    // FNV-1a 64 of the script's words as little-endian bytes: the scenes are part
    // of the piece, so the script changes only on purpose, with this hash.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint16_t word : kSceneScript) {
        for (uint32_t byte : {word & 0xFFu, uint32_t(word) >> 8}) {
            hash = (hash ^ byte) * 0x100000001B3ull;
        }
    }
    EXPECT_EQ(hash, 0x6BDCA7C2F81A051Dull);
}

}  // namespace
