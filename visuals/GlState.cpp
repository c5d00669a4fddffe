// The fixed OpenGL state of window creation: lighting set-up and the sphere list.
#include "visuals/GlState.h"

#include "visuals/Gl.h"

void setupFixedGlState()
{
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    // No blend function is ever set: the default factors leave every fragment as drawn.
    glEnable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);

    // Set once with the identity modelview, so the light stays fixed to the viewer.
    static const GLfloat lightPosition[4] = {-3.0f, 3.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_LIGHT0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    // The material lives inside the list, so every sphere sets it again; colour
    // material is never enabled, so the colour set here does not shade the sphere.
    static const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat ambientDiffuse[4] = {0.3f, 0.3f, 0.35f, 1.0f};
    glNewList(kSphereList, GL_COMPILE);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 96);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambientDiffuse);
    glColor3ub(0, 0, 255);
    GLUquadric* quadric = gluNewQuadric();
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluSphere(quadric, 1.0, 16, 16);
    gluDeleteQuadric(quadric);
    glEndList();
}
