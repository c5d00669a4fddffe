// quorvanthelix-stills: draws one frame of the piece offscreen, with the program's own
// renderer, and writes it as a PNG or binary PPM picture (for the docs and for checks).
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
#include "cmdline/CommandLine.h"
#include "shell/Window.h"
#include "visuals/Figure.h"
#include "visuals/Frame.h"
#include "visuals/Gl.h"
#include "visuals/GlState.h"
#include "tools/output/OutputFile.h"
#include "tools/output/Png.h"
#include "tools/output/Temporaries.h"
#include "visuals/StrokeFont.h"

namespace {

const char kUsage[] =
    "Usage: quorvanthelix-stills [options] [-o] OUTPUT.png|OUTPUT.ppm\n"
    "\n"
    "Draws one frame offscreen with the piece's renderer and writes it as a PNG or\n"
    "binary PPM picture, as the output's name ends. It appears only when complete.\n"
    "\n"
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
    "  --font            draw the two title lines and the ground text upright\n"
    "  --help, -h        show this help and exit\n"
    "  --version         show the version and licence and exit\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal. On any error: a one-line message on\n"
    "stderr, exit status 2, and no output file.\n";

// The values the help spells out.
static_assert(kTitleScene == 0x0100 && figureScene(0) == 0x0200 && kSceneSpin == 0x80 && kSceneRandomBolts == 0x40 &&
                  kSceneBoneBolts == 0x20 && kSceneSequenceMask == 0x0F && kSequenceCount == 6,
              "the --help text of --flags");

// Both sides fit the uint16_t values that readSize fills. The largest picture is 8192 * 8192 * 3 =
// 201326592 bytes of pixels, held in memory once raw and once more as the encoded file.
constexpr unsigned long kMaxSide = 8192;

enum class Format { Png, Ppm };

// The defaults are those the help text promises, so the two change together. A null `output` means
// no name was given yet; `format` is set from the name's ending after parsing.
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

// Returns the exit status the help promises for errors, so main can report and leave in one
// statement.
int reject(const std::string& message)
{
    std::fprintf(stderr, "quorvanthelix-stills: %s\n", message.c_str());
    return 2;
}

// The texts upright at the title's rest pose: first line, second line, ground text.
void drawFontSheet()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // OpenGL applies the last transform to the points first: the text is scaled by 0.045 and then
    // moved 4 units away from the eye. The lines at 14 and -14 so end up at 0.63 and -0.63, and
    // the left edge at -22 at -0.99.
    glTranslatef(0.0f, 0.0f, -4.0f);
    glScalef(0.045f, 0.045f, 0.045f);
    glEnable(GL_LIGHTING);
    const float lines[3] = {14.0f, 0.0f, -14.0f};
    const uint8_t* texts[3] = {titleText1, titleText2, groundText};
    for (int i = 0; i < 3; ++i) {
        programState.penY = lines[i];
        // Set again for each text, so that all three start at the same left edge wherever the pen
        // was left.
        programState.penX = -22.0f;
        drawText(texts[i], stampSphere);
    }
}

