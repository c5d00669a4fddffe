// The WebGL 1 end of the fixed-function layer: one shader program that lights
// each vertex as OpenGL 1.1 does, a vertex buffer for the compiled display
// lists and one that immediate mode streams through. Only FixedFunctionGl.cpp
// uses it; it is kept apart because WebGL's header and OpenGL 1.1's cannot
// share a file.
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

// Everything a draw's shading depends on besides its vertices.
struct Shading {
    float modelView[16];    // column-major, as OpenGL keeps it
    float normalMatrix[9];  // inverse transpose of the modelview's upper 3 x 3
    float projection[16];
    bool lighting;
    bool normalize;
    float lightPosition[4];  // eye coordinates
    float ambient[4];        // material
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
};

void start();
// Appends vertices to the list buffer; gives the index of the first.
uint32_t storeListVertices(const Vertex* vertices, uint32_t count);
void drawStored(Primitive primitive, uint32_t first, uint32_t count, const Shading& shading);
void drawStreamed(Primitive primitive, const Vertex* vertices, uint32_t count, const Shading& shading);
void clear(bool color, bool depth, const float clearColor[4]);
void viewport(int x, int y, int width, int height);
void depthTest(bool on);
void blend(bool on);

}  // namespace webgl
