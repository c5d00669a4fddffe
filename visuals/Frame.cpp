// The per-frame renderer and its two scenes: the title texts and the dancing figure.
#include "visuals/Frame.h"

#include <cstdint>

#include "platform/Platform.h"
#include "state/ProgramState.h"
#include "state/SceneFlags.h"
#include "visuals/Figure.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"
#include "visuals/Lightning.h"
#include "visuals/StrokeFont.h"
#include "voices/Noise.h"

Point3 boltSources[8];

namespace {

// Every 32 frames of a random-bolt scene the eight sources move, three noise
// draws each, whether the frame is drawn or not.
void placeBoltSources()
{
    for (Point3& p : boltSources) {
        nextNoise();
        p.x = programState.noiseValue * 36.0f;
        nextNoise();
        p.y = programState.noiseValue * 36.0f;
        nextNoise();
        p.z = programState.noiseValue * 36.0f;
    }
}

constexpr float kTitleStartX = -22.0f;
constexpr float kGroundStartX = -10.0f;

// Each scene kind's body, in the order of the kinds, with the frame the driver
// warm-up draws it at: the one that takes the most drawing states.
struct SceneBody {
    void (*draw)();
    uint32_t warmOptions;
    int32_t warmFrame;
};
constexpr SceneBody kSceneBodies[] = {
    {nullptr, 0, 0},
    // Cycle frame 64: both title lines and their bolts.
    {drawTitleScene, 0, 64},
    {drawFigureScene, kSceneSpin | kSceneRandomBolts | kSceneBoneBolts, 0},
};
static_assert(sizeof kSceneBodies / sizeof kSceneBodies[0] == kSceneKindCount,
              "every scene kind needs its body in kSceneBodies");

constexpr bool onlyTheBlankSceneDrawsNothing()
{
    for (uint32_t kind = 0; kind < kSceneKindCount; ++kind) {
        if ((kSceneBodies[kind].draw == nullptr) != (kind == kSceneKindBlank)) {
            return false;
        }
    }
    return true;
}
static_assert(onlyTheBlankSceneDrawsNothing(), "a scene kind other than the blank one has no body");

// The one dispatch of frames and warm-up: clears, then draws the current kind's
// body; a kind from kSceneKindCount on leaves the frame cleared.
void drawScene()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    const uint32_t kind = sceneKind(programState.sceneFlags);
    if (kind < kSceneKindCount && kSceneBodies[kind].draw != nullptr) {
        kSceneBodies[kind].draw();
    }
}

}  // namespace

void renderFrame()
{
    drawScene();
    platformSwapBuffers(programState.windowDC);
    ++programState.sceneFrame;
}

namespace {

// The noise values one bolt takes: three per midpoint, 2^(levels - 1) - 1 midpoints.
constexpr int boltNoiseValues(int levels)
{
    return levels <= 1 ? 0 : 3 + 2 * boltNoiseValues(levels - 1);
}

void noPoint(const Point3&, const Point3&, uint32_t)
{
}

// drawBolt's draws from the noise source, without the bolt.
void unseenBolt(const Point3&, const Point3&, uint32_t flag)
{
    if (flag == 0) {
        return;
    }
    for (int i = 0; i < boltNoiseValues(kBoltLevels); ++i) {
        nextNoise();
    }
}

// drawTitleLine's pen and noise.
void titleLineUnseen(const uint8_t* text, float y, bool bolts)
{
    programState.penY = y;
    programState.penX = kTitleStartX;
    drawText(text, noPoint);
    if (bolts) {
        programState.penX = kTitleStartX;
        drawText(text, unseenBolt);
    }
}

// drawTitleScene's pen and noise.
void titleUnseen()
{
    const uint32_t f = static_cast<uint32_t>(programState.sceneFrame);
    const int32_t g = static_cast<int32_t>(f & 127) - 80;
    titleLineUnseen(titleText1, 8.0f, g >= -32);
    if (g >= -48) {
        titleLineUnseen(titleText2, -8.0f, g >= -32);
    }
}

// drawFigureScene's bolt sources, pen and noise.
void figureUnseen()
{
    const uint32_t flags = programState.sceneFlags;
    const uint32_t f = static_cast<uint32_t>(programState.sceneFrame);
    if ((flags & kSceneRandomBolts) != 0) {
        if ((f & 31) == 0) placeBoltSources();
        const Point3 origin{0.0f, 0.0f, 0.0f};
        for (const Point3& p : boltSources) {
            unseenBolt(p, origin, 1u);
        }
    }
    if ((flags & kSceneBoneBolts) != 0) {
        const Point3 none{0.0f, 0.0f, 0.0f};
        for (int b = 0; b < kBoneCount; ++b) {
            unseenBolt(none, none, 1u);
        }
    }
    programState.penX = kGroundStartX;
    programState.penY = 0.0f;
    drawText(groundText, noPoint);
    if ((flags & kSceneBoneBolts) != 0) {
        programState.penX = kGroundStartX;
        drawText(groundText, unseenBolt);
    }
}

}  // namespace

void advanceFrameUnseen()
{
    const uint32_t kind = sceneKind(programState.sceneFlags);
    if (kind == kSceneKindTitle) {
        titleUnseen();
    } else if (kind == kSceneKindFigure) {
        figureUnseen();
    }
    ++programState.sceneFrame;
}

namespace {

// Every field of the frame state, each handed with the store it is taken from,
// so that taking and putting back name the same ones.
template <class State, class Visit>
void eachFrameField(State& state, Visit visit)
{
    visit(state.sceneFlags, programState.sceneFlags);
    visit(state.sceneFrame, programState.sceneFrame);
    visit(state.noiseState, programState.noiseState);
    visit(state.noiseValue, programState.noiseValue);
    visit(state.penX, programState.penX);
    visit(state.penY, programState.penY);
    for (int i = 0; i < 8; ++i) {
        visit(state.boltSources[i], boltSources[i]);
    }
}

}  // namespace

