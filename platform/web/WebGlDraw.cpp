// The WebGL 1 end of the fixed-function layer: the lighting shader, the vertex
// buffers (display lists, immediate mode, instances) and the held-back draw of
// repeated display-list calls.
#include "platform/web/WebGlDraw.h"

#include <emscripten/html5.h>
#include <webgl/webgl1.h>
#include <webgl/webgl1_ext.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace webgl {

namespace {

// OpenGL 1.1's lighting for light 0 with its default colours (ambient black,
// diffuse and specular white), no attenuation or spot, the default light model
// (global ambient 0.2, viewer at infinity, one-sided) and colour material off.
// With lighting off a vertex keeps its colour. The result is clamped to [0, 1]
// per vertex and interpolated across the primitive, as smooth shading does.
// The modelview and normal matrices come as attributes, per instance or
// constant for a draw.
const char kVertexShader[] = R"(
precision highp float;
attribute vec3 position;
attribute vec3 normal;
attribute vec4 color;
attribute vec4 modelView0;
attribute vec4 modelView1;
attribute vec4 modelView2;
attribute vec4 modelView3;
attribute vec3 normalMatrix0;
attribute vec3 normalMatrix1;
attribute vec3 normalMatrix2;
uniform mat4 projection;
uniform bool lighting;
uniform bool normalizeNormals;
uniform vec4 lightPosition;
uniform vec4 materialAmbient;
uniform vec4 materialDiffuse;
uniform vec4 materialSpecular;
uniform vec4 materialEmission;
uniform float shininess;
varying vec4 shade;

void main()
{
    mat4 modelView = mat4(modelView0, modelView1, modelView2, modelView3);
    mat3 normalMatrix = mat3(normalMatrix0, normalMatrix1, normalMatrix2);
    vec4 eye = modelView * vec4(position, 1.0);
    gl_Position = projection * eye;
    if (!lighting) {
        shade = color;
        return;
    }
    vec3 n = normalMatrix * normal;
    if (normalizeNormals) {
        n = normalize(n);
    }
    // From the vertex to the light; a light with w = 0 is a direction.
    vec3 toLight = lightPosition.w == 0.0 ? lightPosition.xyz : lightPosition.xyz * eye.w - eye.xyz * lightPosition.w;
    toLight = normalize(toLight);
    float diffuse = max(dot(n, toLight), 0.0);
    vec3 halfway = normalize(toLight + vec3(0.0, 0.0, 1.0));
    float specular = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), shininess) : 0.0;
    vec3 lit = materialEmission.rgb + 0.2 * materialAmbient.rgb
        + diffuse * materialDiffuse.rgb + specular * materialSpecular.rgb;
    shade = vec4(clamp(lit, 0.0, 1.0), clamp(materialDiffuse.a, 0.0, 1.0));
}
)";

// Lighting is finished per vertex, so the interpolated shade goes out unchanged as the pixel's
// colour and alpha.
const char kFragmentShader[] = R"(
precision mediump float;
varying vec4 shade;

void main()
{
    gl_FragColor = shade;
}
)";

// Attribute locations: the vertex's three, then the placement's seven columns.
enum Attribute : GLuint { kPosition = 0, kNormal = 1, kColor = 2, kModelView = 3, kNormalMatrix = 7 };
// Three vertex attributes, four modelview columns (locations 3 to 6) and three normal-matrix
// columns (7 to 9). WebGL 1 promises only eight, so start() checks for ten before anything is
// built.
constexpr GLuint kAttributeCount = 10;
constexpr int kPlacementFloats = 25;  // Placement: 16 + 9
// Placements are appended to a float vector, copied back by memcpy and read by WebGL with a stride
// of sizeof(Placement), so 25 floats must be exactly 100 bytes.
static_assert(sizeof(Placement) == kPlacementFloats * sizeof(float), "a placement is packed");
// 39 is the 16 projection floats, five vectors of four, and lighting, normalize and shininess.
// drawStored compares whole shadings by their bytes, and padding could make equal ones look
// different.
static_assert(sizeof(Shading) == 39 * 4, "a shading has no padding");

struct Uniforms {
    GLint projection, lighting, normalizeNormals, lightPosition;
    GLint materialAmbient, materialDiffuse, materialSpecular, materialEmission, shininess;
};

// Drawing with this placement makes eye space equal to the vertex's own space, so the shader takes
// streamed positions and normals as already in eye coordinates.
constexpr Placement kIdentityPlacement = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                          {1, 0, 0, 0, 1, 0, 0, 0, 1}};

