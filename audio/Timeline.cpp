// The scene script and the timeline step over it.
#include "audio/Timeline.h"

#include "state/ProgramState.h"

// About 221 seconds of scenes: the buffer counts add up to 1953.
const uint16_t kSceneScript[kSceneScriptWords] = {
    16, 0x0000,  128, 0x0100,  16, 0x0100,  112, 0x0203,  128, 0x0201,  64, 0x0202,
    64, 0x0205,  16, 0x0100,   16, 0x0201,  16, 0x0100,   16, 0x0201,   16, 0x0100,
    16, 0x0204,  16, 0x0100,   16, 0x0204,  128, 0x02A3,  128, 0x0201,  64, 0x0202,
    64, 0x0205,  16, 0x0100,   16, 0x0201,  16, 0x0100,   16, 0x0201,   16, 0x0100,
    16, 0x0204,  16, 0x0100,   16, 0x0204,  128, 0x0221,  128, 0x02E0,  128, 0x0201,
    128, 0x0100, 16, 0x0100,   112, 0x0203, 128, 0x02A1,  16, 0x0100,   1, 0x02A0,
    0,
};

void stepTimeline()
{
    ProgramState& s = programState;
    if (s.sceneCursor == nullptr) {
        return;
    }
    if (s.sceneBuffersLeft == 0) {
        const uint16_t count = s.sceneCursor[0];
        if (count == 0) {
            // The terminator: the last entry's flags stay, sceneFrame keeps counting.
            s.sceneCursor = nullptr;
            return;
        }
        s.sceneBuffersLeft = count;
        s.sceneFlags = s.sceneCursor[1];
        s.sceneCursor += 2;
        s.sceneFrame = 0;
    }
    --s.sceneBuffersLeft;
}
