// The per-frame renderer: clears, draws the scene the timeline selects, presents.
#include "visuals/Frame.h"

#include "platform/Platform.h"
#include "visuals/Gl.h"

void renderFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    platformSwapBuffers(programState.windowDC);
    ++programState.sceneFrame;
}
