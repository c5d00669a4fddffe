// The frames the frame benchmarks draw: one of each scene kind and title stage.
#pragma once

#include <cstdint>

#include "state/SceneFlags.h"

struct BenchScene {
    const char* name;
    uint32_t flags;
    int32_t frame;
};

constexpr BenchScene kBenchScenes[] = {
    {"blank", kBlankScene, 0},
    {"title/first line", kTitleScene, 10},
    {"title/both lines", kTitleScene, 40},
    {"title/with bolts", kTitleScene, 60},
    {"title/growing", kTitleScene, 384 + 120},
    {"figure", figureScene(1), 20},
    {"figure/spin+bone bolts", figureScene(3, kSceneSpin | kSceneBoneBolts), 20},
    {"figure/spin+random+bone bolts", figureScene(0, kSceneSpin | kSceneRandomBolts | kSceneBoneBolts), 20},
};
