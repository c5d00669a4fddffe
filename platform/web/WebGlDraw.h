// The WebGL 1 end of the fixed-function layer: one shader program that lights
// each vertex as OpenGL 1.1 does, a vertex buffer for the compiled display
// lists and one that immediate mode streams through. Only FixedFunctionGl.cpp
// uses it; it is kept apart because WebGL's header and OpenGL 1.1's cannot
// share a file.
//
// WebGL calls cost the page's main thread by their number, not their size, so
// this end makes few: a display list drawn again and again under different
// matrices (the title's hundreds of spheres) is held back and drawn as one
// instanced draw (ANGLE_instanced_arrays) once something else comes, each
// instance's matrices as attributes; without the extension each instance is
// one draw with its matrices as constant attributes. Uniforms, buffer
// bindings and attribute pointers are set only when they change. The order of
// the draws is the order of the calls, so the pixels are those of one draw per
// call.
#pragma once

#include <cstdint>

namespace webgl {

// One vertex as the shader takes it.
struct Vertex {
    float position[3];
    float normal[3];
    float color[4];
};

// The primitive kinds a draw can be; glEnd turns every other kind into these.
enum class Primitive { Points, Lines, Triangles };

// Where a draw's vertices go: its modelview and the matrix its normals take.
struct Placement {
    float modelView[16];    // column-major, as OpenGL keeps it
    float normalMatrix[9];  // inverse transpose of the modelview's upper 3 x 3
};

// Everything else a draw's shading depends on (all four-byte fields, so two
// can be compared byte by byte).
struct Shading {
    float projection[16];
    int32_t lighting;
    int32_t normalize;
    float lightPosition[4];  // eye coordinates
    float ambient[4];        // material
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
};

// Compiles the shader and makes the buffers in the current WebGL context.
// Until it has run (no context) every call here does nothing.
void start();
// The display lists' vertices: appended to the list buffer, which is sent to
// WebGL by sendListVertices (once a list is compiled); gives the first's index.
uint32_t storeListVertices(const Vertex* vertices, uint32_t count);
void sendListVertices();
// Vertices of the list buffer, drawn now or with the next draws of the same
// vertices and shading.
void drawStored(Primitive primitive, uint32_t first, uint32_t count, const Shading& shading,
                const Placement& placement);
// Vertices in eye coordinates (the identity modelview).
void drawStreamed(Primitive primitive, const Vertex* vertices, uint32_t count, const Shading& shading);
// Draws whatever is held back; before the frame is shown.
void finish();
// Draws whatever is held back and waits until WebGL has drawn everything.
void waitForDriver();
void clear(bool color, bool depth, const float clearColor[4]);
void viewport(int x, int y, int width, int height);
void depthTest(bool on);
void blend(bool on);

// How the layer draws here: 2 instanced, 1 one draw per list call, 0 no context.
int drawingPath();

}  // namespace webgl
