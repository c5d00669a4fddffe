// The per-frame renderer: clears, draws the scene the timeline selects, presents.
#pragma once

// Draws one frame from programState.sceneFlags and sceneFrame, swaps the buffers of
// programState.windowDC and counts sceneFrame up. The context must be current, the
// matrix mode the modelview matrix and the fixed state in place.
void renderFrame();
