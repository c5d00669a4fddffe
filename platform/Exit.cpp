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
    char line[512];
    if (detailLength > 0) {
        std::snprintf(line, sizeof line, "quorvanthelix: %s: %.*s", what, detailLength, detail);
    } else {
        std::snprintf(line, sizeof line, "quorvanthelix: %s", what);
    }
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    // A GUI program on Windows has no console: the line shows in a box too.
    platformShowMessage(line, true);
    platformExitProcess(1);
}
