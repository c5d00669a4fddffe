// Offscreen OpenGL drawing (Mesa's OSMesa): a context of any size with no window.
#include "platform/offscreen/OffscreenGl.h"

#include <GL/osmesa.h>

#include <cstddef>
#include <vector>

#include "platform/Platform.h"

namespace {

struct OffscreenGl {
    OSMesaContext context = nullptr;
    std::vector<uint8_t> colour;  // RGBA, bottom row first (OSMesa's order)
    int width = 0;
    int height = 0;
    uint32_t swapCount = 0;
    void (*swapHook)(void*) = nullptr;
    void* swapHookUser = nullptr;
};

OffscreenGl offscreen;

// Stands in for the window's device context: the swap only needs a non-null handle.
struct PlatformDeviceContextTag {
} deviceContextTag;

void fail(const char** error, const char* reason)
{
    if (error != nullptr) {
        *error = reason;
    }
}

}  // namespace

bool openOffscreenGl(int width, int height, const char** error)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        fail(error, "offscreen picture size must be 1 to 16384 pixels each way");
        return false;
    }
    closeOffscreenGl();
    offscreen.context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (offscreen.context == nullptr) {
        fail(error, "cannot create an OSMesa context");
        return false;
    }
    offscreen.colour.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    if (!OSMesaMakeCurrent(offscreen.context, offscreen.colour.data(), GL_UNSIGNED_BYTE, width, height)) {
        closeOffscreenGl();
        fail(error, "cannot make the OSMesa context current");
        return false;
    }
    // With libGL ahead of libOSMesa on the link line the calls reach a dispatcher
    // that has no context: nothing is drawn and nothing reports it.
    if (glGetString(GL_RENDERER) == nullptr) {
        closeOffscreenGl();
        fail(error, "OpenGL calls do not reach OSMesa (libGL linked before libOSMesa)");
        return false;
    }
    offscreen.width = width;
    offscreen.height = height;
    offscreen.swapCount = 0;
    glViewport(0, 0, width, height);
    return true;
}

void closeOffscreenGl()
{
    if (offscreen.context != nullptr) {
        // llvmpipe may still be drawing into the picture; destroying the context
        // under that work crashes inside Mesa.
        glFinish();
        OSMesaDestroyContext(offscreen.context);
    }
    offscreen.context = nullptr;
    offscreen.colour.clear();
    offscreen.colour.shrink_to_fit();
    offscreen.width = 0;
    offscreen.height = 0;
}

int offscreenWidth()
{
    return offscreen.width;
}

int offscreenHeight()
{
    return offscreen.height;
}

PlatformDeviceContext* offscreenDeviceContext()
{
    return reinterpret_cast<PlatformDeviceContext*>(&deviceContextTag);
}

uint32_t offscreenSwapCount()
{
    return offscreen.swapCount;
}

void setOffscreenSwapHook(void (*hook)(void* user), void* user)
{
    offscreen.swapHook = hook;
    offscreen.swapHookUser = user;
}

void platformSwapBuffers(PlatformDeviceContext*)
{
    ++offscreen.swapCount;
    if (offscreen.swapHook != nullptr) {
        offscreen.swapHook(offscreen.swapHookUser);
    }
}

void readOffscreenRgb(uint8_t* rgb)
{
    glFinish();
    const int w = offscreen.width;
    const int h = offscreen.height;
    for (int row = 0; row < h; ++row) {
        const uint8_t* src = offscreen.colour.data() + static_cast<std::size_t>(h - 1 - row) * w * 4;
        uint8_t* dst = rgb + static_cast<std::size_t>(row) * w * 3;
        for (int x = 0; x < w; ++x) {
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
}

Rgb8 offscreenPixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= offscreen.width || y >= offscreen.height) {
        return Rgb8{0, 0, 0};
    }
    glFinish();
    const uint8_t* p = offscreen.colour.data() + (static_cast<std::size_t>(y) * offscreen.width + x) * 4;
    return Rgb8{p[0], p[1], p[2]};
}
