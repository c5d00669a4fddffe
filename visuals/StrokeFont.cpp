// The stroke font: stroke tables, glyph masks, the three texts and the stroke walkers.
#include "visuals/StrokeFont.h"

#include <cmath>

#include "state/ProgramState.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"

const ArcStroke arcTable[kArcCount] = {
    {0, 6, 2, 127},    // over the ascender
    {0, 2, 2, 127},    // top of the upper bowl
    {0, 2, 2, -128},   // bottom of the upper bowl
    {0, -2, 2, 127},   // top of the lower bowl
    {0, -2, 2, -128},  // bottom of the lower bowl
    {0, -6, 2, -128},  // under the descender
};

const SegmentStroke segmentTable[kSegmentCount] = {
    {-2, 4, -2, 6},    // left column: ascender
    {-2, 2, -2, 4},    // left column: upper piece
    {-2, -2, -2, 2},   // left column: middle piece
    {-2, -4, -2, -2},  // left column: lower piece
    {-2, -6, -2, -4},  // left column: descender
    {2, 4, 2, 6},      // right column: ascender
    {2, 2, 2, 4},      // right column: upper piece
    {2, -2, 2, 2},     // right column: middle piece
    {2, -4, 2, -2},    // right column: lower piece
    {2, -6, 2, -4},    // right column: descender
    {2, -2, -2, 2},    // diagonal, lower right to upper left
    {-2, -2, 2, 2},    // diagonal, lower left to upper right
    {-2, 4, 2, 4},     // top bar
    {-2, 0, 2, 0},     // middle bar
    {-2, -4, 2, -4},   // bottom bar
    {-3, 4, -1, 4},    // short bar across the top of the left column
    {0, 0, 2, 2},      // chevron, upper half
    {2, -2, 0, 0},     // chevron, lower half
};

namespace {

// Mask bits: arcs 0-5 in bits 0-5, segments 0-15 in bits 6-21, the chevron
// (segments 16 and 17 together) in bit 22; bit 23 tucks the glyph against the
// previous one.
constexpr uint32_t arc(int i)
{
    return 1u << i;
}
constexpr uint32_t seg(int i)
{
    return 1u << (6 + i);
}
constexpr uint32_t kChevron = 1u << 22;
constexpr uint32_t kTucked = 1u << 23;
constexpr uint32_t kShortBarBit = 1u << 21;
constexpr uint32_t kWideStrokes = 0x5FF83F;

constexpr GlyphMask glyph(uint32_t m)
{
    return GlyphMask{{uint8_t(m & 0xFF), uint8_t((m >> 8) & 0xFF), uint8_t((m >> 16) & 0xFF)}};
}

// The strokes by what they draw.
constexpr uint32_t kUpperArch = arc(1);
constexpr uint32_t kUpperCup = arc(2);
constexpr uint32_t kLowerArch = arc(3);
constexpr uint32_t kLowerCup = arc(4);
constexpr uint32_t kLeftAscender = seg(0);
constexpr uint32_t kLeftUpper = seg(1);
constexpr uint32_t kLeftMiddle = seg(2);
constexpr uint32_t kLeftLower = seg(3);
constexpr uint32_t kRightUpper = seg(6);
constexpr uint32_t kRightMiddle = seg(7);
constexpr uint32_t kRightLower = seg(8);
constexpr uint32_t kRightDescender = seg(9);
constexpr uint32_t kFalling = seg(10);
constexpr uint32_t kRising = seg(11);
constexpr uint32_t kShortBar = seg(15);

// clang-format off
enum Glyph : uint8_t {
    kBlank, kQ, kU, kO, kR, kV, kA, kN, kT, kH, kE, kL, kI, kX,
};
// clang-format on

}  // namespace

// Lower-case forms: the body fills y -4 to 4, ascenders reach 6, descenders -6.
// clang-format off
const GlyphMask glyphTable[] = {
    glyph(0),
    glyph(kUpperArch | kLowerCup | kLeftMiddle | kRightMiddle | kRightLower | kRightDescender),  // q
    glyph(kLowerCup | kLeftUpper | kLeftMiddle | kRightUpper | kRightMiddle | kRightLower),      // u
    glyph(kUpperArch | kLowerCup | kLeftMiddle | kRightMiddle),                                  // o
    glyph(kUpperArch | kLeftMiddle | kLeftLower),                                                // r
    glyph(kLeftUpper | kLeftMiddle | kRising | kRightUpper),                                     // v
    glyph(kUpperArch | kLowerArch | kLowerCup | kRightMiddle | kRightLower),                     // a
    glyph(kUpperArch | kLeftMiddle | kLeftLower | kRightMiddle | kRightLower),                   // n
    glyph(kLeftAscender | kLeftUpper | kLeftMiddle | kLeftLower | kShortBar),                    // t
    glyph(kUpperArch | kLeftAscender | kLeftUpper | kLeftMiddle | kLeftLower | kRightMiddle | kRightLower),  // h
    glyph(kUpperArch | kUpperCup | kLowerCup | kLeftMiddle),                                     // e
    glyph(kLeftAscender | kLeftUpper | kLeftMiddle | kLeftLower),                                // l
    glyph(kLeftAscender | kLeftMiddle | kLeftLower),                                             // i
    glyph(kFalling | kRising),                                                                   // x
};
// clang-format on
const int kGlyphCount = sizeof(glyphTable) / sizeof(glyphTable[0]);

