// One capture: the piece's own logic on the virtual clocks, drawing offscreen,
// its frames and sound sent to the outputs the options ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/CaptureOptions.h"

// Runs the capture. True when every output is complete under its own name;
// otherwise false with a one-line error (empty when the piece itself has already
// said what failed), and no output file left behind.
bool runCapture(const CaptureOptions& options, std::string& error);

// Frames the program draws in a whole run whose last buffer is number
// `buffers`: those drawn before the tick at which that buffer's finished
// message ends the run.
uint64_t framesOfWholeRun(uint64_t buffers);

// Where the stretches of a capture of frames first <= k < end begin, for at
// most `jobs` processes: at whole groups of pictures from `first`, so that the
// longest stretch takes as little time as can be. A stretch's frames before it
// are drawn idle, which costs time too, so the later stretches are shorter.
std::vector<uint64_t> planStretches(uint64_t first, uint64_t end, unsigned jobs, uint32_t width, uint32_t height);
