// A stand-in for the OpenGL calls the pictures make, recording or counting each one.
#include "tests/visuals/RecordingGl.h"

#include <GL/gl.h>

#include "platform/Platform.h"

// Defines the GL functions and the buffer swap itself, so the drawing code runs without a driver
// or window. Each GL function packs its arguments into a GlCall through record, which appends it
// to the global glRecorder; the query functions then read that list in order. Calls pile up until
// resetGlRecorder, so a test resets before the frame it wants to look at.
GlRecorder glRecorder;

namespace {

// Float arguments go to f in call order and an integer argument to u; unused places stay 0.
// callCount rises even with recording off, when nothing is stored.
void record(GlOp op, float a = 0, float b = 0, float c = 0, float d = 0, uint32_t u = 0)
{
    ++glRecorder.callCount;
    if (glRecorder.recording) {
        glRecorder.calls.push_back(GlCall{op, {a, b, c, d}, u});
    }
}

}  // namespace

// Leaves the recording switch as it is.
void resetGlRecorder()
{
    glRecorder.calls.clear();
    glRecorder.callCount = 0;
    glRecorder.swapCount = 0;
}

std::vector<RecordedStrip> recordedPrimitives(uint32_t mode)
{
    std::vector<RecordedStrip> strips;
    // A strip gets the colour current at its glBegin. A colour set before the last reset is
    // unknown here and reads as 0.
    uint32_t colour = 0;
    bool inside = false;
    for (const GlCall& c : glRecorder.calls) {
        if (c.op == GlOp::Color) {
            colour = c.u;
        } else if (c.op == GlOp::Begin) {
            inside = c.u == mode;
            if (inside) {
                strips.push_back(RecordedStrip{colour, {}});
            }
        } else if (c.op == GlOp::End) {
            inside = false;
        } else if (c.op == GlOp::Vertex && inside) {
            strips.back().vertices.push_back(c);
        }
    }
    return strips;
}

int countCalls(GlOp op)
{
    int n = 0;
    for (const GlCall& c : glRecorder.calls) {
        n += c.op == op;
    }
    return n;
}

// Operations without an integer argument are stored with 0, so they match an argument of 0.
int countCalls(GlOp op, uint32_t argument)
{
    int n = 0;
    for (const GlCall& c : glRecorder.calls) {
        n += c.op == op && c.u == argument;
    }
    return n;
}

void platformSwapBuffers(PlatformDeviceContext*)
{
    ++glRecorder.swapCount;
}

// The driver's entry points, replaced.
void GLAPIENTRY glClear(GLbitfield mask)
{
    record(GlOp::Clear, 0, 0, 0, 0, mask);
}
void GLAPIENTRY glLoadIdentity()
{
    record(GlOp::LoadIdentity);
}
void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    record(GlOp::Translate, x, y, z);
}
void GLAPIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    record(GlOp::Rotate, angle, x, y, z);
}
void GLAPIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    record(GlOp::Scale, x, y, z);
}
void GLAPIENTRY glEnable(GLenum cap)
{
    record(GlOp::Enable, 0, 0, 0, 0, cap);
}
void GLAPIENTRY glDisable(GLenum cap)
{
    record(GlOp::Disable, 0, 0, 0, 0, cap);
}
void GLAPIENTRY glPushMatrix()
{
    record(GlOp::PushMatrix);
}
void GLAPIENTRY glPopMatrix()
{
    record(GlOp::PopMatrix);
}
void GLAPIENTRY glCallList(GLuint list)
{
    record(GlOp::CallList, 0, 0, 0, 0, list);
}
void GLAPIENTRY glColor3ub(GLubyte r, GLubyte g, GLubyte b)
{
    // Packed as 0xRRGGBB: 192, 128, 255 becomes 0xC080FF.
    record(GlOp::Color, 0, 0, 0, 0, (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
}
void GLAPIENTRY glBegin(GLenum mode)
{
    record(GlOp::Begin, 0, 0, 0, 0, mode);
}
void GLAPIENTRY glEnd()
{
    record(GlOp::End);
}
void GLAPIENTRY glVertex3fv(const GLfloat* v)
{
    // Copies the three floats at once, so the caller may reuse its array.
    record(GlOp::Vertex, v[0], v[1], v[2]);
}
