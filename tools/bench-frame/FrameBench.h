// What the two frame benchmarks share: the frame drawn before the timed ones,
// and their command line (--version, then the benchmark library's options).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "state/ProgramState.h"
#include "tools/bench-frame/Scenes.h"
#include "visuals/Frame.h"

#ifndef QVX_VERSION
#define QVX_VERSION "0"
#endif

// Puts the scene's flags in place and draws the last refill frame before its
// frame: random bolts start from the points of that one. The timed frames
// then draw scene.frame.
inline void drawLeadInFrame(const BenchScene& scene)
{
    programState.sceneFlags = scene.flags;
    programState.sceneFrame = scene.frame & ~31;
    renderFrame();
}

// Prints the program's name and version when the command line asks for it.
inline bool printedVersion(int argc, char** argv, const char* program)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, QVX_VERSION);
            return true;
        }
    }
    return false;
}

// Runs the registered benchmarks as the library's options say; 2 for an
// option it does not know.
inline int runRegisteredBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
