// The capture's command line and the arithmetic of which frames and samples a
// span keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/capture/Capture.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureSpan.h"
#include "tools/capture/FrameWriter.h"
#include "tools/capture/SegmentVideo.h"

namespace {

ParseOutcome parse(std::vector<const char*> args, CaptureOptions& options, std::string& error)
{
    args.insert(args.begin(), "quorvanthelix-capture");
    return parseCaptureOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CaptureOptions, ReadsEveryOption)
{
    CaptureOptions o;
    std::string error;
    ASSERT_EQ(parse({"-o", "v.mp4", "--size", "640x360", "--from", "1.5", "--to", "12", "--wav", "s.wav", "--stills",
                     "dir", "--every", "35"},
                    o, error),
              ParseOutcome::Run)
        << error;
    EXPECT_EQ(o.videoPath, "v.mp4");
    EXPECT_EQ(o.wavPath, "s.wav");
    EXPECT_EQ(o.stillsDir, "dir");
    EXPECT_EQ(o.every, 35u);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.fromUs, 1500000u);
    EXPECT_TRUE(o.hasTo);
    EXPECT_EQ(o.toUs, 12000000u);

    CaptureOptions d;
    ASSERT_EQ(parse({"-o", "v.mp4"}, d, error), ParseOutcome::Run);
    EXPECT_EQ(d.width, 1920);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(d.fromUs, 0u);
    EXPECT_FALSE(d.hasTo);
    EXPECT_EQ(d.every, 1u);
    EXPECT_EQ(d.jobs, 0u);
    EXPECT_FALSE(d.segment);

    CaptureOptions j;
    ASSERT_EQ(parse({"-o", "v.mp4", "--jobs", "7"}, j, error), ParseOutcome::Run) << error;
    EXPECT_EQ(j.jobs, 7u);

    // What the capture gives each of its processes; the path may hold commas.
    CaptureOptions s;
    ASSERT_EQ(parse({"--segment", "96,480,ve,/tmp/a,b/v.mp4", "--size", "64x36"}, s, error), ParseOutcome::Run)
        << error;
    EXPECT_TRUE(s.segment);
    EXPECT_EQ(s.segmentFirst, 96u);
    EXPECT_EQ(s.segmentEnd, 480u);
    EXPECT_TRUE(s.segmentVideo);
    EXPECT_FALSE(s.segmentSound);
    EXPECT_TRUE(s.segmentToEnd);
    EXPECT_EQ(s.segmentBeside, "/tmp/a,b/v.mp4");
}

TEST(CaptureOptions, HelpAndVersionWinOverEverythingElse)
{
    CaptureOptions o;
    std::string error;
    EXPECT_EQ(parse({"--size", "bad", "--help"}, o, error), ParseOutcome::Error);
    EXPECT_EQ(parse({"--help", "--size", "bad"}, o, error), ParseOutcome::Help);
    EXPECT_EQ(parse({"--version"}, o, error), ParseOutcome::Version);
}

TEST(CaptureOptions, RefusesBadCommandLinesWithOneLine)
{
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{}, "nothing to write"},
        {{"--size", "640x360"}, "nothing to write"},
        {{"-o"}, "needs a value"},
        {{"-o", ""}, "needs a file name"},
        {{"-o", "a.mp4", "-o", "b.mp4"}, "given twice"},
        {{"-o", "a.mp4", "--to", "1", "--to", "2"}, "given twice"},
        {{"-o", "a.mp4", "--bogus"}, "unknown option '--bogus'"},
        {{"-o", "a.mp4", "extra"}, "unexpected argument 'extra'"},
        {{"-o", "a.mp4", "--size", "640"}, "--size"},
        {{"-o", "a.mp4", "--size", "0x360"}, "--size"},
        {{"-o", "a.mp4", "--size", "8194x2"}, "--size"},
        {{"-o", "a.mp4", "--size", "64x-36"}, "--size"},
        {{"-o", "a.mp4", "--size", "641x360"}, "even"},
        {{"-o", "a.mp4", "--from", "-1"}, "--from"},
        {{"-o", "a.mp4", "--to", "1e3"}, "--to"},
        {{"-o", "a.mp4", "--from", "3", "--to", "3"}, "after --from"},
        {{"-o", "a.mp4", "--from", "4", "--to", "3"}, "after --from"},
        {{"-o", "a.mp4", "--every", "5"}, "--every needs --stills"},
        {{"--stills", "d", "--every", "0"}, "--every"},
        {{"--stills", "d", "--every", "2147483648"}, "--every"},
        {{"-o", "same", "--wav", "same"}, "same file"},
        {{"-o", "a.mp4", "--bo\rgus"}, "unknown option '--bo\\rgus'"},
        {{"-o", "new\nline.avi"}, "-o new\\nline.avi: the file is MP4"},
        {{"-o", "a.mp4", "--to", "1\x7f"}, "not '1\\x7F'"},
        {{"-o", "a.mp4", "--jobs", "0"}, "--jobs"},
        {{"-o", "a.mp4", "--jobs", "257"}, "--jobs"},
        {{"-o", "a.mp4", "--jobs", "two"}, "--jobs"},
        {{"--segment", "5,5,v,x"}, "--segment"},
        {{"--segment", "5,9,q,x"}, "--segment"},
        {{"--segment", "5,9,v,"}, "--segment"},
        {{"--segment", "0,9,v,x", "-o", "a.mp4"}, "--segment takes no"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        EXPECT_EQ(parse(c.args, o, error), ParseOutcome::Error) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // Odd sizes are fine without a video: stills and sound have no 2x2 blocks.
    CaptureOptions o;
    std::string error;
    EXPECT_EQ(parse({"--stills", "d", "--size", "641x361"}, o, error), ParseOutcome::Run) << error;
}

