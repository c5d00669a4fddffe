// The projection of every WM_SIZE, read back from a real (offscreen) OpenGL context.
#include <gtest/gtest.h>

#include "platform/offscreen/OffscreenGl.h"
#include "shell/Window.h"
#include "visuals/Gl.h"

namespace {

// Sets window sizes in an offscreen OpenGL context and reads the resulting state back. The view
// volume is recovered from the projection matrix as half extents at the near plane plus the two
// plane distances, then compared with expected values. The fixture opens a context for each test
// and closes it afterwards, so no matrix carries over between tests.
struct Frustum {
    double halfWidth, halfHeight, nearPlane, farPlane;
};

// Recovers glFrustum's symmetric arguments from the projection matrix.
Frustum readFrustum()
{
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    // With near n and far f, m[10] = -(f+n)/(f-n) and m[14] = -2fn/(f-n). For 3 and 1000, m[14] is
    // -6000/997 and m[10] - 1 is -2000/997, giving 3; m[10] + 1 is -6/997, giving 1000.
    const double nearPlane = m[14] / (m[10] - 1.0);
    const double farPlane = m[14] / (m[10] + 1.0);
    // Zero here means the volume is symmetric, without which the half extents would be wrong.
    EXPECT_DOUBLE_EQ(m[8], 0.0);
    EXPECT_DOUBLE_EQ(m[9], 0.0);
    EXPECT_DOUBLE_EQ(m[11], -1.0);
    return {nearPlane / m[0], nearPlane / m[5], nearPlane, farPlane};
}

class Projection : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* error = nullptr;
        ASSERT_TRUE(openOffscreenGl(64, 64, &error)) << error;
    }
    void TearDown() override { closeOffscreenGl(); }
};

TEST_F(Projection, NearPlaneShowsAtLeastFourByThreeWidenedTheLongWay)
{
    struct Case {
        uint16_t width, height;
        double halfWidth, halfHeight;
    };
    // The base is 1.0 by 0.75, and only one side grows: 800x400 has aspect 2, so 0.75 * 2 = 1.5
    // wide; 400x800 gives 1.0 / 0.5 = 2.0 high.
    const Case cases[] = {
        {640, 480, 1.0, 0.75},
        {800, 400, 1.5, 0.75},
        {400, 800, 1.0, 2.0},
        {1280, 720, 1.3333333333333333, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        // Whatever the matrices held, the size leaves the modelview current and clean.
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(1.0f, 2.0f, 3.0f);
        glMatrixMode(GL_PROJECTION);
        setProjection(c.width, c.height);

        const Frustum f = readFrustum();
        // OpenGL keeps the matrix in single precision.
        EXPECT_NEAR(f.halfWidth, c.halfWidth, 1e-6 * c.halfWidth);
        EXPECT_NEAR(f.halfHeight, c.halfHeight, 1e-6 * c.halfHeight);
        EXPECT_NEAR(f.nearPlane, 3.0, 1e-6 * 3.0);
        // Looser than the others, because m[10] + 1 is a small difference that magnifies
        // single-precision rounding.
        EXPECT_NEAR(f.farPlane, 1000.0, 1e-5 * 1000.0);

        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        for (int i = 0; i < 16; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal of the identity.
            EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        }
    }
}

TEST_F(Projection, EmptyClientAreaKeepsThePreviousProjection)
{
    setProjection(800, 400);
    // One zero side is enough to count as empty.
    for (auto size : {std::pair<uint16_t, uint16_t>{0, 0}, {0, 480}, {640, 0}}) {
        setProjection(size.first, size.second);
        const Frustum f = readFrustum();
        EXPECT_NEAR(f.halfWidth, 1.5, 1e-6);
        EXPECT_NEAR(f.halfHeight, 0.75, 1e-6);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 800);
        EXPECT_EQ(viewport[3], 400);
    }
}

}  // namespace
