// quorvanthelix-stills: draws one frame of the piece offscreen, with the program's own
// renderer, and writes it as a PNG or binary PPM picture (for the docs and for checks).
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/ProgramState.h"
#include "state/PrintableName.h"
#include "state/SceneFlags.h"
#include "platform/offscreen/OffscreenGl.h"
#include "shell/Options.h"
#include "shell/Window.h"
#include "visuals/Figure.h"
#include "visuals/Frame.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Png.h"
#include "tools/output/Temporaries.h"
#include "visuals/StrokeFont.h"

#ifndef QVX_VERSION
#define QVX_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "usage: quorvanthelix-stills [options] [-o] OUTPUT.png|OUTPUT.ppm\n"
    "Draws one frame offscreen with the piece's renderer and writes it as a PNG or\n"
    "binary PPM picture, as the output's name ends. It appears only when complete.\n"
    "  -o OUTPUT         where to write the picture (the -o may be left out)\n"
    "  --size WxH        picture size in pixels (default 1280x720)\n"
    "  --flags WORD      scene flags word, 0 to 0xFFFF (default 0x0100, the title):\n"
    "                    bits 8-15 the scene: 0 blank, 1 title, 2 figure, any other\n"
    "                    blank; the low byte, for the figure only: 0x80 spin, 0x40\n"
    "                    random bolts to the head, 0x20 bolts along the bones and\n"
    "                    the ground text, bits 0-3 the keyframe sequence, 0 to 5\n"
    "                    (0x02A3: the figure spinning, bone bolts, sequence 3)\n"
    "  --frame N         frame number within the scene, 0 to 2147483646 (default 0)\n"
    "  --noise-state N   noise register before the frame, 1 to 0x7FFFFFFF (default 1)\n"
    "  --font            draw the two title lines and the ground text upright, as spheres\n"
    "  --help            show this help\n"
    "  --version         show the version\n";

// The values the help spells out.
static_assert(kTitleScene == 0x0100 && figureScene(0) == 0x0200 && kSceneSpin == 0x80 && kSceneRandomBolts == 0x40 &&
                  kSceneBoneBolts == 0x20 && kSceneSequenceMask == 0x0F && kSequenceCount == 6,
              "the --help text of --flags");

enum class Format { Png, Ppm };

struct Options {
    int width = 1280;
    int height = 720;
    uint32_t flags = kTitleScene;
    int32_t frame = 0;
    uint32_t noiseState = 1;
    bool font = false;
    const char* output = nullptr;
    Format format = Format::Png;
};

int reject(const std::string& message)
{
    std::fprintf(stderr, "quorvanthelix-stills: %s\n", message.c_str());
    return 2;
}

// A whole number in [low, high], decimal or 0x-hexadecimal; nothing else accepted.
bool parseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value)
{
    if (text == nullptr) {
        return false;
    }
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        // A leading zero is only a zero, never octal.
        return parseWhole(text, high, value) && value >= low;
    }
    const char* digits = text + 2;
    if (!std::isxdigit(static_cast<unsigned char>(*digits))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(digits, &end, 16);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parsePictureSize(const char* text, int& width, int& height)
{
    uint16_t w = 0;
    uint16_t h = 0;
    if (text == nullptr || !parseSize(text, 8192, w, h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

// The texts upright at the title's rest pose: first line, second line, ground text.
void drawFontSheet()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -4.0f);
    glScalef(0.045f, 0.045f, 0.045f);
    glEnable(GL_LIGHTING);
    const float lines[3] = {14.0f, 0.0f, -14.0f};
    const uint8_t* texts[3] = {titleText1, titleText2, groundText};
    for (int i = 0; i < 3; ++i) {
        programState.penY = lines[i];
        programState.penX = -22.0f;
        drawText(texts[i], stampSphere);
    }
}

// The picture file from rows top first: PNG, or a binary PPM (a short text
// header, then the rows).
std::vector<uint8_t> encodePicture(Format format, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (format == Format::Png) {
        return encodePng(uint32_t(width), uint32_t(height), rgb.data(), size_t(width) * 3, false);
    }
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("quorvanthelix-stills %s\n", QVX_VERSION);
            return 0;
        } else if (arg == "--size") {
            if (!parsePictureSize(value, o.width, o.height)) {
                return reject("--size needs WxH, each 1 to 8192");
            }
            ++i;
        } else if (arg == "--flags") {
            if (!parseNumber(value, 0, 0xFFFF, n)) {
                return reject("--flags needs a word from 0 to 0xFFFF");
            }
            o.flags = uint32_t(n);
            ++i;
        } else if (arg == "--frame") {
            if (!parseNumber(value, 0, 2147483646ull, n)) {
                return reject("--frame needs a number from 0 to 2147483646");
            }
            o.frame = int32_t(n);
            ++i;
        } else if (arg == "--noise-state") {
            if (!parseNumber(value, 1, 0x7FFFFFFF, n)) {
                return reject("--noise-state needs a number from 1 to 0x7FFFFFFF");
            }
            o.noiseState = uint32_t(n);
            ++i;
        } else if (arg == "--font") {
            o.font = true;
        } else if (arg != "-o" && !arg.empty() && arg[0] == '-') {
            return reject("unknown option " + printableName(arg) + " (see --help)");
        } else if (o.output != nullptr) {
            return reject("only one output file may be given");
        } else if (arg == "-o") {
            if (value == nullptr) {
                return reject("-o needs a file name");
            }
            o.output = value;
            ++i;
        } else {
            o.output = argv[i];
        }
    }
    if (o.output == nullptr) {
        return reject("no output file given (see --help)");
    }
    const std::string extension = extensionOf(o.output);
    if (extension == ".png") {
        o.format = Format::Png;
    } else if (extension == ".ppm") {
        o.format = Format::Ppm;
    } else {
        return reject(std::string("the output's name must end in .png or .ppm: ") + printableName(o.output));
    }
    if (sceneKind(o.flags) == kSceneKindFigure && sceneSequence(o.flags) >= uint32_t(kSequenceCount)) {
        return reject("--flags: figure scenes have keyframe sequences 0 to 5 only");
    }

    // The output is opened first, so that a path that cannot be written fails
    // before any drawing.
    cleanUpOnSignals();
    OutputFile out;
    std::string outError;
    if (!out.open(o.output, OutputFile::Streams::Direct, outError)) {
        return reject(outError);
    }

    const char* error = nullptr;
    if (!openOffscreenGl(o.width, o.height, &error)) {
        return reject(error);
    }
    setupFixedGlState();
    setProjection(static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height));
    programState.windowDC = offscreenDeviceContext();
    programState.noiseState = o.noiseState;
    programState.sceneFlags = o.flags;

    if (o.font) {
        drawFontSheet();
    } else {
        // Random bolts start from the points taken on the last frame that is a
        // multiple of 32: draw that frame first, as the program would have.
        const int32_t refill = o.frame & ~31;
        if ((o.flags & kSceneRandomBolts) != 0 && refill != o.frame) {
            programState.sceneFrame = refill;
            renderFrame();
        }
        programState.sceneFrame = o.frame;
        renderFrame();
    }

    std::vector<uint8_t> rgb(std::size_t(o.width) * std::size_t(o.height) * 3);
    readOffscreenRgb(rgb.data());
    closeOffscreenGl();
    const std::vector<uint8_t> file = encodePicture(o.format, o.width, o.height, rgb);
    if (!out.write(file.data(), file.size(), outError) || !out.commit(outError)) {
        return reject(outError);
    }
    return 0;
}
