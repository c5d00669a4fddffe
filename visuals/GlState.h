// The fixed OpenGL state of window creation: lighting set-up and the sphere list.
#pragma once

// Display list number of the lit unit sphere every picture draws with.
constexpr unsigned kSphereList = 1;

// Sets normalisation, depth test, blending, lighting, smooth shading, the one light,
// the black clear colour, and compiles the sphere list. The context must be current
// and the modelview matrix the identity (the light is placed in eye coordinates).
void setupFixedGlState();
