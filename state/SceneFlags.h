// The scene flags word: which scene the renderer draws and, for the figure, how.
// The timeline loads it from the scene script into programState.sceneFlags; the
// renderer reads it every frame.
#pragma once

#include <cstdint>

// Bits 8 to 15: the scene kind. The renderer holds a scene body for every kind
// listed here (the blank one draws nothing), so a kind added to the list does
// not build until it has one; any value from kSceneKindCount on draws a cleared
// frame.
constexpr uint32_t kSceneKindShift = 8;
constexpr uint32_t kSceneKindMask = 0xFF;
enum SceneKind : uint32_t {
    kSceneKindBlank,
    kSceneKindTitle,
    kSceneKindFigure,
    kSceneKindCount  // not a kind: how many there are
};

// The low byte, read by figure scenes only: three options above bit 4 (unused),
// and the keyframe sequence in bits 0 to 3.
constexpr uint32_t kSceneSpin = 0x80;
constexpr uint32_t kSceneRandomBolts = 0x40;
constexpr uint32_t kSceneBoneBolts = 0x20;
constexpr uint32_t kSceneSequenceMask = 0x0F;

constexpr uint32_t sceneKind(uint32_t flags)
{
    return (flags >> kSceneKindShift) & kSceneKindMask;
}
constexpr uint32_t sceneSequence(uint32_t flags)
{
    return flags & kSceneSequenceMask;
}

// Whole words: the blank and title scenes, and a figure scene with its keyframe
// sequence and options.
constexpr uint32_t kBlankScene = kSceneKindBlank << kSceneKindShift;
constexpr uint32_t kTitleScene = kSceneKindTitle << kSceneKindShift;
constexpr uint32_t figureScene(uint32_t sequence, uint32_t options = 0)
{
    return (kSceneKindFigure << kSceneKindShift) | options | sequence;
}