// What WebGL was last given, so that nothing is sent twice.
struct Sent {
    // Generated buffers have nonzero names, so the zeros here and in the two sources below match
    // none of them and the first use goes through to WebGL.
    GLuint arrayBuffer = 0;
    GLuint vertexSource = 0;     // the buffer the vertex attributes point into
    GLuint placementSource = 0;  // instanced: the buffer the placement attributes point into
    Shading shading;
    // False until the first setShading; until then the comparisons with shading above mean
    // nothing.
    bool shadingValid = false;
    Placement constantPlacement;  // not instanced: the placement attributes' constant values
    bool constantPlacementValid = false;
    // Outside the usual 0 to 1 range, so the first ordinary clear colour differs and is sent.
    float clearColor[4] = {-1, -1, -1, -1};
};

// The list calls held back: the same vertices and shading, one placement each.
struct HeldBack {
    // While this is true the fields below describe one run of calls, and placements holds at least
    // one entry.
    bool any = false;
    Primitive primitive = Primitive::Points;
    uint32_t first = 0;
    uint32_t count = 0;
    Shading shading;
    // Flat floats, 25 for each held call, so the size divided by kPlacementFloats is the number of
    // instances.
    std::vector<float> placements;
};

// 0 draws nothing (not started, or too few attributes), 1 issues one draw call per placement, and
// 2 draws a held run with one instanced call.
int path = 0;
GLuint program = 0;
Uniforms uniforms;
GLuint listBuffer = 0;
GLuint streamBuffer = 0;
// Bytes allocated in streamBuffer, which may exceed what the last draw filled; placementCapacity
// plays the same part for placementBuffer.
GLsizeiptr streamCapacity = 0;
GLuint placementBuffer = 0;  // instanced: the held-back placements
GLuint identityBuffer = 0;   // instanced: one identity placement, for streamed draws
GLsizeiptr placementCapacity = 0;
// The full copy of all list vertices in main memory. It only grows between starts, so an index
// handed out by storeListVertices keeps pointing at the same vertices.
std::vector<Vertex> listVertices;
// These records must match the context's real state. A buffer bound or a uniform set without going
// through the helpers below would make them skip calls that are needed.
Sent sent;
HeldBack held;

GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = emscripten_glCreateShader(kind);
    emscripten_glShaderSource(shader, 1, &source, nullptr);
    emscripten_glCompileShader(shader);
    GLint ok = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = "";
        emscripten_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "quorvanthelix: shader: %s\n", log);
    }
    return shader;
}

GLenum glPrimitive(Primitive primitive)
{
    switch (primitive) {
    case Primitive::Points:
        return GL_POINTS;
    case Primitive::Lines:
        return GL_LINES;
    case Primitive::Triangles:
        break;
    }
    return GL_TRIANGLES;
}

void bindArrayBuffer(GLuint buffer)
{
    if (sent.arrayBuffer != buffer) {
        emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
        sent.arrayBuffer = buffer;
    }
}

void pointVerticesInto(GLuint buffer)
{
    // An attribute pointer remembers the buffer bound when it was set, so binding another buffer
    // afterwards, for example to upload, leaves this record correct.
    if (sent.vertexSource == buffer) {
        return;
    }
    // The binding must come first, because glVertexAttribPointer takes its buffer from it; the
    // "pointers" passed below are byte offsets into that buffer.
    bindArrayBuffer(buffer);
    emscripten_glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, position)));
    emscripten_glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    emscripten_glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, color)));
    sent.vertexSource = buffer;
}

// Instanced: the placement attributes read one placement per instance from the buffer.
void pointPlacementsInto(GLuint buffer)
{
    if (sent.placementSource == buffer) {
        return;
    }
    bindArrayBuffer(buffer);
    for (GLuint column = 0; column < 4; ++column) {
        // Each modelview column is four floats, so column 2 starts at byte 32 of the 100-byte
        // placement.
        emscripten_glVertexAttribPointer(kModelView + column, 4, GL_FLOAT, GL_FALSE, sizeof(Placement),
                                         reinterpret_cast<const void*>(column * 4 * sizeof(float)));
    }
    for (GLuint column = 0; column < 3; ++column) {
        // The normal matrix follows the 16 modelview floats, so its column 1 starts at float 19,
        // byte 76.
        emscripten_glVertexAttribPointer(kNormalMatrix + column, 3, GL_FLOAT, GL_FALSE, sizeof(Placement),
                                         reinterpret_cast<const void*>((16 + column * 3) * sizeof(float)));
    }
    sent.placementSource = buffer;
}

