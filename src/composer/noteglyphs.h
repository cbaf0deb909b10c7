// Notes of the melody grid in notation style: which picture a note gets and
// where it goes (a pure function of the note, the measure and the staves), and
// the note pictures themselves.
//
// The pictures are 32 x 32 with a transparent background and are painted at
// their own size by their top-left corner. Stem up: the head fills rows 20..28,
// columns 10..18, the stem rises along column 18 from row 0 (flags to its
// right); stem down: the head fills rows 2..10, columns 12..20, the stem falls
// along column 12 to row 31. Half-note heads are open, the others filled. The
// sharp fills columns 12..18 and rows 6..25, the flat columns 13..19 and rows
// 6..24. They are icons of the skin store (art files resources/notes/*.png,
// drawn like the score's own symbols), read once and cached.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace melvora {

enum class NoteIcon { None, Img2UP, Img2DN, Img4UP, Img4DN, Img8UP, Img8DN, Img16UP, Img16DN, ImgSharp, ImgFlat };

// The cached picture of an icon (a null image for None).
const QImage& noteIconImage(NoteIcon icon);

// The note value a length gets against the measure.
enum class NoteValue {
    None, Whole, DottedHalf, Half, DottedQuarter, Quarter, DottedEighth, Eighth, DottedSixteenth, Sixteenth
};

// The value of a note `span` steps long in a measure of `notesPerMeasure`
// steps (r = measure / span): up to 1 whole, 2 half, 4 quarter, 8 eighth, 16
// sixteenth, dotted between them, None above 16 or for a span below 1.
NoteValue noteValueFor(int notesPerMeasure, int span);

// Horizontal place of the picture inside the note's span, before the room for
// a sign and the value's own shift: measure x factor x span, rounded half to
// even. The factor falls with the measure (0.7 up to 3 steps .. 0.35 from 9 to
// 16); a longer measure keeps the spacing of a 16-step one (5.6 pixels a
// step), a measure below 1 step places the picture at the note's left edge.
int noteGlyphSpacing(int notesPerMeasure, int span);

struct NoteGlyphInput {
    int X = 0;                  // left edge of the note's first column (MusicBox pixels)
    int Y = 0;                  // top of the note's row
    int notesPerMeasure = 16;
    int span = 1;               // steps the note covers (NoteSpan)
    QString noteName;           // plain name; a last "#" or "b" is its sign
    bool showAccidentals = true;
    int trebleMiddleY = 0;      // StaffLineY(2)
    int bassTopY = 0;           // StaffLineY(5)
    int bassMiddleY = 0;        // StaffLineY(7)
    bool bassShown = true;
};

struct NoteGlyphPlan {
    NoteValue value = NoteValue::None;
    bool stemDown = false;
    NoteIcon icon = NoteIcon::None;     // the note picture, top-left at iconAt
    QPoint iconAt;
    bool dot = false;                   // augmentation dot: DrawRealNoteDots at dotAt
    QPoint dotAt;
    bool head = false;                  // open whole-note head: DrawRealNoteHead at headAt
    QPoint headAt;
    NoteIcon sign = NoteIcon::None;     // ImgSharp or ImgFlat at signAt
    QPoint signAt;
    int X = 0;                          // X after drawing (a whole note moves it 6 left)
    int offset = 0;                     // the glyph offset left after drawing (NoteGlyphOffset)
};

// Where everything of one note goes. A flat stands 3 pixels further left
// than a sharp and is lifted to put its bowl beside the head (13 pixels with
// the stem up, 14 with it down; a sharp 12 and 8). Worked example, 16 steps a measure, a
// quarter (4 steps) named "C#" with the stem up: spacing 22, + 3 for the sharp
// = 25, Img4UP at (X + 17, Y - 18); the sign at offset 25 - 5 = 20, so the
// sharp at (X + 8, Y - 12).
NoteGlyphPlan chooseNoteGlyph(const NoteGlyphInput& in);

} // namespace melvora
