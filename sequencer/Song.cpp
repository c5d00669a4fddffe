// The built-in song as a Song, and the selection of the song the engine plays.
#include "sequencer/Song.h"

#include "sequencer/BuiltinSong.h"
#include "sequencer/CurveTable.h"

namespace {

const Song* selectedSong = nullptr;

}  // namespace

const Song& builtinSong()
{
    static const Song song = {
        kOrderLists,       kOrderListWords,    kPatternPool,     kPatternPoolBytes,
        kCurveSegments,    kCurveSegmentBytes, kCurveOrderLists, kCurveOrderListWords,
        kProgramMantissas, kCurveBases,        kCurveSteps,
    };
    return song;
}

void selectSong(const Song* song)
{
    selectedSong = song;
}

const Song& currentSong()
{
    return selectedSong != nullptr ? *selectedSong : builtinSong();
}
