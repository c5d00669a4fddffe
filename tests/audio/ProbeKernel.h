// The sound kernel a probe runs: the one its only argument names, else the
// widest this processor has.
#pragma once

#include <cstdio>

#include "bus/SampleKernel.h"

// Selects the kernel named by the command line, if any; false, with a line on
// stderr, for more than one argument or a name that is not one of this
// processor's kernels.
inline bool selectProbeKernel(int argc, char** argv, const char* program)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [portable|avx|avx512]\n", program);
        return false;
    }
    if (argc == 2) {
        SampleKernel kernel = SampleKernel::kPortable;
        if (!sampleKernelFromName(argv[1], kernel) || !sampleKernelAvailable(kernel)) {
            std::fprintf(stderr, "%s: kernel '%s' is not one this processor has\n", program, argv[1]);
            return false;
        }
        selectSampleKernel(kernel);
    }
    return true;
}
