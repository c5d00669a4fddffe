// The frames the frame benchmarks draw: one of each scene kind and title stage.
#pragma once

#include <cstdint>

struct BenchScene {
    const char* name;
    uint32_t flags;
    int32_t frame;
};

constexpr BenchScene kBenchScenes[] = {
    {"blank", 0x0000, 0},
    {"title/first line", 0x0100, 10},
    {"title/both lines", 0x0100, 40},
    {"title/with bolts", 0x0100, 60},
    {"title/growing", 0x0100, 384 + 120},
    {"figure", 0x0201, 20},
    {"figure/spin+bone bolts", 0x02A3, 20},
    {"figure/spin+random+bone bolts", 0x02E0, 20},
};
