// The stroke font: glyphs built from six half-circle arcs and eighteen segments on a
// small grid, walked at sample points about one grid unit apart and handed to a
// PointCallback (a sphere, a grey line or a bolt per sample).
#pragma once

#include <cstdint>

#include "visuals/Point3.h"

struct ArcStroke {
    int8_t centreX, centreY, radius, direction;  // direction 127: upper half, -128: lower half
};

struct SegmentStroke {
    int8_t x0, y0, x1, y1;  // runs in the positive direction of its major axis
};

// 24 mask bits, least significant byte first.
struct GlyphMask {
    uint8_t bytes[3];
};

constexpr int kArcCount = 6;
constexpr int kSegmentCount = 18;
constexpr uint8_t kTextEnd = 63;

extern const ArcStroke arcTable[kArcCount];
extern const SegmentStroke segmentTable[kSegmentCount];
extern const GlyphMask glyphTable[];
extern const int kGlyphCount;

extern const uint8_t titleText1[];
extern const uint8_t titleText2[];
extern const uint8_t groundText[];

// The glyph's mask as a 24-bit number.
uint32_t glyphMaskBits(int glyph);

// Draws the glyphs of a text (ended by kTextEnd) from the current pen; moves penX.
void drawText(const uint8_t* text, PointCallback callback);
// Draws one glyph and moves penX past it.
void drawGlyph(int glyph, PointCallback callback);
// The same for a glyph given by its 24 mask bits.
void drawGlyphMask(uint32_t mask, PointCallback callback);
// Walk one stroke at the current pen; the pen does not move.
void strokeArc(const ArcStroke& arc, PointCallback callback);
void strokeSegment(const SegmentStroke& segment, PointCallback callback);

// Draws a lit sphere of radius 1/3 at every sample, the first of a stroke included.
void stampSphere(const Point3& previous, const Point3& current, uint32_t flag);
