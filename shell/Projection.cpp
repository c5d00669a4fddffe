// The viewport and perspective projection of every WM_SIZE.
#include "shell/Window.h"

#include "visuals/Gl.h"

void setProjection(uint16_t width, uint16_t height)
{
    // An empty client area has no meaningful ratio; the next real size replaces
    // the projection kept until then.
    if (width == 0 || height == 0) {
        return;
    }
    const double ratio = static_cast<double>(height) / static_cast<double>(width);
    double halfWidth = 1.0;
    double halfHeight = ratio;
    // At least as wide as 4:3: widen across; narrower: widen upwards.
    if (ratio <= 0.75) {
        halfWidth = 0.75 / ratio;
        halfHeight = 0.75;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-halfWidth, halfWidth, -halfHeight, halfHeight, 3.0, 1000.0);
    // The frame renderer expects the modelview matrix, starting from the identity.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
