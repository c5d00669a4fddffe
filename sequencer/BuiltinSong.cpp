// A short placeholder song, written by hand: four note tracks over 256 ticks
// (about 7 s) and two curve tracks that sing a few table rows. The composed
// song replaces this file with tables generated from its score.
#include "sequencer/BuiltinSong.h"

// Tracks 0, 1, 4 and 12 play; the other sixteen lists are empty.
const uint16_t kOrderLists[] = {
    2, 42, 42, 42, 42, 0,  // track 0: program 2, the melody four times
    20, 107, 107, 0,       // track 1: program 7, the pad twice
    0, 0,                  // tracks 2, 3
    11, 81, 81, 81, 81, 0,  // track 4: program 4, the bass four times
    0, 0, 0,                // tracks 5 .. 7
    0, 0, 0, 0,             // tracks 8 .. 11
    29, 121, 42, 42, 0,     // track 12: program 9 an octave down, a rest, the melody twice
    0, 0, 0,                // tracks 13 .. 15
    0, 0, 0, 0,             // tracks 16 .. 19
};
const uint32_t kOrderListWords = sizeof kOrderLists / sizeof kOrderLists[0];

const uint8_t kPatternPool[] = {
    0xFF, 0xFF,  // the opening end-of-pattern marker
    // 2: program 2 (0 ticks)
    0x7F, 0x00, 0x40, 0x00,  0x00, 0x03, 0x02,  0xFF, 0xFF,
    // 11: program 4 (0 ticks)
    0x7F, 0x00, 0x40, 0x00,  0x00, 0x03, 0x04,  0xFF, 0xFF,
    // 20: program 7 (0 ticks)
    0x7F, 0x00, 0x40, 0x00,  0x00, 0x03, 0x07,  0xFF, 0xFF,
    // 29: program 9, pitch offset -12 (0 ticks)
    0x7F, 0x00, 0x40, 0x00,  0x00, 0x03, 0x09,  0x00, 0x02, 0x06, 0xF4,  0xFF, 0xFF,
    // 42: melody (64 ticks)
    0x3C, 0x00, 0x20, 0x00,  0x04, 0x00, 0x00,  0x04, 0x00, 0x03,  0x04, 0x00, 0x07,  0x04, 0x00, 0x0A,
    0x08, 0x01,  0x04, 0x00, 0x0C,  0x04, 0x00, 0x0A,  0x08, 0x00, 0x07,  0x04, 0x01,  0x04, 0x00, 0x03,
    0x08, 0x00, 0x05,  0x08, 0x01,  0xFF, 0xFF,
    // 81: bass (64 ticks)
    0x24, 0x00, 0x20, 0x00,  0x08, 0x00, 0x00,  0x08, 0x01,  0x08, 0x00, 0x05,  0x08, 0x01,  0x08, 0x00, 0x07,
    0x08, 0x01,  0x08, 0x00, 0x03,  0x08, 0x01,  0xFF, 0xFF,
    // 107: pad (128 ticks)
    0x30, 0x00, 0x10, 0x00,  0x40, 0x00, 0x00,  0x3C, 0x00, 0x07,  0x04, 0x01,  0xFF, 0xFF,
    // 121: rest of 128 ticks (two-byte wait)
    0x7F, 0x00, 0x40, 0x00,  0x80, 0x80, 0x01,  0xFF, 0xFF,
};
const uint32_t kPatternPoolBytes = sizeof kPatternPool;

// Every lane: silent to row 16, a ramp up over rows 17 .. 20, a hold to row
// 32, back to 0 by row 40, a second swell over rows 41 .. 56, then 0 to the
// end of the table in segments of 255 rows.
#define QVX_REST_OF_TABLE                                                                                    \
    255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, \
        30, 0
#define QVX_LANE(a, b) 0, 15, 0, 4, a, 12, b, 8, 0, 16, (a) + 1, 8, 0, QVX_REST_OF_TABLE

const uint8_t kCurveSegments[] = {
    QVX_LANE(1, 1), QVX_LANE(1, 3), QVX_LANE(3, 1), QVX_LANE(2, 3),
    QVX_LANE(1, 1), QVX_LANE(1, 3), QVX_LANE(3, 1), QVX_LANE(2, 3),
    QVX_LANE(1, 1), QVX_LANE(1, 3), QVX_LANE(3, 1), QVX_LANE(2, 3),
    QVX_LANE(1, 1), QVX_LANE(1, 3), QVX_LANE(3, 1), QVX_LANE(2, 3),
};
const uint32_t kCurveSegmentBytes = sizeof kCurveSegments;

#undef QVX_LANE
#undef QVX_REST_OF_TABLE

const uint16_t kCurveOrderLists[] = {
    0x8010, 0x0040, 0x0000, 0x8002, 0x0000,  // track 20: rest 16, rows 1 .. 64, rest 2
    0x8040, 0x0020, 0x0010, 0x8002, 0x0000,  // track 21: rest 64, rows 17 .. 48, rest 2
    0x8002, 0x0000,                          // track 22: rest 2
};
const uint32_t kCurveOrderListWords = sizeof kCurveOrderLists / sizeof kCurveOrderLists[0];