// Not instanced: the placement attributes hold one value for the whole draw.
void setConstantPlacement(const Placement& p)
{
    // The values persist in the context from draw to draw, so an identical placement needs no
    // calls at all.
    if (sent.constantPlacementValid && std::memcmp(&sent.constantPlacement, &p, sizeof p) == 0) {
        return;
    }
    for (GLuint column = 0; column < 4; ++column) {
        // Columns are compared one by one: a placement that differs only in its translation sends
        // just column 3.
        if (!sent.constantPlacementValid || std::memcmp(sent.constantPlacement.modelView + column * 4,
                                                        p.modelView + column * 4, 4 * sizeof(float)) != 0) {
            emscripten_glVertexAttrib4fv(kModelView + column, p.modelView + column * 4);
        }
    }
    for (GLuint column = 0; column < 3; ++column) {
        if (!sent.constantPlacementValid || std::memcmp(sent.constantPlacement.normalMatrix + column * 3,
                                                        p.normalMatrix + column * 3, 3 * sizeof(float)) != 0) {
            emscripten_glVertexAttrib3fv(kNormalMatrix + column, p.normalMatrix + column * 3);
        }
    }
    sent.constantPlacement = p;
    sent.constantPlacementValid = true;
}

// Compares bits, not numbers: 0.0 and -0.0 count as different, which costs only an extra send, and
// a NaN with the same bits counts as equal.
bool sameFloats(const float* a, const float* b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Sends only the uniforms that differ from the last draw. The values go to the program in use,
// which start() makes current.
void setShading(const Shading& s)
{
    const bool valid = sent.shadingValid;
    // A reference, not a copy, so every comparison has to be made before sent.shading is
    // overwritten at the end.
    const Shading& was = sent.shading;
    if (!valid || !sameFloats(was.projection, s.projection, 16)) {
        emscripten_glUniformMatrix4fv(uniforms.projection, 1, GL_FALSE, s.projection);
    }
    if (!valid || was.lighting != s.lighting) {
        emscripten_glUniform1i(uniforms.lighting, s.lighting);
    }
    // Unlit draws read none of the rest; what was sent stays for the next lit one.
    if (s.lighting) {
        // The test of was.lighting makes the first lit draw after an unlit one send every lit
        // value, even those that look unchanged.
        if (!valid || !was.lighting || was.normalize != s.normalize) {
            emscripten_glUniform1i(uniforms.normalizeNormals, s.normalize);
        }
        const struct {
            GLint location;
            const float* now;
            const float* before;
        } vectors[] = {
            {uniforms.lightPosition, s.lightPosition, was.lightPosition},
            {uniforms.materialAmbient, s.ambient, was.ambient},
            {uniforms.materialDiffuse, s.diffuse, was.diffuse},
            {uniforms.materialSpecular, s.specular, was.specular},
            {uniforms.materialEmission, s.emission, was.emission},
        };
        for (const auto& v : vectors) {
            if (!valid || !was.lighting || !sameFloats(v.now, v.before, 4)) {
                emscripten_glUniform4fv(v.location, 1, v.now);
            }
        }
        if (!valid || !was.lighting || was.shininess != s.shininess) {
            emscripten_glUniform1f(uniforms.shininess, s.shininess);
        }
        sent.shading = s;
    } else {
        // Keep the lit values that WebGL still holds; only these two changed.
        std::memcpy(sent.shading.projection, s.projection, sizeof s.projection);
        // When the very first draw is unlit, the record takes lit values that were not sent. That
        // does no harm, because the lighting flag of 0 makes the next lit draw send them all.
        if (!valid) {
            sent.shading = s;
        }
        sent.shading.lighting = 0;
    }
    sent.shadingValid = true;
}

// Draws the held-back list calls, in the order they were made.
void drawHeldBack()
{
    if (!held.any) {
        return;
    }
    held.any = false;
    const GLsizei instances = static_cast<GLsizei>(held.placements.size() / kPlacementFloats);
    // Reads the list vertices as last uploaded, so sendListVertices must have run since the held
    // list was stored.
    pointVerticesInto(listBuffer);
    setShading(held.shading);
    const GLenum mode = glPrimitive(held.primitive);
    if (path == 2) {
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(held.placements.size() * sizeof(float));
        bindArrayBuffer(placementBuffer);
        // Grows to twice the need so that slowly lengthening runs rarely reallocate: 3 placements
        // take 300 bytes and allocate 600, which then serves up to 6.
        if (bytes > placementCapacity) {
            placementCapacity = bytes * 2;
            emscripten_glBufferData(GL_ARRAY_BUFFER, placementCapacity, nullptr, GL_DYNAMIC_DRAW);
        }
        // Fills only the front of the buffer; the instance count keeps the draw from reading what
        // lies beyond.
        emscripten_glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, held.placements.data());
        pointPlacementsInto(placementBuffer);
        emscripten_glDrawArraysInstancedANGLE(mode, static_cast<GLint>(held.first), static_cast<GLsizei>(held.count),
                                              instances);
    } else {
        // Without instancing each placement becomes the constant attribute values for a draw of
        // its own.
        for (GLsizei i = 0; i < instances; ++i) {
            Placement p;
            std::memcpy(&p, held.placements.data() + i * kPlacementFloats, sizeof p);
            setConstantPlacement(p);
            emscripten_glDrawArrays(mode, static_cast<GLint>(held.first), static_cast<GLsizei>(held.count));
        }
    }
    // Keeps the vector's memory for the next run.
    held.placements.clear();
}

}  // namespace

