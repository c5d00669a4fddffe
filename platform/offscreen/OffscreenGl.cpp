// Offscreen OpenGL drawing (Mesa's OSMesa): a context of any size with no window.
#include "platform/offscreen/OffscreenGl.h"

#include <GL/osmesa.h>
#include <GL/glext.h>

#include <cstddef>
#include <vector>

#include "platform/Platform.h"

namespace {

// Draws OpenGL into plain memory through OSMesa and gives the picture back as pixels. All
// functions share the one offscreen object, so there is one picture at a time, and openOffscreenGl
// has to succeed before anything is drawn or read. A swap moves no pixels; it counts the frame and
// calls the hook, where the finished picture can be fetched. It can be read directly from memory,
// or through numbered pack buffers that are started, filled, mapped and unmapped in that order.
// Idle mode swaps in a second context, so that GL calls still run but leave the picture alone.
struct OffscreenGl {
    OSMesaContext context = nullptr;
    // The context draws straight into this memory, so it must not be resized or freed while that
    // context exists.
    std::vector<uint8_t> colour;  // RGBA, bottom row first (OSMesa's order)
    int width = 0;
    int height = 0;
    uint32_t swapCount = 0;
    void (*swapHook)(void*) = nullptr;
    void* swapHookUser = nullptr;
    // Idle drawing: a context of its own on a one-pixel picture.
    OSMesaContext idle = nullptr;
    uint8_t idlePixel[4] = {};
    bool idleCurrent = false;
    // Pixel-pack buffers, by the entry points OSMesa hands out.
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    std::vector<GLuint> packBuffers;
    // Runs parallel to packBuffers and records which slots have to be unmapped before reuse or
    // deletion.
    std::vector<bool> mapped;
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
    // Checked before the old picture is closed, so a bad size leaves it usable; any later failure
    // leaves nothing open.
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
    // Four bytes a pixel: at the size limit this is 16384 x 16384 x 4 bytes, or 1 GiB.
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
    // Leaving idle mode comes first: the pack buffers and the glFinish below need the picture's
    // context to be current, and the idle context is then no longer in use when it is destroyed.
    setOffscreenIdle(false);
    stopOffscreenReadbacks();
    if (offscreen.idle != nullptr) {
        OSMesaDestroyContext(offscreen.idle);
        offscreen.idle = nullptr;
    }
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
    // The handle is only an address to pass around; it must never be read as a real device
    // context.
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
    // The count goes up before the hook, so the hook sees 1 during the first swap after opening.
    ++offscreen.swapCount;
    if (offscreen.swapHook != nullptr) {
        offscreen.swapHook(offscreen.swapHookUser);
    }
}

// Switches between the picture's context and the idle one. Without an open picture, or when
// already in the wanted mode, it does nothing and returns true. The idle context is made on first
// use, kept until the close, and shares no GL objects with the picture's.
bool setOffscreenIdle(bool idle)
{
    if (offscreen.context == nullptr || idle == offscreen.idleCurrent) {
        return true;
    }
    if (idle) {
        if (offscreen.idle == nullptr) {
            offscreen.idle = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
            if (offscreen.idle == nullptr) {
                return false;
            }
        }
        if (!OSMesaMakeCurrent(offscreen.idle, offscreen.idlePixel, GL_UNSIGNED_BYTE, 1, 1)) {
            // Drawing goes back to the picture, so a failed switch leaves the mode as idleCurrent
            // still says.
            OSMesaMakeCurrent(offscreen.context, offscreen.colour.data(), GL_UNSIGNED_BYTE, offscreen.width,
                              offscreen.height);
            return false;
        }
        glEnable(GL_SCISSOR_TEST);
        // An empty scissor box discards all drawing and clears, so not even the single pixel is
        // touched.
        glScissor(0, 0, 0, 0);
        offscreen.idleCurrent = true;
        return true;
    }
    glFinish();
    OSMesaMakeCurrent(offscreen.context, offscreen.colour.data(), GL_UNSIGNED_BYTE, offscreen.width, offscreen.height);
    offscreen.idleCurrent = false;
    return true;
}

// Makes count pack buffers, each large enough for one whole picture. They belong to the context
// that is current now, so idle mode should be off. On false no slots exist, and pictures have to
// be read with readOffscreenRgb instead.
bool startOffscreenReadbacks(int count)
{
    stopOffscreenReadbacks();
    if (offscreen.context == nullptr || count <= 0) {
        return false;
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Pixel-pack buffers came with OpenGL 2.1.
    if (version == nullptr || (version[0] < '3' && !(version[0] == '2' && version[2] >= '1'))) {
        return false;
    }
    offscreen.genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(OSMesaGetProcAddress("glGenBuffers"));
    offscreen.deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(OSMesaGetProcAddress("glDeleteBuffers"));
    offscreen.bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(OSMesaGetProcAddress("glBindBuffer"));
    offscreen.bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(OSMesaGetProcAddress("glBufferData"));
    offscreen.mapBuffer = reinterpret_cast<PFNGLMAPBUFFERPROC>(OSMesaGetProcAddress("glMapBuffer"));
    offscreen.unmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFERPROC>(OSMesaGetProcAddress("glUnmapBuffer"));
    if (offscreen.genBuffers == nullptr || offscreen.deleteBuffers == nullptr || offscreen.bindBuffer == nullptr ||
        offscreen.bufferData == nullptr || offscreen.mapBuffer == nullptr || offscreen.unmapBuffer == nullptr) {
        return false;
    }
    // Filled only once all entry points are known, so a non-empty list also tells
    // stopOffscreenReadbacks that deleteBuffers can be called.
    offscreen.packBuffers.assign(static_cast<std::size_t>(count), 0);
    offscreen.mapped.assign(static_cast<std::size_t>(count), false);
    offscreen.genBuffers(count, offscreen.packBuffers.data());
    const std::size_t bytes =
        static_cast<std::size_t>(offscreen.width) * static_cast<std::size_t>(offscreen.height) * 4;
    for (GLuint buffer : offscreen.packBuffers) {
        offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        offscreen.bufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    }
    // While a pack buffer is bound, glReadPixels takes its pointer as an offset into that buffer,
    // so the binding is undone after each use.
    offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // glBufferData returns nothing; a failed allocation shows up only here.
    if (glGetError() != GL_NO_ERROR) {
        offscreen.deleteBuffers(count, offscreen.packBuffers.data());
        offscreen.packBuffers.clear();
        offscreen.mapped.clear();
        return false;
    }
    return true;
}

void stopOffscreenReadbacks()
{
    if (offscreen.packBuffers.empty()) {
        return;
    }
    for (std::size_t i = 0; i < offscreen.packBuffers.size(); ++i) {
        unmapOffscreenReadback(static_cast<int>(i));
    }
    offscreen.deleteBuffers(static_cast<GLsizei>(offscreen.packBuffers.size()), offscreen.packBuffers.data());
    offscreen.packBuffers.clear();
    offscreen.mapped.clear();
}

// Starts copying the picture into a slot, which must be from 0 to count - 1. The slot is unmapped
// first, because GL refuses to write into a mapped buffer, so a pointer mapped from it earlier is
// no longer valid.
void readOffscreenInto(int slot)
{
    unmapOffscreenReadback(slot);
    offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, offscreen.packBuffers[static_cast<std::size_t>(slot)]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The null pointer means offset 0 in the bound buffer, not client memory.
    glReadPixels(0, 0, offscreen.width, offscreen.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// Gives the slot's pixels as RGBA with the bottom row first, or null if the mapping fails. Mapping
// waits for a copy still under way. The pointer holds until the slot is unmapped, filled again or
// deleted.
const uint8_t* mapOffscreenReadback(int slot)
{
    const std::size_t i = static_cast<std::size_t>(slot);
    offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, offscreen.packBuffers[i]);
    void* data = offscreen.mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    offscreen.mapped[i] = data != nullptr;
    return static_cast<const uint8_t*>(data);
}

void unmapOffscreenReadback(int slot)
{
    const std::size_t i = static_cast<std::size_t>(slot);
    // Slots that are not mapped or do not exist are passed over, so callers can unmap without
    // checking first.
    if (i < offscreen.mapped.size() && offscreen.mapped[i]) {
        offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, offscreen.packBuffers[i]);
        offscreen.unmapBuffer(GL_PIXEL_PACK_BUFFER);
        offscreen.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        offscreen.mapped[i] = false;
    }
}

void readOffscreenRgb(uint8_t* rgb)
{
    // Drawing may still be running in Mesa's threads; the memory is complete only after this.
    glFinish();
    const int w = offscreen.width;
    const int h = offscreen.height;
    for (int row = 0; row < h; ++row) {
        // Turns the picture over, since the output has its top row first: at height 480, output
        // row 0 comes from stored row 479. Alpha is dropped, so rgb needs width x height x 3
        // bytes.
        const uint8_t* src = offscreen.colour.data() + static_cast<std::size_t>(h - 1 - row) * w * 4;
        uint8_t* dst = rgb + static_cast<std::size_t>(row) * w * 3;
        for (int x = 0; x < w; ++x) {
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
}

// Here y counts from the bottom row, unlike the rows of readOffscreenRgb. Points outside the
// picture give black, as does every point when none is open.
Rgb8 offscreenPixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= offscreen.width || y >= offscreen.height) {
        return Rgb8{0, 0, 0};
    }
    glFinish();
    // At width 640, pixel (2, 1) starts at byte (1 x 640 + 2) x 4 = 2568.
    const uint8_t* p = offscreen.colour.data() + (static_cast<std::size_t>(y) * offscreen.width + x) * 4;
    return Rgb8{p[0], p[1], p[2]};
}
