// One capture: the piece's own logic on the virtual clocks, drawing offscreen,
// its frames and sound sent to the outputs the options ask for.
#pragma once

#include <cstdint>
#include <string>

#include "tools/capture/CaptureOptions.h"

// Runs the capture. True when every output is complete under its own name;
// otherwise false with a one-line error (empty when the piece itself has already
// said what failed), and no output file left behind.
bool runCapture(const CaptureOptions& options, std::string& error);

// Frames the program draws in a whole run whose last buffer is number
// `buffers`: those drawn before the tick at which that buffer's finished
// message ends the run.
uint64_t framesOfWholeRun(uint64_t buffers);
