// The scene timeline: the scene script, and the step it takes once at start-up
// and once for every finished sound buffer, so scenes follow the sound clock.
#pragma once

#include <cstdint>

// Entries of (buffer count, scene flags word), then a single zero count.
constexpr int kSceneScriptEntries = 36;
constexpr int kSceneScriptWords = kSceneScriptEntries * 2 + 1;
extern const uint16_t kSceneScript[kSceneScriptWords];

// Advances the timeline by one buffer. Loading an entry sets sceneFlags and
// restarts sceneFrame at 0; after the terminator nothing changes any more.
void stepTimeline();