FrameState currentFrameState()
{
    FrameState state;
    eachFrameField(state, [](auto& kept, const auto& live) { kept = live; });
    return state;
}

void putFrameState(const FrameState& state)
{
    eachFrameField(state, [](const auto& kept, auto& live) { live = kept; });
}

void warmFrameDriver()
{
    const ProgramState saved = programState;
    Point3 savedSources[8];
    for (int i = 0; i < 8; ++i) {
        savedSources[i] = boltSources[i];
    }
    for (uint32_t kind = 0; kind < kSceneKindCount; ++kind) {
        const SceneBody& body = kSceneBodies[kind];
        if (body.draw == nullptr) {
            continue;
        }
        programState.sceneFlags = (kind << kSceneKindShift) | body.warmOptions;
        programState.sceneFrame = body.warmFrame;
        drawScene();
    }
    glFinish();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    programState = saved;
    for (int i = 0; i < 8; ++i) {
        boltSources[i] = savedSources[i];
    }
}

namespace {

// One line of the title, written from the pen's start at height y: its spheres
// lit, then, when bolts is set, its bolts unlit along the same strokes.
void drawTitleLine(const uint8_t* text, float y, bool bolts)
{
    programState.penY = y;
    programState.penX = kTitleStartX;
    glEnable(GL_LIGHTING);
    drawText(text, stampSphere);
    if (bolts) {
        programState.penX = kTitleStartX;
        glDisable(GL_LIGHTING);
        drawText(text, drawBolt);
    }
}

}  // namespace

// A cycle of 128 frames: the first line alone, then both, then the bolts, then one
// of four motions (slide left, slide right, tip over, grow), the next one each cycle.
void drawTitleScene()
{
    const uint32_t f = static_cast<uint32_t>(programState.sceneFrame);
    const int32_t g = static_cast<int32_t>(f & 127) - 80;
    const uint32_t phase = (f >> 7) & 3;

    float x = 0.0f;
    if (g >= 0 && phase == 0) {
        x = float(g) * -0.16666667f;
    } else if (g >= 0 && phase == 1) {
        x = float(g) * 0.16666667f;
    }
    glTranslatef(x, 0.0f, -4.0f);
    if (g >= 0 && phase == 2) {
        glRotatef(float(g * 4), 1.0f, 0.0f, 0.0f);
    }
    float s = 0.055555556f;
    if (g >= 0 && phase == 3) {
        s = float(4 + g) * 0.25f * 0.055555556f;
    }
    glScalef(s, s, s);

    drawTitleLine(titleText1, 8.0f, g >= -32);
    if (g >= -48) {
        drawTitleLine(titleText2, -8.0f, g >= -32);
    }
}

// The figure stands 1/8 scale, 8 units away, turned 20 degrees; optional spin,
// random bolts to its head, bolts along its bones and its ground text.
void drawFigureScene()
{
    const uint32_t flags = programState.sceneFlags;
    const uint32_t f = static_cast<uint32_t>(programState.sceneFrame);

    glTranslatef(0.0f, 1.0f, -8.0f);
    glScalef(0.125f, 0.125f, 0.125f);
    glRotatef(-20.0f, 0.0f, 1.0f, 0.0f);
    if ((flags & kSceneSpin) != 0) {
        // One turn per 512 frames, never wrapped.
        glRotatef(float(programState.sceneFrame) * 0.703125f, 0.0f, 1.0f, 0.0f);
    }

    if ((flags & kSceneRandomBolts) != 0) {
        if ((f & 31) == 0) placeBoltSources();
        glDisable(GL_LIGHTING);
        const Point3 origin{0.0f, 0.0f, 0.0f};
        for (const Point3& p : boltSources) {
            drawBolt(p, origin, 1u);
        }
    }

    // Only six sequences exist; any other value of the field stands still.
    uint32_t sequence = sceneSequence(flags);
    if (sequence >= uint32_t(kSequenceCount)) {
        sequence = 0;
    }
    const uint8_t* row = keyframeSequenceTable[sequence];
    const uint32_t step = (f >> 3) & 15;
    const int from = row[step];
    const int to = row[(step + 1) & 15];
    const float weight = float(f & 7) * 0.125f;

    glEnable(GL_LIGHTING);
    for (int j = 0; j < kJointCount; ++j) {
        glPushMatrix();
        Point3 p;
        jointPosition(j, from, to, weight, p);
        glTranslatef(p.x, p.y, p.z);
        const float s = j == 0 ? 1.5f : 0.5f;
        glScalef(s, s, s);
        glCallList(kSphereList);
        glPopMatrix();
    }

    glDisable(GL_LIGHTING);
    for (const uint8_t* bone : boneTable) {
        Point3 a;
        Point3 b;
        jointPosition(bone[0], from, to, weight, a);
        jointPosition(bone[1], from, to, weight, b);
        greyLine(a, b, 1u);
        if ((flags & kSceneBoneBolts) != 0) {
            drawBolt(a, b, 1u);
        }
    }

    // The ground text lies flat just below the feet and turns with the figure.
    programState.penX = kGroundStartX;
    programState.penY = 0.0f;
    glTranslatef(0.0f, -17.5f, 0.0f);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glScalef(1.5f, 1.5f, 1.5f);
    drawText(groundText, greyLine);
    if ((flags & kSceneBoneBolts) != 0) {
        programState.penX = kGroundStartX;
        drawText(groundText, drawBolt);
    }
}
