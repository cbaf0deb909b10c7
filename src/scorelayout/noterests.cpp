// Rests: the rests for a gap of steps as shares of a whole note, a bar-long
// rest for a full measure, on melody and percussion staves.
#include "scorelayout/paintersteps.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>
#include <cmath>

namespace melvora {

using namespace painting;

void ScoreEngine::paintRest(GlyphId g, int x, int y) { glyph(g, x, y); }

void ScoreEngine::barRest(int x, int y)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->DrawWidth = 4;
    page->Line(x - 10, y, x, y);
    page->DrawWidth = 1;
}

// ------------------------------------------------------------ rests

void ScoreEngine::DrawRests(int16_t Count, int32_t X, int16_t Y)
{
    if (NotesPerMeasure == 0) return;      // no measure to take a share of
    // A full measure is a whole-measure rest in any meter; other rests are
    // shares of a whole note.
    const double whole = wholeSteps();
    float share = Count == NotesPerMeasure ? 100.0f : static_cast<float>(Count / whole * 100.0);
    if (share > 100.0f && Count > 0 && Count < NotesPerMeasure) {
        // Longer than a whole note and no full measure: whole rests first.
        const int16_t wholeCount = static_cast<int16_t>(std::max(1.0, std::floor(whole)));
        const int32_t keep = ColumnX;
        ColumnX = X;
        for (int16_t left = Count; left > 0; left = static_cast<int16_t>(left - wholeCount)) {
            const int32_t x = ColumnX;
            barRest(r32(x + 0.3 * MeasureWidth), StaffRef2 + ChosenStaffOffset + 51);
            ColumnX = r32(x + 0.4 * MeasureWidth);
            if (left - wholeCount < wholeCount && left - wholeCount > 0) {
                DrawRests(static_cast<int16_t>(left - wholeCount), ColumnX, Y);
                break;
            }
        }
        ColumnX = std::max(ColumnX, keep);
        HeldNoteCount = 0;
        return;
    }
    ReadChosenStaffOffset();
    int x = X < 50 ? 50 : X;
    int base;
    if (ActiveChannel < FirstPercussionChannel) {
        base = StaffRef2 + ChosenStaffOffset;
    } else {
        // A percussion rest starts at its own step's column, clear of the
        // hit before it.
        base = StaffRef2 + Y - 10;
    }
    const double mw = MeasureWidth;
    if (share >= 0 && share <= 6.25f) {
        paintRest(GlyphId::Pause16, x, base + 38);
    } else if (share > 6.25f && share <= 12.5f) {
        paintRest(GlyphId::Pause8, x, base + 39);
    } else if (share > 12.5f && share <= 24) {
        paintRest(GlyphId::Pause8, x, base + 39);
        paintRest(GlyphId::Pause16, x + 10, base + 38);
    } else if (share >= 25 && share <= 49) {
        paintRest(GlyphId::Pause4, x, base + 39);
        if (share >= 37.5f) {
            paintRest(GlyphId::Pause8, x + 10, base + 39);
            if (share >= 43.75f) paintRest(GlyphId::Pause16, x + 20, base + 38);
        } else if (share >= 31.25f) {
            paintRest(GlyphId::Pause16, x + 10, base + 38);
        }
    } else if (share >= 50 && share <= 99) {
        // Half a bar, and what is left over as a quarter, an eighth and a sixteenth.
        double rest = double(share) - 50;
        const bool quarter = rest >= 25;
        if (quarter) rest -= 25;
        const bool eighth = rest >= 12.5;
        if (eighth) rest -= 12.5;
        const bool sixteenth = rest >= 6.25;
        if (eighth) {
            x += 10;
            paintRest(GlyphId::Pause8, x, base + 39);
        }
        if (sixteenth) {
            x += 10;
            paintRest(GlyphId::Pause16, x, base + 38);
        }
        if (quarter) {
            x = r16(x + 0.2 * mw);
            paintRest(GlyphId::Pause4, x, base + 39);
        }
        ColumnX = r32(ColumnX + 0.25 * mw);
        x = r16(x + 0.45 * mw);
        barRest(x, base + 54);
    } else if (share == 100) {
        x = r16(ColumnX + 0.6 * mw);
        barRest(x, base + 51);
    }
    ColumnX = r32(double(ColumnX) + 10);
    HeldNoteCount = 0;
}

void ScoreEngine::drawRestsAbsorbed(int16_t Count, int32_t X, int16_t Y)
{
    absorb([&] { DrawRests(Count, X, Y); });
}

} // namespace melvora
