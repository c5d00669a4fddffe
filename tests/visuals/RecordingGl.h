// A stand-in for the OpenGL calls the pictures make: linked into a test or benchmark
// binary, its definitions take the place of the driver's, so a frame can be drawn
// with no context and its calls examined (or, with recording off, only counted).
#pragma once

#include <cstdint>
#include <vector>

enum class GlOp {
    Clear,
    LoadIdentity,
    Translate,
    Rotate,
    Scale,
    Enable,
    Disable,
    PushMatrix,
    PopMatrix,
    CallList,
    Color,
    Begin,
    End,
    Vertex,
};

struct GlCall {
    GlOp op;
    float f[4];  // Translate/Scale/Vertex: x y z; Rotate: angle x y z
    uint32_t u;  // Clear mask, Enable/Disable capability, CallList number, Begin mode,
                 // Color as 0xRRGGBB
};

struct GlRecorder {
    bool recording = true;
    std::vector<GlCall> calls;
    uint64_t callCount = 0;
    uint32_t swapCount = 0;
};

extern GlRecorder glRecorder;

// Forgets every call and swap seen so far.
void resetGlRecorder();

// The line strips drawn since the last reset, each as its list of vertices, with the
// colour that was current when the strip began.
struct RecordedStrip {
    uint32_t colour;
    std::vector<GlCall> vertices;
};
std::vector<RecordedStrip> recordedPrimitives(uint32_t mode);
// How many calls of this kind (and, for CallList/Enable/Disable, this argument).
int countCalls(GlOp op);
int countCalls(GlOp op, uint32_t argument);
