// The browser's OpenGL 1.1 and GLU calls: fixed-function state kept here,
// geometry drawn through WebGL (WebGlDraw.cpp).
#include "platform/web/FixedFunctionGl.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/web/WebGlDraw.h"

using webgl::Primitive;
using webgl::Vertex;

namespace {

// Element (row, column) sits at m[column * 4 + row], so a translation occupies m[12], m[13] and
// m[14]. The code below indexes by hand and relies on this layout.
struct Matrix {
    float m[16];  // column-major
};

constexpr Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Returns a x b for column vectors, so b acts on a vertex before a does. The product is built in a
// separate matrix, which lets multiplyCurrent assign it back over one of its own operands.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            }
            r.m[column * 4 + row] = sum;
        }
    }
    return r;
}

// The starting values are OpenGL's own defaults. Keep the members plain floats without padding,
// because sameMaterial compares the raw bytes.
struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
};

// One step of a compiled display list: a material or colour change, or a draw
// of vertices kept in the list buffer.
struct ListCommand {
    // The kind decides which of the fields below mean anything; the code that builds a command
    // fills the others with zeros or Primitive::Points.
    enum Kind { SetMaterial, SetColor, Draw } kind;
    GLenum face;          // SetMaterial
    GLenum parameter;     // SetMaterial
    float values[4];      // SetMaterial, SetColor
    Primitive primitive;  // Draw: vertices first to first + count - 1 of the list buffer
    uint32_t first;
    uint32_t count;
};

// Slots per matrix stack, including the bottom one. With 32 slots the top index runs from 0 to 31,
// and a push beyond that does nothing.
constexpr int kModelViewDepth = 32;
constexpr int kProjectionDepth = 4;

struct State {
    // Only slot 0 starts as the identity. The other slots are zero until glPushMatrix copies the
    // matrix below into them, so nothing may read above the top.
    Matrix modelView[kModelViewDepth] = {kIdentity};
    int modelViewTop = 0;
    Matrix projection[kProjectionDepth] = {kIdentity};
    int projectionTop = 0;
    GLenum matrixMode = GL_MODELVIEW;

    bool lighting = false;
    bool light0 = false;
    bool normalize = false;
    float lightPosition[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // eye coordinates
    Material material;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Between glBegin and glEnd.
    bool inside = false;
    GLenum beginMode = 0;
    std::vector<Vertex> primitive;

    // While a list is being compiled.
    bool compiling = false;
    GLuint compilingList = 0;
    // Commands of the list being compiled; glEndList merges them and files the result in lists
    // under compilingList.
    std::vector<ListCommand> compiled;
    std::map<GLuint, std::vector<ListCommand>> lists;

    // Immediate-mode geometry not drawn yet, in eye coordinates, one batch per
    // primitive kind; a change of shading draws what came before it.
    std::vector<Vertex> batch[3];
    // The lighting switch and material that all the gathered vertices share. glEnd flushes before
    // it changes them, so one batch never mixes two shadings.
    bool batchLit = false;
    Material batchMaterial;

    // When false, batches are still gathered and emptied but nothing is drawn or cleared;
    // matrices, materials and lists are tracked as usual.
    bool drawing = true;
};

State state;

// The reference points at the top slot of the selected stack, so take it anew after a push, a pop
// or a change of matrix mode.
Matrix& currentMatrix()
{
    return state.matrixMode == GL_PROJECTION ? state.projection[state.projectionTop]
                                             : state.modelView[state.modelViewTop];
}

void flushBatches();

// The projection is part of every draw, so gathered lines go out before it changes.
void matrixChanging()
{
    // A modelview change needs no flush, because gathered vertices have already been moved into
    // eye coordinates.
    if (state.matrixMode == GL_PROJECTION) {
        flushBatches();
    }
}

// The new matrix goes on the right, so the transform given last is applied to a vertex first, as
// OpenGL has it. The flush comes before the matrix is touched, so that waiting geometry still uses
// the old projection.
void multiplyCurrent(const Matrix& by)
{
    matrixChanging();
    Matrix& m = currentMatrix();
    m = multiply(m, by);
}

// Inverse transpose of the upper 3 x 3, column-major; what normals are
// transformed by.
void normalMatrix(const Matrix& mv, float out[9])
{
    // The letters name the 3 x 3 part row by row: a, b, c is the first row, though each row is
    // spread across three columns in memory.
    const float a = mv.m[0], b = mv.m[4], c = mv.m[8];
    const float d = mv.m[1], e = mv.m[5], f = mv.m[9];
    const float g = mv.m[2], h = mv.m[6], i = mv.m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    // A matrix that cannot be inverted gives an all-zero normal matrix instead of a division by
    // zero. For a uniform scale by 2, det is 8 and each diagonal cofactor is 4, so the diagonal
    // becomes 0.5.
    const float s = det != 0.0f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det; its transpose has the cofactors in place.
    const float cof[9] = {A, B, C, D, E, F, G, H, I};  // rows of the cofactor matrix
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            out[column * 3 + row] = cof[row * 3 + column] * s;
        }
    }
}