const uint8_t titleText1[] = {kBlank, kBlank, kBlank, kBlank, kQ, kU, kO, kR, kV, kTextEnd};
const uint8_t titleText2[] = {kA, kN, kT, kH, kE, kL, kI, kX, kTextEnd};
const uint8_t groundText[] = {kO, kN, kBlank, kI, kT, kTextEnd};

uint32_t glyphMaskBits(int glyph)
{
    const uint8_t* b = glyphTable[glyph].bytes;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
}

void drawText(const uint8_t* text, PointCallback callback)
{
    for (; *text != kTextEnd; ++text) {
        drawGlyph(*text, callback);
    }
}

void drawGlyph(int glyph, PointCallback callback)
{
    drawGlyphMask(glyphMaskBits(glyph), callback);
}

void drawGlyphMask(uint32_t m, PointCallback callback)
{
    float x = programState.penX;
    if ((m & kTucked) == 0) {
        x = x + 2.0f;
    }
    if ((m & kShortBarBit) != 0) {
        x = x + 1.0f;
    }
    programState.penX = x;

    for (int i = 0; i < kArcCount; ++i) {
        if ((m & arc(i)) != 0) {
            strokeArc(arcTable[i], callback);
        }
    }
    // The chevron bit stands in for both of its halves: the second half's bit is
    // the tuck bit, which has done its work by now.
    m = (m & ~kTucked) | ((m & kChevron) << 1);
    for (int i = 0; i < kSegmentCount; ++i) {
        if ((m & seg(i)) != 0) {
            strokeSegment(segmentTable[i], callback);
        }
    }

    if ((m & kWideStrokes) != 0) {
        programState.penX = programState.penX + 4.0f;
    } else if ((m & kShortBarBit) != 0) {
        programState.penX = programState.penX + 1.0f;
    }
}

void strokeArc(const ArcStroke& a, PointCallback callback)
{
    const float pi = 3.14159265f;
    const float r = float(a.radius);
    const float ry = float(a.direction) * 0.007874016f * r;
    const int n = int(std::nearbyint(pi * r));
    const float step = pi / float(n + 1);
    const float cx = programState.penX + float(a.centreX);
    const float cy = programState.penY + float(a.centreY);

    Point3 previous{0.0f, 0.0f, 0.0f};
    float angle = 0.0f;
    for (int k = 0; k < n + 2; ++k) {
        const Point3 current{cx + r * std::cos(angle), cy + ry * std::sin(angle), 0.0f};
        callback(k == 0 ? current : previous, current, k == 0 ? 0u : 1u);
        previous = current;
        angle = angle + step;
    }
}

void strokeSegment(const SegmentStroke& s, PointCallback callback)
{
    const int dx = s.x1 - s.x0;
    const int dy = s.y1 - s.y0;
    int n;
    float xStep;
    float yStep;
    if (std::abs(dx) > std::abs(dy)) {
        n = std::abs(dx);
        xStep = 1.0f;
        yStep = float(dy) / float(dx);
    } else {
        n = std::abs(dy);
        xStep = float(dx) / float(dy);
        yStep = 1.0f;
    }

    Point3 current{programState.penX + float(s.x0), programState.penY + float(s.y0), 0.0f};
    callback(current, current, 0u);
    for (int k = 0; k < n; ++k) {
        const Point3 previous = current;
        current.x = current.x + xStep;
        current.y = current.y + yStep;
        callback(previous, current, 1u);
    }
}

void stampSphere(const Point3&, const Point3& current, uint32_t)
{
    glPushMatrix();
    glTranslatef(current.x, current.y, current.z);
    glScalef(0.33333334f, 0.33333334f, 0.33333334f);
    glCallList(kSphereList);
    glPopMatrix();
}
