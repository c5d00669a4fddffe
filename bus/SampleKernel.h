// The builds of the whole per-sample path: a portable one, and on x86-64 one
// for AVX that works two channels (or two resonator groups) per register and
// one for AVX-512 that works four. In WebAssembly the AVX kernel's code is
// built too, each of its registers two of WebAssembly's four-lane vectors
// (named "wide" there).
// All of them give the same bits; renderSample uses the widest the processor has.
#pragma once

#include <cstdint>

enum class SampleKernel {
    kPortable,  // Float4 as built (SSE2 or scalar)
    kAvx,       // two Float4s per AVX register (in WebAssembly, per pair of vectors)
    kAvx512,    // four Float4s per AVX-512 register
};

bool sampleKernelAvailable(SampleKernel kernel);

// For tests and tools; a kernel that is not available is not selected.
void selectSampleKernel(SampleKernel kernel);
SampleKernel selectedSampleKernel();

// The widest kernel this processor and build support.
SampleKernel bestSampleKernel();

// The kernel's name as the program and the tools print it: portable, avx or avx512.
const char* sampleKernelName(SampleKernel kernel);

// The kernel of that name; false for a name that is none of them.
bool sampleKernelFromName(const char* name, SampleKernel& kernel);