// Used for display-list draws, whose vertices stay in object coordinates and need the modelview at
// the time of the call.
webgl::Placement placement(const Matrix& modelView)
{
    webgl::Placement p;
    std::memcpy(p.modelView, modelView.m, sizeof p.modelView);
    normalMatrix(modelView, p.normalMatrix);
    return p;
}

// The caller chooses the lighting switch and the material, since a batch may have been gathered
// under other ones than the current. Projection, light and normalize setting are read from the
// state at the time of this call.
webgl::Shading shading(bool lit, const Material& material)
{
    webgl::Shading s;
    std::memcpy(s.projection, state.projection[state.projectionTop].m, sizeof s.projection);
    s.lighting = lit ? 1 : 0;
    s.normalize = state.normalize ? 1 : 0;
    std::memcpy(s.lightPosition, state.lightPosition, sizeof s.lightPosition);
    std::memcpy(s.ambient, material.ambient, sizeof s.ambient);
    std::memcpy(s.diffuse, material.diffuse, sizeof s.diffuse);
    std::memcpy(s.specular, material.specular, sizeof s.specular);
    std::memcpy(s.emission, material.emission, sizeof s.emission);
    s.shininess = material.shininess;
    // Only the three colour components are cleared; the fourth, the alpha of the diffuse and
    // specular colours, is kept.
    if (!state.light0) {
        // No light on: only the emission and the global ambient remain.
        std::memset(s.diffuse, 0, 3 * sizeof(float));
        std::memset(s.specular, 0, 3 * sizeof(float));
    }
    return s;
}

bool sameMaterial(const Material& a, const Material& b)
{
    // A bytewise test is stricter than comparing numbers: 0.0 and -0.0 count as different. That
    // costs an extra flush at worst and never merges two materials.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Draws each non-empty batch with the shared shading and empties it. The draws go kind by kind, in
// the order of Primitive's values, not in the order of the glBegin calls.
void flushBatches()
{
    const webgl::Shading s = shading(state.batchLit, state.batchMaterial);
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<Vertex>& vertices = state.batch[kind];
        if (!vertices.empty() && state.drawing) {
            webgl::drawStreamed(static_cast<Primitive>(kind), vertices.data(), static_cast<uint32_t>(vertices.size()),
                                s);
        }
        // Emptied even when drawing is off, otherwise the vertices would pile up and appear once
        // drawing is switched on again.
        vertices.clear();
    }
}

