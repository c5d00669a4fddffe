// The browser's OpenGL 1.1 and GLU: the fixed-function calls the pictures make
// (matrix stacks, one light, materials, immediate mode, display lists, the
// GLU sphere), kept as state here and drawn through WebGL 1 with one shader
// that lights each vertex the way OpenGL 1.1 does.
//
// Usage. The web backend creates the WebGL context, makes it current and calls
// fixedFunctionGlStart once; the pictures then call gl* and glu* as on any
// platform (visuals/Gl.h); the backend calls fixedFunctionGlFlush before each
// swap. What the layer covers is what the piece draws with:
//   - GL_MODELVIEW and GL_PROJECTION stacks: glLoadIdentity, glPush/PopMatrix,
//     glTranslatef, glRotatef, glScalef, glFrustum, glViewport;
//   - light 0 as a point or directional light with OpenGL's default colours,
//     no attenuation or spot; the default light model (global ambient 0.2, no
//     local viewer, one-sided); materials by glMaterial, colour material off;
//     GL_NORMALIZE; smooth shading;
//   - glBegin/glEnd with points, lines, line strips and loops, triangles,
//     strips, fans, quads and quad strips, glColor, glNormal, glVertex;
//   - display lists compiled once (GL_COMPILE) and replayed from a vertex
//     buffer; gluSphere with smooth normals (GLU_SMOOTH), tessellated as GLU
//     does it;
//   - glClear, glClearColor, glEnable/glDisable of GL_DEPTH_TEST, GL_BLEND (with
//     the default factors), GL_LIGHTING, GL_LIGHT0, GL_NORMALIZE;
//   - glFinish, which waits for WebGL to draw what it was given.
// Anything else is accepted and ignored. Until fixedFunctionGlStart has run
// (no context, as on the page's program thread) the calls keep their state
// and draw nothing.
#pragma once

// Compiles the shader and makes the buffers in the current WebGL context.
void fixedFunctionGlStart();

// Draws what immediate mode has gathered; called before every swap.
void fixedFunctionGlFlush();

// With drawing off the calls keep their state but put nothing on the canvas
// (a run to a chosen moment skips drawing the frames before it).
void fixedFunctionGlSetDrawing(bool drawing);
