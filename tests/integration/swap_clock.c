/* Preloaded into the program by soak_probe.py: logs the monotonic time of every
   buffer swap to the file named by QVX_SWAP_LOG, so the frame pace can be
   measured from outside without touching the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*SwapFunction)(void* window);

void SDL_GL_SwapWindow(void* window)
{
    static SwapFunction real;
    static FILE* out;
    if (real == NULL) {
        const char* path = getenv("QVX_SWAP_LOG");
        real = (SwapFunction)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        out = path != NULL ? fopen(path, "w") : NULL;
    }
    real(window);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (out != NULL) {
        fprintf(out, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        fflush(out);
    }
}