// glBegin's modes as the three kinds WebGL draws here, vertex by vertex.
Primitive convert(GLenum mode, const std::vector<Vertex>& in, std::vector<Vertex>& out)
{
    // The strip, fan and quad cases append to out, so the caller must pass it in empty, as glEnd
    // does. Incomplete primitives at the end are dropped.
    const size_t n = in.size();
    switch (mode) {
    case GL_POINTS:
        out = in;
        return Primitive::Points;
    case GL_LINES:
        // Clearing the lowest bit drops an unpaired last vertex: 5 vertices give 4, which is two
        // lines.
        out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n & ~size_t(1)));
        return Primitive::Lines;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        for (size_t i = 1; i < n; ++i) {
            out.push_back(in[i - 1]);
            out.push_back(in[i]);
        }
        // The closing segment needs at least three vertices; with two it would only retrace the
        // one segment already there.
        if (mode == GL_LINE_LOOP && n > 2) {
            out.push_back(in[n - 1]);
            out.push_back(in[0]);
        }
        return Primitive::Lines;
    case GL_TRIANGLES:
        out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n - n % 3));
        return Primitive::Triangles;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
        // A quad strip's quads are the strip's triangle pairs, in the same order.
        for (size_t i = 2; i < n; ++i) {
            // An odd last vertex completes no quad. With 5 vertices, i = 2 and i = 3 make the two
            // triangles of one quad and i = 4 stops here.
            if (mode == GL_QUAD_STRIP && (n & 1) != 0 && i == n - 1) {
                break;
            }
            // Every second triangle swaps its first two vertices, so all keep the same winding: i
            // = 2 gives 0, 1, 2 and i = 3 gives 2, 1, 3.
            const bool even = (i & 1) == 0;
            out.push_back(in[even ? i - 2 : i - 1]);
            out.push_back(in[even ? i - 1 : i - 2]);
            out.push_back(in[i]);
        }
        return Primitive::Triangles;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (size_t i = 2; i < n; ++i) {
            out.push_back(in[0]);
            out.push_back(in[i - 1]);
            out.push_back(in[i]);
        }
        return Primitive::Triangles;
    case GL_QUADS:
        // i is the last corner of each quad, so 6 vertices give one quad and the two left over are
        // ignored. Each quad is split along the diagonal from corner 0 to corner 2.
        for (size_t i = 3; i < n; i += 4) {
            const Vertex* q = &in[i - 3];
            const Vertex triangles[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
            out.insert(out.end(), triangles, triangles + 6);
        }
        return Primitive::Triangles;
    default:
        // Nothing has been written to out for an unknown mode, so glEnd sees an empty result and
        // the returned kind is not used.
        return Primitive::Points;
    }
}

void transformToEye(const Matrix& mv, Vertex& v)
{
    // The position is copied first because the loop below overwrites it one component at a time.
    const float x = v.position[0], y = v.position[1], z = v.position[2];
    const float w = mv.m[3] * x + mv.m[7] * y + mv.m[11] * z + mv.m[15];
    // For translations, rotations and scales w is 1 and this changes nothing. A w of zero leaves
    // the position undivided.
    const float s = w != 0.0f ? 1.0f / w : 1.0f;
    for (int r = 0; r < 3; ++r) {
        v.position[r] = (mv.m[r] * x + mv.m[4 + r] * y + mv.m[8 + r] * z + mv.m[12 + r]) * s;
    }
    // The normal is not brought back to unit length here: under a scale by 2 it comes out half as
    // long. The normalize flag in the shading is what passes that job on to the draw.
    float n[9];
    normalMatrix(mv, n);
    const float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
    for (int r = 0; r < 3; ++r) {
        v.normal[r] = n[r] * nx + n[3 + r] * ny + n[6 + r] * nz;
    }
}

// Changes the current material only. Batches already gathered keep their own copy, and glEnd
// notices the difference when the next primitive ends.
void applyMaterial(GLenum face, GLenum parameter, const float* values)
{
    if (face != GL_FRONT && face != GL_FRONT_AND_BACK) {
        return;  // back faces are lit with the front material (one-sided lighting)
    }
    Material& m = state.material;
    switch (parameter) {
    case GL_AMBIENT:
        std::memcpy(m.ambient, values, sizeof m.ambient);
        break;
    case GL_DIFFUSE:
        std::memcpy(m.diffuse, values, sizeof m.diffuse);
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        std::memcpy(m.ambient, values, sizeof m.ambient);
        std::memcpy(m.diffuse, values, sizeof m.diffuse);
        break;
    case GL_SPECULAR:
        std::memcpy(m.specular, values, sizeof m.specular);
        break;
    case GL_EMISSION:
        std::memcpy(m.emission, values, sizeof m.emission);
        break;
    case GL_SHININESS:
        // Shininess reads a single float; the colour parameters above read four.
        m.shininess = values[0];
        break;
    default:
        break;
    }
}

