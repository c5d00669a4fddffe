// The per-frame renderer: clears, draws the scene the timeline selects, presents.
#pragma once

#include <cstdint>

#include "visuals/Point3.h"

// The eight start points of the figure scene's random bolts; refilled from the noise
// source every 32 frames of a scene that shows them, kept across frames and scenes.
extern Point3 boltSources[8];

// Draws one frame from programState.sceneFlags and sceneFrame, swaps the buffers of
// programState.windowDC and counts sceneFrame up. The context must be current, the
// matrix mode the modelview matrix and the fixed state in place.
void renderFrame();

// What renderFrame does to the program's state, without drawing or swapping:
// the same noise values taken in the same order, the same pen, bolt sources
// and sceneFrame. For frames that nobody sees (on the way to a later start),
// at a fraction of the cost; needs no OpenGL context.
void advanceFrameUnseen();

// Everything a frame is drawn from, and nothing else: the scene, the noise
// source, the pen and the bolt sources as they stand before the frame. Put in
// place in another copy of the program, it makes renderFrame draw there the
// picture this copy would draw (a page runs the program on one thread and
// draws its frames on another).
struct FrameState {
    uint32_t sceneFlags;
    int32_t sceneFrame;
    uint32_t noiseState;
    float noiseValue;
    float penX;
    float penY;
    Point3 boltSources[8];
};

FrameState currentFrameState();
void putFrameState(const FrameState& state);

// Draws a frame of every scene kind that draws anything, in its fullest state (the
// title with its bolts, the figure with every option), into the back buffer, waits
// for the driver, and clears it again; nothing is shown. The driver prepares its
// code for each drawing state on the first draw in it, which would otherwise stall
// the first title and figure frames (and the sound refill waiting behind them). programState and boltSources are as
// they were afterwards, the noise source included. The context must be current, as for renderFrame.
void warmFrameDriver();

// The two scene bodies, drawn after the clear and before the swap.
void drawTitleScene();
void drawFigureScene();