// Needs the target context to be current. It forgets all recorded state and stored list vertices,
// then builds the program and buffers and chooses the drawing path.
void start()
{
    // Set first, so that the early return below leaves drawing switched off.
    path = 0;
    sent = Sent{};
    held = HeldBack{};
    listVertices.clear();
    streamCapacity = 0;
    placementCapacity = 0;
    GLint attributes = 0;
    emscripten_glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    if (attributes < static_cast<GLint>(kAttributeCount)) {
        std::fprintf(stderr, "quorvanthelix: WebGL offers %d vertex attributes; the pictures need %u\n", attributes,
                     kAttributeCount);
        return;
    }
    program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    emscripten_glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    const char* names[kAttributeCount] = {"position",      "normal",       "color",      "modelView0",
                                          "modelView1",    "modelView2",   "modelView3", "normalMatrix0",
                                          "normalMatrix1", "normalMatrix2"};
    // The index in names becomes the attribute location, so its order must follow the Attribute
    // enum. Bindings take effect only at link time, hence before glLinkProgram.
    for (GLuint i = 0; i < kAttributeCount; ++i) {
        emscripten_glBindAttribLocation(program, i, names[i]);
    }
    emscripten_glLinkProgram(program);
    emscripten_glUseProgram(program);
    uniforms.projection = emscripten_glGetUniformLocation(program, "projection");
    uniforms.lighting = emscripten_glGetUniformLocation(program, "lighting");
    uniforms.normalizeNormals = emscripten_glGetUniformLocation(program, "normalizeNormals");
    uniforms.lightPosition = emscripten_glGetUniformLocation(program, "lightPosition");
    uniforms.materialAmbient = emscripten_glGetUniformLocation(program, "materialAmbient");
    uniforms.materialDiffuse = emscripten_glGetUniformLocation(program, "materialDiffuse");
    uniforms.materialSpecular = emscripten_glGetUniformLocation(program, "materialSpecular");
    uniforms.materialEmission = emscripten_glGetUniformLocation(program, "materialEmission");
    uniforms.shininess = emscripten_glGetUniformLocation(program, "shininess");
    // Only the vertex's own three arrays are enabled here. Locations 3 to 9 stay disabled on path
    // 1, which is what makes the shader read their constant values.
    emscripten_glEnableVertexAttribArray(kPosition);
    emscripten_glEnableVertexAttribArray(kNormal);
    emscripten_glEnableVertexAttribArray(kColor);
    emscripten_glGenBuffers(1, &listBuffer);
    emscripten_glGenBuffers(1, &streamBuffer);

    // WebGL 1 has instancing only as an extension, which must be enabled before its calls can be
    // used.
    path = emscripten_webgl_enable_ANGLE_instanced_arrays(emscripten_webgl_get_current_context()) ? 2 : 1;
    if (path == 2) {
        emscripten_glGenBuffers(1, &placementBuffer);
        emscripten_glGenBuffers(1, &identityBuffer);
        bindArrayBuffer(identityBuffer);
        emscripten_glBufferData(GL_ARRAY_BUFFER, sizeof kIdentityPlacement, &kIdentityPlacement, GL_STATIC_DRAW);
        for (GLuint i = kModelView; i < kAttributeCount; ++i) {
            emscripten_glEnableVertexAttribArray(i);
            // A divisor of 1 moves these attributes on once per instance; position, normal and
            // colour keep 0 and move on per vertex.
            emscripten_glVertexAttribDivisorANGLE(i, 1);
        }
    }
}

int drawingPath()
{
    return path;
}

