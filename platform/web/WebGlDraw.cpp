// The WebGL 1 end of the fixed-function layer: the lighting shader and the two
// vertex buffers (display lists, immediate mode).
#include "platform/web/WebGlDraw.h"

#include <webgl/webgl1.h>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace webgl {

namespace {

// OpenGL 1.1's lighting for light 0 with its default colours (ambient black,
// diffuse and specular white), no attenuation or spot, the default light model
// (global ambient 0.2, viewer at infinity, one-sided) and colour material off.
// With lighting off a vertex keeps its colour. The result is clamped to [0, 1]
// per vertex and interpolated across the primitive, as smooth shading does.
const char kVertexShader[] = R"(
precision highp float;
attribute vec3 position;
attribute vec3 normal;
attribute vec4 color;
uniform mat4 modelView;
uniform mat3 normalMatrix;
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

const char kFragmentShader[] = R"(
precision mediump float;
varying vec4 shade;

void main()
{
    gl_FragColor = shade;
}
)";

enum Attribute : GLuint { kPosition = 0, kNormal = 1, kColor = 2 };

struct Uniforms {
    GLint modelView, normalMatrix, projection, lighting, normalizeNormals, lightPosition;
    GLint materialAmbient, materialDiffuse, materialSpecular, materialEmission, shininess;
};

GLuint program = 0;
Uniforms uniforms;
GLuint listBuffer = 0;
GLuint streamBuffer = 0;
GLsizeiptr streamCapacity = 0;
std::vector<Vertex> listVertices;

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

void bindVertices(GLuint buffer)
{
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    emscripten_glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, position)));
    emscripten_glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    emscripten_glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                     reinterpret_cast<const void*>(offsetof(Vertex, color)));
}

void setShading(const Shading& s)
{
    emscripten_glUniformMatrix4fv(uniforms.modelView, 1, GL_FALSE, s.modelView);
    emscripten_glUniformMatrix3fv(uniforms.normalMatrix, 1, GL_FALSE, s.normalMatrix);
    emscripten_glUniformMatrix4fv(uniforms.projection, 1, GL_FALSE, s.projection);
    emscripten_glUniform1i(uniforms.lighting, s.lighting ? 1 : 0);
    if (!s.lighting) {
        return;
    }
    emscripten_glUniform1i(uniforms.normalizeNormals, s.normalize ? 1 : 0);
    emscripten_glUniform4fv(uniforms.lightPosition, 1, s.lightPosition);
    emscripten_glUniform4fv(uniforms.materialAmbient, 1, s.ambient);
    emscripten_glUniform4fv(uniforms.materialDiffuse, 1, s.diffuse);
    emscripten_glUniform4fv(uniforms.materialSpecular, 1, s.specular);
    emscripten_glUniform4fv(uniforms.materialEmission, 1, s.emission);
    emscripten_glUniform1f(uniforms.shininess, s.shininess);
}

}  // namespace

void start()
{
    program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    emscripten_glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    emscripten_glBindAttribLocation(program, kPosition, "position");
    emscripten_glBindAttribLocation(program, kNormal, "normal");
    emscripten_glBindAttribLocation(program, kColor, "color");
    emscripten_glLinkProgram(program);
    emscripten_glUseProgram(program);
    uniforms.modelView = emscripten_glGetUniformLocation(program, "modelView");
    uniforms.normalMatrix = emscripten_glGetUniformLocation(program, "normalMatrix");
    uniforms.projection = emscripten_glGetUniformLocation(program, "projection");
    uniforms.lighting = emscripten_glGetUniformLocation(program, "lighting");
    uniforms.normalizeNormals = emscripten_glGetUniformLocation(program, "normalizeNormals");
    uniforms.lightPosition = emscripten_glGetUniformLocation(program, "lightPosition");
    uniforms.materialAmbient = emscripten_glGetUniformLocation(program, "materialAmbient");
    uniforms.materialDiffuse = emscripten_glGetUniformLocation(program, "materialDiffuse");
    uniforms.materialSpecular = emscripten_glGetUniformLocation(program, "materialSpecular");
    uniforms.materialEmission = emscripten_glGetUniformLocation(program, "materialEmission");
    uniforms.shininess = emscripten_glGetUniformLocation(program, "shininess");
    emscripten_glEnableVertexAttribArray(kPosition);
    emscripten_glEnableVertexAttribArray(kNormal);
    emscripten_glEnableVertexAttribArray(kColor);
    emscripten_glGenBuffers(1, &listBuffer);
    emscripten_glGenBuffers(1, &streamBuffer);
    streamCapacity = 0;
    listVertices.clear();
}

uint32_t storeListVertices(const Vertex* vertices, uint32_t count)
{
    const uint32_t first = static_cast<uint32_t>(listVertices.size());
    listVertices.insert(listVertices.end(), vertices, vertices + count);
    // Lists are compiled once at start-up, so the whole buffer is simply sent again.
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, listBuffer);
    emscripten_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(listVertices.size() * sizeof(Vertex)),
                            listVertices.data(), GL_STATIC_DRAW);
    return first;
}

void drawStored(Primitive primitive, uint32_t first, uint32_t count, const Shading& shading)
{
    if (count == 0) {
        return;
    }
    bindVertices(listBuffer);
    setShading(shading);
    emscripten_glDrawArrays(glPrimitive(primitive), static_cast<GLint>(first), static_cast<GLsizei>(count));
}

void drawStreamed(Primitive primitive, const Vertex* vertices, uint32_t count, const Shading& shading)
{
    if (count == 0) {
        return;
    }
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(count * sizeof(Vertex));
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    if (bytes > streamCapacity) {
        streamCapacity = bytes * 2;
        emscripten_glBufferData(GL_ARRAY_BUFFER, streamCapacity, nullptr, GL_DYNAMIC_DRAW);
    }
    emscripten_glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices);
    bindVertices(streamBuffer);
    setShading(shading);
    emscripten_glDrawArrays(glPrimitive(primitive), 0, static_cast<GLsizei>(count));
}

void clear(bool color, bool depth, const float clearColor[4])
{
    emscripten_glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    emscripten_glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void viewport(int x, int y, int width, int height)
{
    emscripten_glViewport(x, y, width, height);
}

void depthTest(bool on)
{
    if (on) {
        emscripten_glEnable(GL_DEPTH_TEST);
    } else {
        emscripten_glDisable(GL_DEPTH_TEST);
    }
}

void blend(bool on)
{
    if (on) {
        emscripten_glEnable(GL_BLEND);
    } else {
        emscripten_glDisable(GL_BLEND);
    }
}

}  // namespace webgl