void setColor(float r, float g, float b, float a)
{
    // Unlike a material, a colour set while compiling is recorded and also takes effect at once,
    // because glVertex3f copies the current colour into the vertices being stored.
    if (state.compiling) {
        state.compiled.push_back({ListCommand::SetColor, 0, 0, {r, g, b, a}, Primitive::Points, 0, 0});
    }
    state.color[0] = r;
    state.color[1] = g;
    state.color[2] = b;
    state.color[3] = a;
}

void setEnabled(GLenum capability, bool on)
{
    switch (capability) {
    // Lighting needs no flush here, since glEnd compares it with the batch's own setting.
    case GL_LIGHTING:
        state.lighting = on;
        break;
    case GL_LIGHT0:
        state.light0 = on;
        break;
    case GL_NORMALIZE:
        state.normalize = on;
        break;
    case GL_DEPTH_TEST:
        // The depth test, like blending below, goes straight to WebGL, so geometry gathered under
        // the old setting must be drawn first.
        flushBatches();
        webgl::depthTest(on);
        break;
    case GL_BLEND:
        flushBatches();
        webgl::blend(on);
        break;
    default:
        break;
    }
}

}  // namespace

// ---- The layer's own calls ----------------------------------------------------

void fixedFunctionGlStart()
{
    // Drops everything kept so far, including matrices, display lists and geometry not yet drawn.
    state = State{};
    webgl::start();
}

// Sends out what is still gathered before finishing; geometry between glBegin and glEnd may
// otherwise wait in the batches with no later state change to push it out.
void fixedFunctionGlFlush()
{
    flushBatches();
    webgl::finish();
}

void fixedFunctionGlSetDrawing(bool drawing)
{
    // The flag is read when batches are flushed, not when vertices arrive, so geometry still
    // waiting follows the new value.
    state.drawing = drawing;
}

// ---- OpenGL 1.1 ---------------------------------------------------------------

extern "C" {

void glEnable(GLenum capability)
{
    setEnabled(capability, true);
}

void glDisable(GLenum capability)
{
    setEnabled(capability, false);
}

void glShadeModel(GLenum)
{
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)
{
    state.clearColor[0] = red;
    state.clearColor[1] = green;
    state.clearColor[2] = blue;
    state.clearColor[3] = alpha;
}

void glClear(GLbitfield mask)
{
    // Waiting geometry was issued before the clear and must reach the picture before it; drawn
    // afterwards it would survive the clear.
    flushBatches();
    if (state.drawing) {
        webgl::clear((mask & GL_COLOR_BUFFER_BIT) != 0, (mask & GL_DEPTH_BUFFER_BIT) != 0, state.clearColor);
    }
}

// The layer's own, so that without a context (the page's program thread) it
// waits for nothing.
void glFinish()
{
    flushBatches();
    webgl::waitForDriver();
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // Gathered geometry belongs to the old viewport, so it is drawn before the change.
    flushBatches();
    webgl::viewport(x, y, width, height);
}

void glMatrixMode(GLenum mode)
{
    // Any mode other than GL_PROJECTION selects the modelview, so the rest of the code has just
    // two stacks to tell apart.
    state.matrixMode = mode == GL_PROJECTION ? GL_PROJECTION : GL_MODELVIEW;
}

void glLoadIdentity()
{
    matrixChanging();
    currentMatrix() = kIdentity;
}

void glPushMatrix()
{
    // No flush is needed: the new top is a copy of the old one, so the current matrix keeps its
    // value.
    if (state.matrixMode == GL_PROJECTION) {
        if (state.projectionTop + 1 < kProjectionDepth) {
            state.projection[state.projectionTop + 1] = state.projection[state.projectionTop];
            ++state.projectionTop;
        }
    } else if (state.modelViewTop + 1 < kModelViewDepth) {
        state.modelView[state.modelViewTop + 1] = state.modelView[state.modelViewTop];
        ++state.modelViewTop;
    }
}

void glPopMatrix()
{
    // Popping can bring back a different projection, so gathered geometry is drawn first. A pop
    // with only the bottom slot left changes nothing.
    matrixChanging();
    if (state.matrixMode == GL_PROJECTION) {
        if (state.projectionTop > 0) {
            --state.projectionTop;
        }
    } else if (state.modelViewTop > 0) {
        --state.modelViewTop;
    }
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix t = kIdentity;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multiplyCurrent(t);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix s = kIdentity;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    multiplyCurrent(s);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    // The axis may have any length and is scaled to 1 below; an axis of zero length has no
    // direction, so the call leaves the matrix alone.
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) {
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    const double radians = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    const float k = 1.0f - c;
    Matrix r = kIdentity;
    // Rotation about a unit axis, written column by column. For 90 degrees about z, c is 0 and s
    // is 1, so m[1] is 1 and m[4] is -1: the x axis turns onto the y axis.
    r.m[0] = x * x * k + c;
    r.m[1] = y * x * k + z * s;
    r.m[2] = x * z * k - y * s;
    r.m[4] = x * y * k - z * s;
    r.m[5] = y * y * k + c;
    r.m[6] = y * z * k + x * s;
    r.m[8] = x * z * k + y * s;
    r.m[9] = y * z * k - x * s;
    r.m[10] = z * z * k + c;
    multiplyCurrent(r);
}

void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)
{
    // Starts from all zeros rather than the identity, because m[15] must be 0 and m[11] -1 for w
    // to become -z. With zNear 1 and zFar 3, m[10] is -2 and m[14] is -3, so z = -1 lands at depth
    // -1 and z = -3 at 3 / 3 = 1.
    Matrix f = {};
    f.m[0] = static_cast<float>(2.0 * zNear / (right - left));
    f.m[5] = static_cast<float>(2.0 * zNear / (top - bottom));
    f.m[8] = static_cast<float>((right + left) / (right - left));
    f.m[9] = static_cast<float>((top + bottom) / (top - bottom));
    f.m[10] = static_cast<float>(-(zFar + zNear) / (zFar - zNear));
    f.m[11] = -1.0f;
    f.m[14] = static_cast<float>(-2.0 * zFar * zNear / (zFar - zNear));
    multiplyCurrent(f);
}