// Returns the index where the new vertices begin: after a list of 24, the next list gets 24. They
// reach WebGL only with sendListVertices.
uint32_t storeListVertices(const Vertex* vertices, uint32_t count)
{
    const uint32_t first = static_cast<uint32_t>(listVertices.size());
    listVertices.insert(listVertices.end(), vertices, vertices + count);
    return first;
}

void sendListVertices()
{
    if (path == 0) {
        return;
    }
    drawHeldBack();
    bindArrayBuffer(listBuffer);
    // Uploads the whole array again, not just the new part. The buffer keeps its name, so
    // attribute pointers already set into it stay valid.
    emscripten_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(listVertices.size() * sizeof(Vertex)),
                            listVertices.data(), GL_STATIC_DRAW);
}

// Draws nothing itself but adds a placement to the held run. Three calls in a row with the same
// range and shading become one run of three placements; a fourth with another range draws those
// and starts a new run.
void drawStored(Primitive primitive, uint32_t first, uint32_t count, const Shading& shading, const Placement& placement)
{
    if (count == 0 || path == 0) {
        return;
    }
    if (held.any && (held.primitive != primitive || held.first != first || held.count != count ||
                     std::memcmp(&held.shading, &shading, sizeof shading) != 0)) {
        drawHeldBack();
    }
    // True for the first call and also right after the flush above, which clears held.any.
    if (!held.any) {
        held.any = true;
        held.primitive = primitive;
        held.first = first;
        held.count = count;
        held.shading = shading;
    }
    const float* p = reinterpret_cast<const float*>(&placement);
    held.placements.insert(held.placements.end(), p, p + kPlacementFloats);
}

void drawStreamed(Primitive primitive, const Vertex* vertices, uint32_t count, const Shading& shading)
{
    if (count == 0 || path == 0) {
        return;
    }
    // Earlier list calls must reach the canvas before these vertices, or depth and blending
    // results could change.
    drawHeldBack();
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(count * sizeof(Vertex));
    bindArrayBuffer(streamBuffer);
    // The same doubling as for placements; smaller batches reuse the storage and overwrite its
    // front.
    if (bytes > streamCapacity) {
        streamCapacity = bytes * 2;
        emscripten_glBufferData(GL_ARRAY_BUFFER, streamCapacity, nullptr, GL_DYNAMIC_DRAW);
    }
    emscripten_glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices);
    pointVerticesInto(streamBuffer);
    setShading(shading);
    if (path == 2) {
        // The placement arrays are enabled on this path and need a buffer behind them.
        // identityBuffer holds a single placement, so the instance count must be 1.
        pointPlacementsInto(identityBuffer);
        emscripten_glDrawArraysInstancedANGLE(glPrimitive(primitive), 0, static_cast<GLsizei>(count), 1);
    } else {
        setConstantPlacement(kIdentityPlacement);
        emscripten_glDrawArrays(glPrimitive(primitive), 0, static_cast<GLsizei>(count));
    }
}

// Issues the held calls without waiting for them to be carried out, unlike waitForDriver.
void finish()
{
    if (path != 0) {
        drawHeldBack();
    }
}

void waitForDriver()
{
    if (path != 0) {
        drawHeldBack();
        emscripten_glFinish();
    }
}

void clear(bool color, bool depth, const float clearColor[4])
{
    if (path == 0) {
        return;
    }
    // Held calls belong before the clear; drawn later, they would appear on the freshly cleared
    // canvas.
    drawHeldBack();
    if (!sameFloats(sent.clearColor, clearColor, 4)) {
        emscripten_glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        std::memcpy(sent.clearColor, clearColor, sizeof sent.clearColor);
    }
    // With both flags false the mask is 0 and nothing is cleared, though held calls have still
    // been drawn.
    emscripten_glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void viewport(int x, int y, int width, int height)
{
    if (path == 0) {
        return;
    }
    // The held calls were made under the old viewport and must be drawn with it.
    drawHeldBack();
    emscripten_glViewport(x, y, width, height);
}

void depthTest(bool on)
{
    if (path == 0) {
        return;
    }
    // Held calls take the depth setting in force when they are issued, so they go out before it
    // changes; blend does the same.
    drawHeldBack();
    if (on) {
        emscripten_glEnable(GL_DEPTH_TEST);
    } else {
        emscripten_glDisable(GL_DEPTH_TEST);
    }
}

void blend(bool on)
{
    if (path == 0) {
        return;
    }
    drawHeldBack();
    if (on) {
        emscripten_glEnable(GL_BLEND);
    } else {
        emscripten_glDisable(GL_BLEND);
    }
}

}  // namespace webgl