TEST(CaptureOptions, SecondsAreExactDecimals)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t us;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"12", true, 12000000},
        {"0.5", true, 500000},
        {"3.25", true, 3250000},
        {"1.000001", true, 1000001},
        {"1000000", true, 1000000000000},
        {"1000000.1", false, 0},
        {"1000001", false, 0},
        {"1.0000001", false, 0},
        {"", false, 0},
        {".5", false, 0},
        {"5.", false, 0},
        {"+1", false, 0},
        {"-1", false, 0},
        {"1e3", false, 0},
        {"nan", false, 0},
        {"1.2.3", false, 0},
        {"2 ", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t us = 999;
        EXPECT_EQ(parseSeconds(c.text, us), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(us, c.us) << c.text;
        }
    }
}

TEST(CaptureSpan, KeepsTheFramesFromFromUpToTo)
{
    // Frame 16 is due at exactly 453 ms: a span starting there keeps it.
    EXPECT_EQ(firstFrameAtOrAfter(453000), 16u);
    EXPECT_EQ(firstFrameAtOrAfter(453001), 17u);
    EXPECT_EQ(firstFrameAtOrAfter(0), 0u);
    EXPECT_EQ(firstFrameAtOrAfter(1000000), 36u);  // 35.32 frames in a second

    const CaptureSpan s = captureSpan(1000000, true, 4000000);
    EXPECT_EQ(s.firstFrame, 36u);
    EXPECT_EQ(s.endFrame, 142u);
    EXPECT_FALSE(s.keepsFrame(35));
    EXPECT_TRUE(s.keepsFrame(36));
    EXPECT_TRUE(s.keepsFrame(141));
    EXPECT_FALSE(s.keepsFrame(142));

    // The sound runs from the first kept frame's time to the end of the last
    // one: 160 frames are exactly 199773 samples.
    EXPECT_EQ(frameStartSample(160), 199773u);
    EXPECT_EQ(frameStartSample(36), 44949u);  // 44948.925
    EXPECT_EQ(s.firstSample, 44949u);
    EXPECT_EQ(s.endSample, frameStartSample(142));

    const CaptureSpan whole = captureSpan(0, false, 0);
    EXPECT_EQ(whole.firstFrame, 0u);
    EXPECT_EQ(whole.firstSample, 0u);
    EXPECT_TRUE(whole.keepsFrame(1000000));
    EXPECT_EQ(whole.endSample, UINT64_MAX);
}

}  // namespace

TEST(CapturePlan, StretchesAreWholeGroupsCoveringTheSpanLaterOnesShorter)
{
    struct Case {
        uint64_t first, end;
        unsigned jobs;
        uint32_t width, height;
    };
    const std::vector<Case> cases = {
        {0, 8014, 15, 1920, 1080}, {0, 8014, 2, 1920, 1080}, {0, 8014, 15, 3840, 2160},   {106, 495, 3, 160, 90},
        {300, 301, 8, 64, 36},     {0, 8014, 1, 640, 360},   {5000, 8014, 64, 1280, 720},
    };
    for (const Case& c : cases) {
        const std::vector<uint64_t> starts = planStretches(c.first, c.end, c.jobs, c.width, c.height);
        const uint64_t groups = (c.end - c.first + kGroupFrames - 1) / kGroupFrames;
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts.front(), c.first);
        EXPECT_LE(starts.size(), c.jobs);
        // As many stretches as there are processes, when there are groups enough.
        EXPECT_EQ(starts.size(), std::min<uint64_t>(c.jobs, groups)) << c.first << " " << c.jobs;
        for (size_t i = 0; i < starts.size(); ++i) {
            const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : c.end;
            EXPECT_LT(starts[i], end);
            EXPECT_EQ((starts[i] - c.first) % kGroupFrames, 0u);
        }
    }
    // The whole piece in fifteen: the last stretch, the farthest to reach, is
    // no longer than the first.
    const std::vector<uint64_t> s = planStretches(0, 8014, 15, 1920, 1080);
    EXPECT_LE(8014 - s.back(), s[1] - s[0]);
    // The short span the tool's test cuts in three.
    EXPECT_EQ(planStretches(106, 495, 3, 160, 90).size(), 3u);
}

TEST(FrameToVideo, Rec601VideoRangePlanesTopRowFirst)
{
    // 4x2 pixels, bottom row first: below, black and white; above, red and blue.
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    const uint8_t* pixels[8] = {black, black, white, white, red, red, blue, blue};
    std::vector<uint8_t> rgba;
    for (const uint8_t* p : pixels) {
        rgba.insert(rgba.end(), p, p + 4);
    }
    std::vector<uint8_t> yuv(4 * 2 * 3 / 2);
    rgbaToYuv420(rgba.data(), 4, 2, yuv.data());
    // Luma: the top row (red, red, blue, blue), then black and white.
    const std::vector<uint8_t> luma(yuv.begin(), yuv.begin() + 8);
    EXPECT_EQ(luma, (std::vector<uint8_t>{81, 81, 41, 41, 16, 16, 235, 235}));
    // Colour: the mean of black and red, then of white and blue.
    EXPECT_EQ(yuv[8], 109);   // Cb of red and black: 128 - 37.7 / 2
    EXPECT_EQ(yuv[9], 184);   // Cb of white and blue: 128 + 112 / 2
    EXPECT_EQ(yuv[10], 184);  // Cr of red and black
    EXPECT_EQ(yuv[11], 119);  // Cr of white and blue: 128 - 18.2 / 2
}