// The picture file from rows top first: PNG, or a binary PPM (a short text
// header, then the rows).
std::vector<uint8_t> encodePicture(Format format, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (format == Format::Png) {
        // The rows are packed without padding, so the stride is width * 3, and `false` says that
        // the first one is the top.
        return encodePng(uint32_t(width), uint32_t(height), rgb.data(), size_t(width) * 3, false);
    }
    // P6 marks the binary form and 255 is the highest sample value. For 1280x720 the header takes
    // 16 bytes and the file 2764816.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    // The order is that of the rows in kOptions; the handler's switch relies on it.
    enum { kOutput, kSize, kFlags, kFrame, kNoiseState, kFont };
    static const OptionSpec kOptions[] = {
        {"-o", true, "a file name"}, {"--size", true},        {"--flags", true},
        {"--frame", true},           {"--noise-state", true}, {"--font", false},
    };
    std::string refusal;
    const ParseOutcome outcome = readCommandLine(
        argc, argv, kOptions, true,
        [&o](size_t option, const char* value, std::string& why) {
            // Numbers are read into these first and reach `o` only once they are accepted.
            unsigned long long n = 0;
            uint16_t width = 0;
            uint16_t height = 0;
            switch (option) {
            // A bare argument and -o share this case, so `-o a.png b.png` is refused as a second
            // output.
            case kPositional:
            case kOutput:
                // The picture's name, with -o or without.
                if (o.output != nullptr) {
                    why = "only one output file may be given";
                    return false;
                }
                o.output = value;
                return true;
            case kSize:
                if (!readSize("--size", value, kMaxSide, width, height, why)) {
                    return false;
                }
                o.width = width;
                o.height = height;
                return true;
            case kFlags:
                if (!readNumber("--flags", value, 0, 0xFFFF, n, why, "a word from 0 to 0xFFFF")) {
                    return false;
                }
                o.flags = uint32_t(n);
                return true;
            case kFrame:
                // The upper limit is one below the largest int32_t, so the cast keeps the value
                // and one more frame would still fit.
                if (!readNumber("--frame", value, 0, 2147483646ull, n, why)) {
                    return false;
                }
                o.frame = int32_t(n);
                return true;
            case kNoiseState:
                if (!readNumber("--noise-state", value, 1, 0x7FFFFFFF, n, why, "a number from 1 to 0x7FFFFFFF")) {
                    return false;
                }
                o.noiseState = uint32_t(n);
                return true;
            // Only kFont is left, a switch without a value.
            default:
                o.font = true;
                return true;
            }
        },
        refusal);
    switch (outcome) {
    case ParseOutcome::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case ParseOutcome::Version:
        std::fputs(versionText("quorvanthelix-stills").c_str(), stdout);
        return 0;
    case ParseOutcome::Error:
        return reject(refusal);
    case ParseOutcome::Run:
        break;
    }
    if (o.output == nullptr) {
        return reject("no output file given (see --help)");
    }
    // The format is settled before the output or a GL context is opened, so a wrong ending fails
    // early.
    const std::string extension = extensionOf(o.output);
    if (extension == ".png") {
        o.format = Format::Png;
    } else if (extension == ".ppm") {
        o.format = Format::Ppm;
    } else {
        return reject(std::string("the output's name must end in .png or .ppm: ") + printableName(o.output));
    }
    // The low four bits can hold 0 to 15 but there are only six sequences: 0x0206 is refused.
    // Other scenes have no sequence, so 0x0106 passes.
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
    // These set up OpenGL and need the context opened just above.
    setupFixedGlState();
    setProjection(static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height));
    // renderFrame takes no arguments: the scene, the frame number and the noise register reach it
    // through programState, so they are set before any drawing.
    programState.windowDC = offscreenDeviceContext();
    programState.noiseState = o.noiseState;
    programState.sceneFlags = o.flags;

    // The sheet takes the place of the scene: with --font, renderFrame is not called and
    // sceneFrame is not set.
    if (o.font) {
        drawFontSheet();
    } else {
        // Random bolts start from the points taken on the last frame that is a
        // multiple of 32: draw that frame first, as the program would have.
        const int32_t refill = o.frame & ~31;
        // Clearing the low five bits rounds down to a multiple of 32: frame 70 draws 64 first and
        // then 70, while frame 64 is drawn just once. Without the random bolts the extra frame is
        // skipped.
        if ((o.flags & kSceneRandomBolts) != 0 && refill != o.frame) {
            programState.sceneFrame = refill;
            renderFrame();
        }
        programState.sceneFrame = o.frame;
        renderFrame();
    }

    // Three bytes a pixel with no padding between rows, the layout encodePicture counts on.
    std::vector<uint8_t> rgb(std::size_t(o.width) * std::size_t(o.height) * 3);
    // Has to come before closeOffscreenGl, while the drawn picture still exists. The encoding
    // after it needs only this copy.
    readOffscreenRgb(rgb.data());
    closeOffscreenGl();
    const std::vector<uint8_t> file = encodePicture(o.format, o.width, o.height, rgb);
    // A failed write skips the commit, so an incomplete picture is not given its final name.
    if (!out.write(file.data(), file.size(), outError) || !out.commit(outError)) {
        return reject(outError);
    }
    return 0;
}
