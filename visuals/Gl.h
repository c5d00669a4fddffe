// The OpenGL 1.1 and GLU headers for the picture code, the same on every platform.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
