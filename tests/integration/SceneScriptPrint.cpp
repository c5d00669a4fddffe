// Prints the scene script as the program's timeline plays it, for the scripts
// that need each buffer's scene: one line per entry, the buffer it begins at
// (counting from 1, in playing order), its flags word and its kind, then the
// buffer from which the last entry stays for good.
//
//   1 0x0000 blank
//   17 0x0100 title
//   ...
//   1954 end
#include <cstdint>
#include <cstdio>

#include "audio/Timeline.h"
#include "state/ProgramState.h"
#include "state/SceneFlags.h"

namespace {

// The names of the kinds the renderer draws, in the order of the kinds.
const char* const kKindNames[] = {"blank", "title", "figure"};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == kSceneKindCount, "every scene kind needs its name");

}  // namespace

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "scene-script: takes no arguments\n");
        return 2;
    }
    // As at start-up: the cursor at the first entry, then one step, which sets up
    // the scene of buffer 1; the step for each finished buffer sets up the next.
    programState = ProgramState{};
    programState.sceneCursor = kSceneScript;
    for (uint32_t buffer = 1; programState.sceneCursor != nullptr; ++buffer) {
        // Frames drawn meanwhile: a step that loads an entry puts this back to 0.
        programState.sceneFrame = 1;
        stepTimeline();
        if (programState.sceneCursor == nullptr) {
            std::printf("%u end\n", buffer);
        } else if (programState.sceneFrame == 0) {
            const uint32_t flags = programState.sceneFlags;
            const uint32_t kind = sceneKind(flags);
            if (kind < kSceneKindCount) {
                std::printf("%u 0x%04X %s\n", buffer, flags, kKindNames[kind]);
            } else {
                std::printf("%u 0x%04X kind-%u\n", buffer, flags, kind);
            }
        }
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
