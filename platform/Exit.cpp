// Normal and fatal ends of the process, over the platform's process exit.
#include "platform/Exit.h"

#include <cstdio>

#include "platform/Platform.h"

void exitProgram()
{
    platformExitProcess(0);
}

void failProgram(const char* what)
{
    // The platform's detail is kept to its first line, so the message stays one line.
    const char* detail = platformLastError();
    int detailLength = 0;
    while (detail != nullptr && detail[detailLength] != '\0' && detail[detailLength] != '\n' &&
           detail[detailLength] != '\r') {
        ++detailLength;
    }
    if (detailLength > 0) {
        std::fprintf(stderr, "quorvanthelix: %s: %.*s\n", what, detailLength, detail);
    } else {
        std::fprintf(stderr, "quorvanthelix: %s\n", what);
    }
    std::fflush(stderr);
    platformExitProcess(1);
}
