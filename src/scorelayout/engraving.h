// The engraver's view of a system, shared by its files: the meter's beat
// groups, a measure of every staff read as marks (notes and rests of plain or
// dotted values, their signs, stems, ties and beams) and the ink each mark
// will leave, from which the columns of a system are spaced.
//
//   scoremeasures.cpp  the meter and the reading of a staff's measure
//   scoremarks.cpp     the glyphs of a mark and the ink it reaches
//   scoresystems.cpp   the systems of a page: columns, spacing, staves, bars
//
// Private to the score engine.
#pragma once

#include "scorelayout/scoreengine.h"

#include <QRect>
#include <QString>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace melvora::engraving {

// ------------------------------------------------------------ the meter

struct MeterGrid {
    int npm = 16;
    double whole = 16;
    std::vector<int> bounds;       // beat-group boundaries in the measure: 0 first, npm last
    std::vector<int> beamBounds;   // where eighth beams may run to
    int align = 4;                 // pieces start on multiples of this (or of their own length)

    int groupAt(int p, const std::vector<int>& b) const
    {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (p < b[i + 1]) return static_cast<int>(i);
        return static_cast<int>(b.size()) - 2;
    }
    bool isBound(int p) const { return std::find(bounds.begin(), bounds.end(), p) != bounds.end(); }
};

// The beat groups of a measure of `npm` steps in a meter of `beats` of a
// note `value` (`whole` steps in a whole note).
MeterGrid meterGrid(int npm, double whole, int beats, int value);

struct Piece {
    int at = 0, len = 0;
    int value = 4;
    bool dotted = false;
};

// ------------------------------------------------------------ marks

struct Mark {
    Piece piece;
    bool rest = false, measureRest = false;
    int row = -1;
    int note = -1;              // step where its song note begins
    bool tieIn = false, tieOut = false;
    int headY = 0;              // head centre below the staff's top line (written)
    int octaves = 0;            // written this many octaves below (+) or above (-) its sound
    std::optional<GlyphId> sign;
    bool stemUp = true;
    int beam = -1;              // beam group of the staff's measure
    int left = 6, right = 6;    // ink either side of the column
    std::vector<QRect> ink;     // its ink around its column (see measureMark)
    std::vector<QRect> boxes;   // its head, sign, rest and ledger lines as whole boxes
};

struct BeamGroup {
    std::vector<int> marks;
    bool up = true;
    bool sixteenths = false;
};

struct StaffMeasure {
    std::vector<Mark> marks;
    std::vector<BeamGroup> beams;
};

struct MeasureContent {
    int index = 0;              // measure number from the song's start, 0 first
    std::vector<StaffMeasure> staves;
    std::vector<int> columns;   // steps of the measure where marks start
    int from = 0, to = 0;       // the steps it holds (a measure wider than a line is set in parts)
    bool endsMeasure = true;
};

// The alteration the key gives each letter.
std::array<int, 7> keyAlterations(ScoreKey k);

struct EngraveContext {
    MeterGrid meter;
    std::vector<ScoreEngine::PlannedStaff> staves;
    std::array<int, 7> keyAlter{};
    bool flats = false;
    bool join = false;
    int joinSize = 4;
    int32_t songEnd = 0;        // steps, whole measures
};

// The cells of one channel over the measure starting at `from`, as notes and rests.
StaffMeasure readStaffMeasure(const EngraveContext& cx, int channel, ScoreEngine::StaffKind kind, int32_t from,
                              const std::function<int(int, long)>& cell);

// ------------------------------------------------------------ glyphs and ink

struct GlyphPlace {
    GlyphId g;
    int dx, dy;                 // top-left from the head centre
};

// The head glyph of a note value (stem up or down) and of a sign, placed from
// the head centre; the glyph of a rest and its x from the rest's column.
GlyphPlace noteGlyph(int value, bool up);
GlyphPlace signGlyph(GlyphId g);
GlyphId restGlyph(int value);
int restGlyphDx(GlyphId g);

// The ink of a mark as it will be drawn: boxes relative to its column (x)
// and the staff's top line (y), and how far it reaches either side.
void measureMark(Mark& mk, bool percussion);

// How far right of mark a's column mark b's column must stand so that their
// ink keeps a clear gap where they reach the same height.
int distanceBetween(const Mark& a, const Mark& b);

// The width of a text printed in font f.
int textWidth(const NotationFont& f, const QString& text);

// How high and how low the marks on a sheet reach over the columns x0..x1
// (`none` when they reach no further).
int topOfInk(const NotationPage& sheet, int x0, int x1, int none);
int bottomOfInk(const NotationPage& sheet, int x0, int x1, int none);

} // namespace melvora::engraving
