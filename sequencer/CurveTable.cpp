// The curve table and the curve tracks. Each lane runs in straight lines in
// the semitone domain between segment targets; a stored value is the ratio at
// the running value minus the ratio at the lane's base, over 4000. A curve
// tick sets slopes that carry every mode's gain to the next row in one row's
// time, and opens or closes the resonator's gate by the row's lane 0.
#include "sequencer/CurveTable.h"

#include "bus/BusResonator.h"
#include "sequencer/Sequencer.h"
#include "sequencer/Song.h"
#include "voices/Float4.h"
#include "voices/Primitives.h"

float curveTable[kCurveTableRows][kCurveLanes];

const float kCurveBases[kCurveLanes] = {
    69.6721649f, 82.4938049f, 69.9298019f, 61.5534401f, 61.1642914f, 55.1392899f, 62.1001282f, 61.1030045f,
    57.3829308f, 53.1815758f, 60.6329994f, 63.3471146f, 63.2378922f, 70.9487076f, 75.4016495f, 78.6438675f,
};

const float kCurveSteps[kCurveLanes] = {
    10.5021639f, 10.5021648f, 10.5021648f, 10.5021639f, 10.5021639f, 10.5021639f, 10.5021648f, 10.5021639f,
    10.5021639f, 10.5021648f, 10.5021629f, 10.5021629f, 10.5021639f, 10.5021629f, 10.5021639f, 10.5021639f,
};

namespace {

float ratioOf(float semitones)
{
    return semitoneRatio(Float4::splat(semitones)).lane(0);
}

}  // namespace

void buildCurveTable()
{
    const Song& song = currentSong();
    const uint8_t* segment = song.curveSegments;
    for (int lane = 0; lane < kCurveLanes; ++lane) {
        const float base = song.curveBases[lane];
        const float levelStep = song.curveSteps[lane];
        const float baseRatio = ratioOf(base);
        curveTable[0][lane] = 0.0f;

        // The first segment is one row long and has no length byte. Each
        // segment's step starts from the value actually reached, so rounding
        // does not build up along the lane.
        float v = 0.0f;
        uint32_t total = 0;
        uint32_t row = 1;
        do {
            const uint32_t length = total == 0 ? 1u : *segment++;
            const uint32_t target = *segment++;
            total += length;
            const double distance = static_cast<double>(target) * static_cast<double>(levelStep) +
                                    static_cast<double>(base) - static_cast<double>(v);
            const float step = static_cast<float>(distance / static_cast<double>(length));
            for (uint32_t k = 0; k < length; ++k) {
                v = v + step;
                curveTable[row][lane] = (ratioOf(v) - baseRatio) / 4000.0f;
                ++row;
            }
        } while (total < kCurveRows);
    }
}

void curveTrackStep(Track& t)
{
    if (t.rowsLeft == 0) {
        const uint16_t first = *t.orderCursor;
        if (first == 0) {
            t.ended = kTrue;
            return;
        }
        ++t.orderCursor;
        if ((first & kCurveRestFlag) == 0) {
            const uint16_t startRow = *t.orderCursor++;
            t.curveRow = &curveTable[startRow + 1];
            t.rowStep = 1;
        } else {
            t.curveRow = &curveTable[0];
            t.rowStep = 0;
        }
        t.rowsLeft = first & kCurveRowCountMask;
    }
    --t.rowsLeft;

    // The gate follows the row being moved towards, from the start of the glide.
    const float* row = *t.curveRow;
    resonatorDrive.gateStep.setLane(static_cast<int>(t.gateLane),
                                    row[0] >= kGateOpenLevel ? kGateOpenStep : kGateCloseStep);

    // Mode i is lane i % 4 of group i / 4, and lane i of the row.
    const Float4 perRow = Float4::splat(kSlopePerRow);
    for (int g = 0; g < 4; ++g) {
        ResonatorGroup& group = t.resonator->groups[g];
        group.gainSlope = (Float4::load(row + 4 * g) - group.gain) * perRow;
    }

    t.curveRow += t.rowStep;
    t.countdown = kSamplesPerCurveRow;
}