void glLightfv(GLenum light, GLenum parameter, const GLfloat* values)
{
    if (light != GL_LIGHT0 || parameter != GL_POSITION) {
        return;  // light 0 keeps OpenGL's default colours
    }
    // Kept in eye coordinates: transformed by the modelview of the moment.
    const Matrix& mv = state.modelView[state.modelViewTop];
    // A fourth value of 0 cancels the translation in m[12] to m[14], which makes the light a
    // direction; a value of 1 makes it a place. Later modelview changes do not move it.
    for (int r = 0; r < 4; ++r) {
        state.lightPosition[r] =
            mv.m[r] * values[0] + mv.m[4 + r] * values[1] + mv.m[8 + r] * values[2] + mv.m[12 + r] * values[3];
    }
}

void glMaterialfv(GLenum face, GLenum parameter, const GLfloat* values)
{
    // While compiling, the change is only recorded, and the current material stays as it is until
    // glCallList replays it.
    if (state.compiling) {
        ListCommand c = {ListCommand::SetMaterial, face, parameter, {0, 0, 0, 0}, Primitive::Points, 0, 0};
        // glMaterialf passes the address of one float, so copying four for the shininess would
        // read past it.
        std::memcpy(c.values, values, (parameter == GL_SHININESS ? 1 : 4) * sizeof(float));
        state.compiled.push_back(c);
        return;
    }
    applyMaterial(face, parameter, values);
}

void glMaterialf(GLenum face, GLenum parameter, GLfloat value)
{
    // Only one value stands behind this pointer, so the parameter has to be a single-valued one,
    // which here means GL_SHININESS.
    glMaterialfv(face, parameter, &value);
}

void glMateriali(GLenum face, GLenum parameter, GLint value)
{
    glMaterialf(face, parameter, static_cast<GLfloat>(value));
}

void glColor3ub(GLubyte red, GLubyte green, GLubyte blue)
{
    setColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    setColor(red, green, blue, 1.0f);
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    setColor(red, green, blue, alpha);
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    // Normals are not recorded as list commands; each vertex carries the normal current when it
    // was given.
    state.normal[0] = x;
    state.normal[1] = y;
    state.normal[2] = z;
}

