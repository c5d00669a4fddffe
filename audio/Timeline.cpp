// The scene script and the timeline step over it.
#include "audio/Timeline.h"

#include "state/ProgramState.h"
#include "state/SceneFlags.h"

namespace {

// The figure's options as the script combines them.
constexpr uint32_t kSpinBoneBolts = kSceneSpin | kSceneBoneBolts;
constexpr uint32_t kSpinAllBolts = kSceneSpin | kSceneRandomBolts | kSceneBoneBolts;

}  // namespace

// About 221 seconds of scenes: the buffer counts add up to 1953. Beside each
// entry, the buffer it begins at, counting from 1.
const uint16_t kSceneScript[kSceneScriptWords] = {
    16,  kBlankScene,                      // 1
    128, kTitleScene,                      // 17
    16,  kTitleScene,                      // 145
    112, figureScene(3),                   // 161
    128, figureScene(1),                   // 273
    64,  figureScene(2),                   // 401
    64,  figureScene(5),                   // 465
    16,  kTitleScene,                      // 529
    16,  figureScene(1),                   // 545
    16,  kTitleScene,                      // 561
    16,  figureScene(1),                   // 577
    16,  kTitleScene,                      // 593
    16,  figureScene(4),                   // 609
    16,  kTitleScene,                      // 625
    16,  figureScene(4),                   // 641
    128, figureScene(3, kSpinBoneBolts),   // 657
    128, figureScene(1),                   // 785
    64,  figureScene(2),                   // 913
    64,  figureScene(5),                   // 977
    16,  kTitleScene,                      // 1041
    16,  figureScene(1),                   // 1057
    16,  kTitleScene,                      // 1073
    16,  figureScene(1),                   // 1089
    16,  kTitleScene,                      // 1105
    16,  figureScene(4),                   // 1121
    16,  kTitleScene,                      // 1137
    16,  figureScene(4),                   // 1153
    128, figureScene(1, kSceneBoneBolts),  // 1169
    128, figureScene(0, kSpinAllBolts),    // 1297
    128, figureScene(1),                   // 1425
    128, kTitleScene,                      // 1553
    16,  kTitleScene,                      // 1681
    112, figureScene(3),                   // 1697
    128, figureScene(1, kSpinBoneBolts),   // 1809
    16,  kTitleScene,                      // 1937
    1,   figureScene(0, kSpinBoneBolts),   // 1953
    0,
};

// Starting at the head of the script with nothing left to count, call 1 loads the first entry (16
// buffers) and leaves 15. Call 16 leaves 0, and call 17 loads the title entry, which agrees with
// the 17 noted beside it.
void stepTimeline()
{
    ProgramState& s = programState;
    // A null cursor marks the script as finished; returning here also keeps sceneBuffersLeft from
    // being counted down past zero.
    if (s.sceneCursor == nullptr) {
        return;
    }
    if (s.sceneBuffersLeft == 0) {
        const uint16_t count = s.sceneCursor[0];
        // The count is tested before the flags word is read, because the terminator is a lone zero
        // with no second word behind it.
        if (count == 0) {
            // The terminator: the last entry's flags stay, sceneFrame keeps counting.
            s.sceneCursor = nullptr;
            return;
        }
        s.sceneBuffersLeft = count;
        s.sceneFlags = s.sceneCursor[1];
        s.sceneCursor += 2;
        // The restart happens even when the flags repeat, as where the title entry of 128 buffers
        // is followed by another of 16.
        s.sceneFrame = 0;
    }
    // The loading call counts too, so an entry of n buffers spans n calls. The last entry, with
    // count 1, drops to 0 at once and the next call meets the terminator.
    --s.sceneBuffersLeft;
}
