// Lightning: violet bolts between two points by recursive midpoint displacement.
#include "visuals/Lightning.h"

#include <cmath>

#include "state/ProgramState.h"
#include "visuals/Gl.h"
#include "voices/Noise.h"

void drawBolt(const Point3& from, const Point3& to, uint32_t flag)
{
    if (flag == 0) {
        return;
    }
    glColor3ub(192, 128, 255);
    glBegin(GL_LINE_STRIP);
    glVertex3fv(&from.x);
    subdivideBolt(from, to, kBoltLevels);
    glEnd();
}

void subdivideBolt(const Point3& a, const Point3& b, int levels)
{
    levels = levels - 1;
    if (levels == 0) {
        glVertex3fv(&b.x);
        return;
    }
    // Each level measures its own piece, so the displacement halves level by level.
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);

    Point3 m;
    nextNoise();
    m.x = (programState.noiseValue * len + b.x + a.x) * 0.5f;
    nextNoise();
    m.y = (programState.noiseValue * len + b.y + a.y) * 0.5f;
    nextNoise();
    m.z = (programState.noiseValue * len + b.z + a.z) * 0.5f;

    subdivideBolt(a, m, levels);
    subdivideBolt(m, b, levels);
}
