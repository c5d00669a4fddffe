// The command line of quorvanthelix-capture: what to write, at what size, and
// which stretch of the piece.
#pragma once

#include <cstdint>
#include <string>

#include "cmdline/CommandLine.h"

struct CaptureOptions {
    std::string videoPath;  // -o: H.264 and AAC in MP4; empty for none
    std::string wavPath;    // --wav: the sound alone; empty for none
    std::string stillsDir;  // --stills: PNG pictures; empty for none
    uint32_t every = 1;     // --every: every Nth frame becomes a still
    uint16_t width = 1920;  // --size
    uint16_t height = 1080;
    uint64_t fromUs = 0;  // --from, in microseconds of the piece
    uint64_t toUs = 0;    // --to, in microseconds; meaningful when hasTo
    bool hasTo = false;
    uint32_t jobs = 0;  // --jobs; 0: one per processor the capture may use

    // A stretch of a capture in a process of its own: what the capture gives
    // the processes it starts (--segment FIRST,END,FLAGS,BESIDE, not for users).
    bool segment = false;
    uint64_t segmentFirst = 0;
    uint64_t segmentEnd = 0;
    bool segmentVideo = false;  // FLAGS v
    bool segmentSound = false;  // FLAGS s
    bool segmentToEnd = false;  // FLAGS e: the sound goes on to the end of the piece
    std::string segmentBeside;
};

extern const char kCaptureUsage[];

// Run, Help (print kCaptureUsage), Version or Error (error holds one line;
// status 2).
ParseOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options, std::string& error);
