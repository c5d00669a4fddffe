// quorvanthelix-capture: records the whole piece, frame-exact, with its sound, by
// running the program's own logic on clocks of its own.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/capture/Capture.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/capture/Segment.h"
#include "tools/output/Temporaries.h"

namespace {

constexpr const char* kProgram = "quorvanthelix-capture";
constexpr int kExitError = 2;

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    std::string error;
    switch (parseCaptureOptions(argc, argv, options, error)) {
    case ParseOutcome::Help:
        std::fputs(kCaptureUsage, stdout);
        return 0;
    case ParseOutcome::Version:
        std::fputs(versionText(kProgram).c_str(), stdout);
        return 0;
    case ParseOutcome::Error:
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kExitError;
    case ParseOutcome::Run:
        break;
    }
    // A dead encoder shows up as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    cleanUpOnSignals();
    bool ok = false;
    if (options.segment) {
        // A stretch of a capture stops, cleaning up, when the capture is gone.
        const pid_t starter = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != starter) {
            raise(SIGTERM);
        }
        SegmentSpec spec;
        spec.firstFrame = options.segmentFirst;
        spec.endFrame = options.segmentEnd;
        spec.soundToEnd = options.segmentToEnd;
        spec.video = options.segmentVideo;
        spec.sound = options.segmentSound;
        spec.beside = options.segmentBeside;
        ok = runSegment(options, spec, error);
    } else {
        ok = runCapture(options, error);
    }
    if (!ok) {
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        }
        return kExitError;
    }
    return 0;
}
