// The program's entry: the command line is read and checked before anything
// opens; without options the piece plays in its window from the start.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "sequencer/SongParts.h"
#include "shell/Options.h"
#include "shell/Program.h"
#include "shell/Watch.h"
#include "state/SoundBuffer.h"

namespace {

constexpr int kExitBadOption = 2;

// Outlives the run: the song plays from its tables.
SongData loadedSong;
Song loadedView;
SongData partsSong;  // the song with --mute and --solo applied
Song partsView;

// Help and version on stdout; a refusal as one line on stderr. A GUI program
// without a console shows them in a message box as well, the help in a text of
// its own laid out for a window.
int refuse(const std::string& why)
{
    const std::string line = "quorvanthelix: " + why;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    platformShowMessage(line.c_str(), true);
    return kExitBadOption;
}

int inform(const std::string& text, const std::string& boxText)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    platformShowMessage(boxText.c_str(), false);
    return 0;
}

int programMain(int argc, const char* const* argv)
{
    ProgramOptions options;
    std::string error;
    switch (parseProgramOptions(argc, argv, options, error)) {
    case ParseOutcome::Help:
        return inform(kProgramUsage, kProgramHelpBox);
    case ParseOutcome::Version:
        return inform(programVersionText(), programVersionText());
    case ParseOutcome::Error:
        return refuse(error);
    case ParseOutcome::Run:
        break;
    }
    if (!options.songPath.empty()) {
        // A score is compiled first; the song file it gives is read and let go.
        std::string songFile = options.songPath;
        if (isScoreFile(options.songPath) && !compileScore(options.songPath, songFile, error)) {
            return refuse(error);
        }
        const bool loaded = readSongFile(songFile, loadedSong, error);
        if (songFile != options.songPath) {
            std::remove(songFile.c_str());
        }
        if (!loaded) {
            return refuse(error);
        }
        loadedView = loadedSong.view();
        selectSong(&loadedView);
    }
    if ((options.watch || options.hasLoop) && !watchAvailable()) {
        return refuse("--watch and --loop are not available on this system");
    }
    if (!options.mute.empty() || !options.solo.empty()) {
        // Silenced parts rest as long as they played: the rest sounds as before.
        const TrackNames names = options.songPath.empty() ? TrackNames{} : scoreTrackNames(options.songPath);
        TrackSet muted = 0;
        TrackSet solo = kAllTracks;
        if (!options.mute.empty() && !parseTrackSet(options.mute, muted, error, names)) {
            return refuse("--mute: " + error);
        }
        if (!options.solo.empty() && !parseTrackSet(options.solo, solo, error, names)) {
            return refuse("--solo: " + error);
        }
        const Song whole = currentSong();
        if (!silenceTracks(whole, muted | (kAllTracks & ~solo), partsSong, error)) {
            return refuse(error);
        }
        partsView = partsSong.view();
        selectSong(&partsView);
    }
    const uint64_t frames = songFrames(currentSong(), kBufferFrames);
    if (options.hasLoop) {
        if (options.loopFromFrame >= frames) {
            return refuse("--loop: the piece ends at " + secondsText(frames));
        }
        // A stretch is heard from its start unless --from says otherwise.
        if (!options.hasFrom && options.loopFromFrame > 0) {
            options.hasFrom = true;
            options.fromUs = (options.loopFromFrame * 1000000 + 44099) / 44100;
        }
    }
    if (options.hasFrom) {
        if (options.fromUs >= frames * 1000000 / 44100) {
            return refuse("--from: the piece ends at " + secondsText(frames));
        }
    }
    if (options.watch || options.hasLoop) {
        watchBegin(options, frames);
    }
    startProgram(options);
    runMainLoop();
}

}  // namespace

#ifdef _WIN32
// The GUI entry: the command line without the program's name.
extern "C" int __stdcall WinMain(void*, void*, char* commandLine, int)
{
    const std::vector<std::string> words = splitCommandLine(commandLine);
    std::vector<const char*> argv = {"quorvanthelix"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return programMain(static_cast<int>(argv.size()), argv.data());
}
#else
int main(int argc, char** argv)
{
    return programMain(argc, argv);
}
#endif
