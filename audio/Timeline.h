// The scene timeline: the scene script, and the step it takes once at start-up
// and once for every finished sound buffer, so scenes follow the sound clock.
#pragma once

#include <cstdint>

// Scene flags word: bits 8 to 15 are the scene kind, the low byte the figure's
// options and keyframe sequence (read by figure scenes only).
constexpr uint32_t SceneBlank = 0;
constexpr uint32_t SceneTitle = 1;
constexpr uint32_t SceneFigure = 2;  // any other kind is drawn like SceneBlank
constexpr uint32_t SceneFlagSpin = 0x80;
constexpr uint32_t SceneFlagRandomBolts = 0x40;
constexpr uint32_t SceneFlagBoneBolts = 0x20;

constexpr uint32_t SceneKind(uint32_t sceneFlags) { return (sceneFlags >> 8) & 0xFF; }
constexpr uint32_t keyframeSequence(uint32_t sceneFlags) { return sceneFlags & 0x0F; }

// Entries of (buffer count, flags word), then a single zero count.
constexpr int kSceneScriptEntries = 36;
constexpr int kSceneScriptWords = kSceneScriptEntries * 2 + 1;
extern const uint16_t kSceneScript[kSceneScriptWords];

// Advances the timeline by one buffer. Loading an entry sets sceneFlags and
// restarts sceneFrame at 0; after the terminator nothing changes any more.
void stepTimeline();
