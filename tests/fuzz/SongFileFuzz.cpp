// libFuzzer targets: arbitrary bytes through the song-file loader. A refusal
// must be one line; an accepted song holds only finite curve bases and steps,
// and must survive the writer and the loader again unchanged. Built twice: the
// loader alone, fast enough for campaigns of many millions of inputs, and with
// QVX_FUZZ_PLAY, where every accepted song must also play (the opening of it)
// without any fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/SongFile.h"

#ifdef QVX_FUZZ_PLAY
#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/SongCheck.h"
#include "voices/FloatMode.h"
#endif

namespace {

#ifdef QVX_FUZZ_PLAY
// Enough to run every track's first wakes and a few curve rows.
constexpr int kBuffers = 8;
constexpr uint32_t kOpeningFrames = 1250;

void playOpening(const SongData& song)
{
    const Song view = song.view();
    if (songFrames(view, kOpeningFrames) < kOpeningFrames) __builtin_trap();
    FlushToZeroScope flushToZero;
    startSong(&view);
    static uint32_t buffer[kOpeningFrames];
    for (int i = 0; i < kBuffers && renderBuffer(buffer, sizeof buffer) != 0; ++i) {
    }
    selectSong(nullptr);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SongData song;
    std::string error;
    if (!decodeSongFile(data, size, song, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    for (int i = 0; i < kCurveLanes; ++i) {
        if (!std::isfinite(song.curveBases[i]) || !std::isfinite(song.curveSteps[i])) __builtin_trap();
    }

    const std::vector<uint8_t> encoded = encodeSongFile(song.view());
    SongData reloaded;
    if (!decodeSongFile(encoded.data(), encoded.size(), reloaded, error)) __builtin_trap();
    if (encodeSongFile(reloaded.view()) != encoded) __builtin_trap();

#ifdef QVX_FUZZ_PLAY
    playOpening(song);
#endif
    return 0;
}
