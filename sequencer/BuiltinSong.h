// The tables of the built-in song: note-track order lists, pattern pool, curve
// segment stream and curve order lists.
#pragma once

#include <cstdint>

extern const uint16_t kOrderLists[];
extern const uint32_t kOrderListWords;
extern const uint8_t kPatternPool[];
extern const uint32_t kPatternPoolBytes;
extern const uint8_t kCurveSegments[];
extern const uint32_t kCurveSegmentBytes;
extern const uint16_t kCurveOrderLists[];
extern const uint32_t kCurveOrderListWords;
