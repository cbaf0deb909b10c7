// The notation symbols: our own drawings, made with QPainterPath into cached
// images at first use. Every layout position refers to a glyph's top-left
// corner, so the points inside each image where a head, stem or sign sits are
// fixed (see the anchors below) and the tests check them.
//
// Note glyphs, 32 × 32: stem down (…Dn) has its head centred at (16, 6) and its
// stem in column 12 from the head down to the bottom edge; stem up (…Up) has its
// head centred at (14, 24) and its stem in column 18 from the head up to the
// top edge. Half-note heads are hollow, the others filled; an eighth carries
// one flag and a sixteenth two at the far end of the stem.
// Accidentals, 32 × 32: the sharp fills columns 12..18, rows 6..25 (its middle
// between rows 15 and 16); the flat's stem runs down column 13, rows 6..24, its
// bowl fills rows 13..24, columns 13..19; the natural fills columns 13..18,
// rows 6..25, its middle between rows 15 and 16.
// Rests, 32 × 32: painted with their top-left corner at a staff's top line
// less one row (sixteenth: less two), so the quarter and eighth rest see the
// staff lines at rows 1, 9, 17, 25 and the sixteenth at rows 2, 10, 18, 26.
// Clefs: the treble clef is 18 × 42, painted 5 rows above the staff's top line,
// its curl around the G line (row 29); the bass clef is 19 × 21, painted at the
// top line, its head and dots on the F line (row 8).
// Flags, 32 × 32: the flags of the eighth and sixteenth note glyphs alone, at
// the same place in the image, for a stem drawn longer than the glyph's: the
// flag glyph stands as far beyond the note glyph as the stem is longer.
// Time signature digits, 16 × 17: a bold figure filling rows 0..16 (two staff
// spaces, line to line), its ink centred on column 8.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace melvora {

enum class GlyphId {
    Note2Up, Note2Dn, Note4Up, Note4Dn, Note8Up, Note8Dn, Note16Up, Note16Dn,
    Pause4, Pause8, Pause16,
    Sharp, Flat, Natural,
    TrebleClef, BassClef,
    TimeDigit0, TimeDigit1, TimeDigit2, TimeDigit3, TimeDigit4,
    TimeDigit5, TimeDigit6, TimeDigit7, TimeDigit8, TimeDigit9,
    Flag8Up, Flag8Dn, Flag16Up, Flag16Dn,
};
constexpr int GlyphCount = 30;

// The time signature's digit d (0..9).
constexpr GlyphId timeDigit(int d) { return static_cast<GlyphId>(static_cast<int>(GlyphId::TimeDigit0) + (d % 10 + 10) % 10); }

// Natural size of a glyph's image.
QSize glyphSize(GlyphId g);
// The cached image (ARGB, transparent around the sign). Built on first use on
// the calling (user-interface) thread.
const QImage& glyphImage(GlyphId g);
// The glyph's picture made at Dpi dots per inch (its natural size is at 96),
// cached per resolution; Dpi is kept within 24..2400.
const QImage& glyphImageAt(GlyphId g, int dpi);
// The box of a glyph's ink (pixels at least half opaque) inside its image.
QRect glyphInk(GlyphId g);
// Draws the glyph as vector shapes with its top-left corner at `at`, in the
// painter's current coordinates (used for the cached images and for printing).
void drawGlyph(QPainter& p, GlyphId g, QPointF at = QPointF(0, 0));

// A tie from (x1, y) to (x2, y): a crescent, thin at its ends and about two
// pixels thick in the middle, bowing up to 5 pixels below (or above) y.
void drawTie(QPainter& p, double x1, double x2, double y, bool below);

// Anchor points inside the note glyphs.
constexpr QPoint NoteHeadDn{16, 6};
constexpr QPoint NoteHeadUp{14, 24};
constexpr int StemColumnDn = 12;
constexpr int StemColumnUp = 18;

} // namespace melvora