void glBegin(GLenum mode)
{
    state.inside = true;
    state.beginMode = mode;
    state.primitive.clear();
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (!state.inside) {
        return;
    }
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    // Normal and colour are fixed per vertex at this moment, so they may change between the
    // vertices of one primitive.
    std::memcpy(v.normal, state.normal, sizeof v.normal);
    std::memcpy(v.color, state.color, sizeof v.color);
    state.primitive.push_back(v);
}

void glVertex3fv(const GLfloat* v)
{
    glVertex3f(v[0], v[1], v[2]);
}

// Turns the finished primitive into points, lines or triangles, then either stores them for the
// list being compiled or adds them to the batch of their kind.
void glEnd()
{
    if (!state.inside) {
        return;
    }
    state.inside = false;
    std::vector<Vertex> vertices;
    const Primitive primitive = convert(state.beginMode, state.primitive, vertices);
    if (vertices.empty()) {
        return;
    }
    if (state.compiling) {
        // Stored untransformed, so the same list can be drawn in many places; glCallList supplies
        // the modelview.
        const uint32_t first = webgl::storeListVertices(vertices.data(), static_cast<uint32_t>(vertices.size()));
        state.compiled.push_back(
            {ListCommand::Draw, 0, 0, {0, 0, 0, 0}, primitive, first, static_cast<uint32_t>(vertices.size())});
        return;
    }
    // Gathered in eye coordinates, so the modelview may change before they are drawn.
    const bool lit = state.lighting;
    // The material matters only for lit geometry, so a material change between unlit primitives
    // does not break the batch. Flushing must come before the new values are stored, or the old
    // vertices would be drawn with them.
    if (lit != state.batchLit || (lit && !sameMaterial(state.material, state.batchMaterial))) {
        flushBatches();
        state.batchLit = lit;
        state.batchMaterial = state.material;
    }
    const Matrix& mv = state.modelView[state.modelViewTop];
    std::vector<Vertex>& batch = state.batch[static_cast<int>(primitive)];
    for (Vertex v : vertices) {
        transformToEye(mv, v);
        batch.push_back(v);
    }
}

// The mode argument is ignored: draws and materials are recorded without being carried out,
// whichever mode is asked for.
void glNewList(GLuint list, GLenum)
{
    state.compiling = true;
    state.compilingList = list;
    state.compiled.clear();
}

void glEndList()
{
    if (!state.compiling) {
        return;
    }
    state.compiling = false;
    // Draws that follow one another with nothing between them, of one kind and
    // on from each other in the list buffer, are one draw (GLU's sphere is
    // sixteen strips and fans, all triangles here).
    std::vector<ListCommand> merged;
    for (const ListCommand& c : state.compiled) {
        if (c.kind == ListCommand::Draw && !merged.empty()) {
            ListCommand& last = merged.back();
            // Draws covering vertices 0 to 35 and 36 to 107 become one draw of 108 from vertex 0.
            // A material or colour command in between becomes the last entry and so keeps them
            // apart.
            if (last.kind == ListCommand::Draw && last.primitive == c.primitive && last.first + last.count == c.first) {
                last.count += c.count;
                continue;
            }
        }
        merged.push_back(c);
    }
    // Compiling a number again replaces the commands filed under it.
    state.lists[state.compilingList] = merged;
    state.compiled.clear();
    webgl::sendListVertices();
}

void glCallList(GLuint list)
{
    const auto found = state.lists.find(list);
    if (found == state.lists.end()) {
        return;
    }
    // Material and colour changes replayed here stay in force after the list ends, as if the calls
    // had been made directly. A draw uses the material reached at that point of the list.
    for (const ListCommand& c : found->second) {
        switch (c.kind) {
        case ListCommand::SetMaterial:
            applyMaterial(c.face, c.parameter, c.values);
            break;
        case ListCommand::SetColor:
            setColor(c.values[0], c.values[1], c.values[2], c.values[3]);
            break;
        case ListCommand::Draw:
            if (state.drawing) {
                webgl::drawStored(c.primitive, c.first, c.count, shading(state.lighting, state.material),
                                  placement(state.modelView[state.modelViewTop]));
            }
            break;
        }
    }
}

// ---- GLU ----------------------------------------------------------------------

struct GLUquadric {
    GLenum normals;
};

