// One stretch of a capture, run in a process of its own that the capture
// starts: its frames encoded one group of pictures per file, its sound as raw
// frames, its stills, all under temporary names that it prints on its standard
// output once they are whole, for the capture to join.
#pragma once

#include <cstdint>
#include <string>

#include "tools/capture/CaptureOptions.h"

struct SegmentSpec {
    uint64_t firstFrame = 0;  // kept frames: firstFrame <= k < endFrame
    uint64_t endFrame = 0;
    bool soundToEnd = false;  // the sound goes on to the end of the piece
    bool video = false;       // encode the frames
    bool sound = false;       // keep the sound
    std::string beside;       // where the files go: beside this path
};

// What the files of the stretches are named after, in the folder of `beside`.
std::string segmentPartsBase(const std::string& beside);

// Runs the stretch. Its standard output gets records of a letter, text and a
// zero byte: "p" and the frames kept so far, as they are drawn; at the end the
// files, "g" each group's video in order, "s" the sound, "t" and "f" each
// still's temporary and final name, and "e" with the number of frames kept.
bool runSegment(const CaptureOptions& options, const SegmentSpec& spec, std::string& error);
