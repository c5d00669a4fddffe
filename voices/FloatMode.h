// The floating-point mode of the sound: flush-to-zero on the vector unit, set
// once at start-up. Tools and tests wrap their work in a FlushToZeroScope.
#pragma once

#include <cstdint>

// Sets MXCSR bit 15 (flush to zero) and bit 11 (underflow masked), keeps every
// other bit; denormals-are-zero (bit 6) is never set. Off x86 the scalar
// Float4 flushes its results in software and this does nothing.
void enableFlushToZero();

// The vector unit's control word (MXCSR), 0 where there is none.
uint32_t readFloatMode();
void writeFloatMode(uint32_t mode);

// Saves the mode, enables flush-to-zero, and puts the saved mode back when it
// goes out of scope.
class FlushToZeroScope {
public:
    FlushToZeroScope() : saved_(readFloatMode()) { enableFlushToZero(); }
    ~FlushToZeroScope() { writeFloatMode(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    uint32_t saved_;
};
