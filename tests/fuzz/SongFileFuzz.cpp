// libFuzzer target: arbitrary bytes through the song-file loader. A refusal
// must be one line; an accepted song must survive the writer and the loader
// again unchanged, and must play (the opening of it) without any fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/Engine.h"
#include "sequencer/Sequencer.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "voices/FloatMode.h"

namespace {

// Enough to run every track's first wakes and a few curve rows.
constexpr int kBuffers = 8;
constexpr uint32_t kBufferFrames = 1250;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SongData song;
    std::string error;
    if (!decodeSongFile(data, size, song, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }

    const std::vector<uint8_t> encoded = encodeSongFile(song.view());
    SongData reloaded;
    if (!decodeSongFile(encoded.data(), encoded.size(), reloaded, error)) __builtin_trap();
    if (encodeSongFile(reloaded.view()) != encoded) __builtin_trap();

    const Song view = song.view();
    if (songFrames(view, kBufferFrames) < kBufferFrames) __builtin_trap();
    FlushToZeroScope flushToZero;
    startSong(&view);
    static uint32_t buffer[kBufferFrames];
    for (int i = 0; i < kBuffers && renderBuffer(buffer, sizeof buffer) != 0; ++i) {
    }
    selectSong(nullptr);
    return 0;
}
