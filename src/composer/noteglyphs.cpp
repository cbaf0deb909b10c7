/*
 * Turns a note's length, position and name into a drawing plan, and supplies the pictures that
 * plan names. chooseNoteGlyph does no painting: it combines the spacing, the note value and the
 * value's shape into coordinates, which DrawRealNote then paints, fetching each picture through
 * noteIconImage. Only the picture cache outlives a call.
 */
#include "composer/noteglyphs.h"

#include "platform/basic.h"
#include "framework/skinstore.h"

#include <array>

namespace melvora {

const QImage& noteIconImage(NoteIcon icon)
{
    static const QImage none;
    // Indexed by an icon's distance from Img2UP, so the order here must match the enum's.
    static const char* const names[] = {"Img2UP", "Img2DN", "Img4UP", "Img4DN", "Img8UP", "Img8DN",
                                        "Img16UP", "Img16DN", "ImgSharp", "ImgFlat"};
    static std::array<QImage, std::size(names)> cache;
    const int i = static_cast<int>(icon) - static_cast<int>(NoteIcon::Img2UP);
    if (icon == NoteIcon::None || i < 0 || i >= static_cast<int>(cache.size())) return none;
    QImage& image = cache[static_cast<size_t>(i)];
    // A picture is converted once and then kept; one that comes back null is looked up again on
    // the next call.
    if (image.isNull())
        image = frmskins().picture(QLatin1String(names[i])).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// Classifies by how many such notes fill a measure: in 16 steps, span 4 gives 4, a quarter, and
// span 6 gives 2.67, a dotted quarter. Anything shorter than a sixteenth of the measure yields
// None.
NoteValue noteValueFor(int notesPerMeasure, int span)
{
    if (span < 1) return NoteValue::None;
    const double r = static_cast<double>(notesPerMeasure) / span;
    if (r >= 0.0001 && r <= 1) return NoteValue::Whole;
    if (r >= 1.0001 && r <= 1.9999) return NoteValue::DottedHalf;
    if (r == 2) return NoteValue::Half;
    if (r >= 2.0001 && r <= 3.9999) return NoteValue::DottedQuarter;
    if (r == 4) return NoteValue::Quarter;
    if (r >= 4.0001 && r <= 7.9999) return NoteValue::DottedEighth;
    if (r == 8) return NoteValue::Eighth;
    if (r >= 8.0001 && r <= 15.9999) return NoteValue::DottedSixteenth;
    if (r == 16) return NoteValue::Sixteenth;
    return NoteValue::None;
}

// Pixel offset that grows with the note's length: 4 steps in a 4-step measure give 4 * 0.6 * 4 =
// 9.6, rounded to 10.
int noteGlyphSpacing(int notesPerMeasure, int span)
{
    const int M = notesPerMeasure;
    double f = 0;
    if (M < 1) return 0;
    if (M <= 3) f = 0.7;
    else if (M == 4) f = 0.6;
    else if (M <= 6) f = 0.5;
    else if (M <= 8) f = 0.4;
    else if (M <= 16) f = 0.35;
    else f = 0.35 * 16 / M;   // 5.6 pixels a step, as in a 16-step measure
    return static_cast<int>(roundHalfEven(M * f * span));
}

namespace {

// Field order matters: shapeOf fills it by position, stem-down picture first.
struct ValueShape {
    NoteIcon down, up;
    int liftUp;        // the stem-down lift is always 1
    int shift;         // offset change
    bool dotted;
};

ValueShape shapeOf(NoteValue v)
{
    switch (v) {
    case NoteValue::DottedHalf: return {NoteIcon::Img2DN, NoteIcon::Img2UP, 19, -2, true};
    case NoteValue::Half: return {NoteIcon::Img2DN, NoteIcon::Img2UP, 19, 0, false};
    case NoteValue::DottedQuarter: return {NoteIcon::Img4DN, NoteIcon::Img4UP, 18, -2, true};
    case NoteValue::Quarter: return {NoteIcon::Img4DN, NoteIcon::Img4UP, 18, 0, false};
    case NoteValue::DottedEighth: return {NoteIcon::Img8DN, NoteIcon::Img8UP, 18, 0, true};
    case NoteValue::Eighth: return {NoteIcon::Img8DN, NoteIcon::Img8UP, 18, 0, false};
    case NoteValue::DottedSixteenth: return {NoteIcon::Img16DN, NoteIcon::Img16UP, 18, -4, true};
    case NoteValue::Sixteenth: return {NoteIcon::Img16DN, NoteIcon::Img16UP, 18, -4, false};
    case NoteValue::Whole:
    case NoteValue::None: break;
    }
    return {NoteIcon::None, NoteIcon::None, 0, 0, false};
}

} // namespace

NoteGlyphPlan chooseNoteGlyph(const NoteGlyphInput& in)
{
    NoteGlyphPlan g;
    // Only the last character counts, so a name with anything after its sign is treated as
    // natural.
    const QChar last = in.noteName.isEmpty() ? QChar() : in.noteName.back();
    const bool sharp = last == QLatin1Char('#');
    const bool flat = last == QLatin1Char('b');

    int offset = noteGlyphSpacing(in.notesPerMeasure, in.span);
    if (sharp) offset += 3;
    else if (flat) offset += 2;

    // Y grows downward: notes above a staff's middle line get stems down, while one exactly on it
    // gets a stem up.
    g.stemDown = in.Y < in.trebleMiddleY || (in.bassShown && in.bassTopY - 20 <= in.Y && in.Y < in.bassMiddleY);
    g.value = noteValueFor(in.notesPerMeasure, in.span);
    g.X = in.X;

    if (g.value == NoteValue::Whole) {
        g.head = true;
        g.headAt = QPoint(in.X + offset, in.Y);
        // Moves only the accidental, which is placed from g.X; the head is already set.
        g.X = in.X - 6;
    } else if (g.value != NoteValue::None) {
        const ValueShape s = shapeOf(g.value);
        offset += s.shift;
        g.icon = g.stemDown ? s.down : s.up;
        g.iconAt = QPoint(in.X - 8 + offset, in.Y - (g.stemDown ? 1 : s.liftUp));
        if (s.dotted) {
            g.dot = true;
            g.dotAt = QPoint(in.X + offset, in.Y);
        }
    }

    // Must follow the head, picture and dot, which use the larger offset. For F# with span 6 of
    // 16: 34 + 3 - 2 = 35 places the dot, then 30 places the sign and is returned.
    offset -= 5;
    if (in.showAccidentals && (sharp || flat)) {
        g.sign = sharp ? NoteIcon::ImgSharp : NoteIcon::ImgFlat;
        // The flat's bowl (rows 13..24 of its picture) sits beside the head,
        // 3 pixels clear of it: lifted 13 with the stem up, 14 with it down.
        const int lift = sharp ? (g.stemDown ? 8 : 12) : (g.stemDown ? 14 : 13);
        g.signAt = QPoint(g.X - (sharp ? 12 : 15) + offset, in.Y - lift);
    }
    g.offset = offset;
    return g;
}

} // namespace melvora