GLUquadric* gluNewQuadric()
{
    // The caller owns the quadric and gives it back through gluDeleteQuadric.
    return new GLUquadric{GLU_SMOOTH};
}

void gluDeleteQuadric(GLUquadric* quadric)
{
    delete quadric;
}

void gluQuadricNormals(GLUquadric* quadric, GLenum normals)
{
    quadric->normals = normals;
}

// GLU's filled sphere about the z axis, normals pointing outwards: a fan at
// each pole and a quad strip for every stack between, each slice's vertices in
// GLU's order. Smooth normals are the unit sphere's own points.
void gluSphere(GLUquadric* quadric, GLdouble radius, GLint slices, GLint stacks)
{
    constexpr int kMax = 240;
    // The tables have kMax + 1 entries and are indexed up to slices and stacks themselves, so the
    // limit of 239 keeps every index in range.
    if (slices >= kMax) {
        slices = kMax - 1;
    }
    if (stacks >= kMax) {
        stacks = kMax - 1;
    }
    if (slices < 2 || stacks < 1 || radius < 0.0) {
        return;
    }
    // With any other normals setting no normals are issued, and the vertices take whichever normal
    // is current.
    const bool smooth = quadric->normals == GLU_SMOOTH;
    const double pi = 3.14159265358979323846;
    float sinA[kMax + 1], cosA[kMax + 1];  // around the axis, per slice
    float sinB[kMax + 1], cosB[kMax + 1];  // down the axis, per stack, for the normals
    float radiusSinB[kMax + 1], radiusCosB[kMax + 1];
    for (int i = 0; i < slices; ++i) {
        const float angle = static_cast<float>(2 * pi * i / slices);
        sinA[i] = static_cast<float>(std::sin(angle));
        cosA[i] = static_cast<float>(std::cos(angle));
    }
    for (int j = 0; j <= stacks; ++j) {
        const float angle = static_cast<float>(pi * j / stacks);
        sinB[j] = static_cast<float>(std::sin(angle));
        cosB[j] = static_cast<float>(std::cos(angle));
        radiusSinB[j] = static_cast<float>(radius * std::sin(angle));
        radiusCosB[j] = static_cast<float>(radius * std::cos(angle));
    }
    // The poles come to a point.
    radiusSinB[0] = 0.0f;
    // The computed sine of pi is not exactly zero, so without this the lower pole would be a tiny
    // ring.
    radiusSinB[stacks] = 0.0f;
    // The last column repeats the first one's exact values, so the seam closes without a crack
    // from rounding.
    sinA[slices] = sinA[0];
    cosA[slices] = cosA[0];

    const auto normal = [&](int i, int j) {
        if (smooth) {
            glNormal3f(sinA[i] * sinB[j], cosA[i] * sinB[j], cosB[j]);
        }
    };
    const auto vertex = [&](int i, int j) {
        glVertex3f(radiusSinB[j] * sinA[i], radiusSinB[j] * cosA[i], radiusCosB[j]);
    };

    // The pole at +z.
    normal(0, 0);
    // The pole's normal was set just before; it counts because glVertex3f reads the current normal
    // whenever it was set.
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(0.0f, 0.0f, static_cast<float>(radius));
    // The slices run backwards here and forwards at the other pole, so that both fans wind
    // counter-clockwise seen from outside.
    for (int i = slices; i >= 0; --i) {
        normal(i, 1);
        vertex(i, 1);
    }
    glEnd();

    // The pole at -z.
    normal(slices, stacks);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(0.0f, 0.0f, static_cast<float>(-radius));
    for (int i = 0; i <= slices; ++i) {
        normal(i, stacks - 1);
        vertex(i, stacks - 1);
    }
    glEnd();

    // The two fans already cover the first and last stacks: 16 stacks leave 14 strips, and 2
    // stacks leave none.
    for (int j = 1; j < stacks - 1; ++j) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= slices; ++i) {
            // The lower ring's vertex comes first in each pair, which gives the strips the same
            // outward winding as the fans.
            normal(i, j + 1);
            vertex(i, j + 1);
            normal(i, j);
            vertex(i, j);
        }
        glEnd();
    }
}

}  // extern "C"
