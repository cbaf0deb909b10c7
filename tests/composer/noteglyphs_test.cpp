// Which note picture a notation-style note gets and where its parts go.
#include "composer/noteglyphs.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

// "whole", "dotted half", ... ("none" for None): a failed case reads as music.
QString noteValueName(NoteValue v)
{
    switch (v) {
    case NoteValue::Whole: return QStringLiteral("whole");
    case NoteValue::DottedHalf: return QStringLiteral("dotted half");
    case NoteValue::Half: return QStringLiteral("half");
    case NoteValue::DottedQuarter: return QStringLiteral("dotted quarter");
    case NoteValue::Quarter: return QStringLiteral("quarter");
    case NoteValue::DottedEighth: return QStringLiteral("dotted eighth");
    case NoteValue::Eighth: return QStringLiteral("eighth");
    case NoteValue::DottedSixteenth: return QStringLiteral("dotted sixteenth");
    case NoteValue::Sixteenth: return QStringLiteral("sixteenth");
    case NoteValue::None: break;
    }
    return QStringLiteral("none");
}

TEST(NoteGlyphs, ValueOfEachLengthInASixteenStepMeasure)
{
    const struct {
        int measure, span;
        NoteValue value;
    } cases[] = {
        {16, 1, NoteValue::Sixteenth},      {16, 2, NoteValue::Eighth},        {16, 3, NoteValue::DottedEighth},
        {16, 4, NoteValue::Quarter},        {16, 5, NoteValue::DottedQuarter}, {16, 7, NoteValue::DottedQuarter},
        {16, 8, NoteValue::Half},           {16, 9, NoteValue::DottedHalf},    {16, 15, NoteValue::DottedHalf},
        {16, 16, NoteValue::Whole},         {16, 32, NoteValue::Whole},        {16, 500, NoteValue::Whole},
        {32, 1, NoteValue::None},           {32, 2, NoteValue::Sixteenth},     {12, 3, NoteValue::Quarter},
        {12, 5, NoteValue::DottedQuarter},  {16, 0, NoteValue::None},          {0, 4, NoteValue::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteValueName(noteValueFor(c.measure, c.span)), noteValueName(c.value))
            << c.span << " steps of " << c.measure;
}

TEST(NoteGlyphs, SpacingByMeasureRoundsHalfToEven)
{
    const struct {
        int measure, span, spacing;
    } cases[] = {
        {16, 4, 22},   // 22.4
        {16, 1, 6},    // 5.6
        {3, 1, 2},     // 2.1
        {4, 1, 2},     // 2.4
        {5, 1, 2},     // 2.5: to the even neighbour
        {5, 3, 8},     // 7.5
        {8, 2, 6},     // 6.4
        {32, 1, 6},    // beyond 16 steps: 5.6 pixels a step, as for 16
        {32, 8, 45},   // 44.8
        {0, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteGlyphSpacing(c.measure, c.span), c.spacing) << c.span << " steps of " << c.measure;
}

// The staves of these cases: treble middle line at y 100, bass top line at
// 300, bass middle line at 330; the note's column starts at x 100.
NoteGlyphInput note(int span, const char* name, int Y = 200)
{
    NoteGlyphInput in;
    in.X = 100;
    in.Y = Y;
    in.notesPerMeasure = 16;
    in.span = span;
    in.noteName = QString::fromLatin1(name);
    in.trebleMiddleY = 100;
    in.bassTopY = 300;
    in.bassMiddleY = 330;
    return in;
}

TEST(NoteGlyphs, PlacesOfPictureDotHeadAndSign)
{
    const QPoint none;
    struct Case {
        const char* what;
        NoteGlyphInput in;
        NoteIcon icon;
        QPoint iconAt;
        bool dot;
        QPoint dotAt;
        bool head;
        QPoint headAt;
        NoteIcon sign;
        QPoint signAt;
        int offsetAfter;
    };
    NoteGlyphInput noSigns = note(4, "C#");
    noSigns.showAccidentals = false;
    NoteGlyphInput bassHidden = note(4, "C", 280);
    bassHidden.bassShown = false;
    NoteGlyphInput longMeasure = note(1, "Eb");
    longMeasure.notesPerMeasure = 32;
    const Case cases[] = {
        // The worked example: a quarter "C#", stem up.
        {"quarter C#", note(4, "C#"), NoteIcon::Img4UP, {117, 182}, false, none, false, none, NoteIcon::ImgSharp,
         {108, 188}, 20},
        {"sixteenth", note(1, "C"), NoteIcon::Img16UP, {94, 182}, false, none, false, none, NoteIcon::None, none, -3},
        {"eighth", note(2, "D"), NoteIcon::Img8UP, {103, 182}, false, none, false, none, NoteIcon::None, none, 6},
        {"dotted eighth", note(3, "E"), NoteIcon::Img8UP, {109, 182}, true, {117, 200}, false, none, NoteIcon::None,
         none, 12},
        {"dotted quarter", note(5, "F"), NoteIcon::Img4UP, {118, 182}, true, {126, 200}, false, none, NoteIcon::None,
         none, 21},
        {"half", note(8, "G"), NoteIcon::Img2UP, {137, 181}, false, none, false, none, NoteIcon::None, none, 40},
        {"dotted half", note(9, "A"), NoteIcon::Img2UP, {140, 181}, true, {148, 200}, false, none, NoteIcon::None,
         none, 43},
        // A whole note: the open head at X + offset, then X moves 6 left.
        {"whole", note(16, "C"), NoteIcon::None, none, false, none, true, {190, 200}, NoteIcon::None, none, 85},
        {"whole of 32 steps", note(32, "C"), NoteIcon::None, none, false, none, true, {279, 200}, NoteIcon::None,
         none, 174},
        {"whole F#: sign 6 further left", note(16, "F#"), NoteIcon::None, none, false, none, true, {193, 200},
         NoteIcon::ImgSharp, {170, 188}, 88},
        // Stem down above the treble middle line; the same note on it points up.
        {"quarter above the middle line", note(4, "C", 99), NoteIcon::Img4DN, {114, 98}, false, none, false, none,
         NoteIcon::None, none, 17},
        {"quarter on the middle line", note(4, "C", 100), NoteIcon::Img4UP, {114, 82}, false, none, false, none,
         NoteIcon::None, none, 17},
        {"sixteenth Bb stem down", note(1, "Bb", 50), NoteIcon::Img16DN, {96, 49}, false, none, false, none,
         NoteIcon::ImgFlat, {84, 36}, -1},
        {"eighth Bb stem up", note(2, "Bb"), NoteIcon::Img8UP, {105, 182}, false, none, false, none, NoteIcon::ImgFlat,
         {93, 187}, 8},
        {"dotted quarter C# stem down", note(6, "C#", 20), NoteIcon::Img4DN, {127, 19}, true, {135, 20}, false, none,
         NoteIcon::ImgSharp, {118, 12}, 30},
        // The bass band: from 20 above the bass top line to its middle line.
        {"bass band top", note(4, "C", 280), NoteIcon::Img4DN, {114, 279}, false, none, false, none, NoteIcon::None,
         none, 17},
        {"bass band end", note(4, "C", 330), NoteIcon::Img4UP, {114, 312}, false, none, false, none, NoteIcon::None,
         none, 17},
        {"bass hidden", bassHidden, NoteIcon::Img4UP, {114, 262}, false, none, false, none, NoteIcon::None, none, 17},
        // No sign when accidentals are off, but the room for it stays.
        {"no signs", noSigns, NoteIcon::Img4UP, {117, 182}, false, none, false, none, NoteIcon::None, none, 20},
        // A 1-step note in a 32-step measure has no picture; its sign stays.
        {"32-step measure", longMeasure, NoteIcon::None, none, false, none, false, none, NoteIcon::ImgFlat, {88, 187},
         3},
    };
    for (const Case& c : cases) {
        const NoteGlyphPlan g = chooseNoteGlyph(c.in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(g.icon, c.icon);
        if (c.icon != NoteIcon::None) {
            EXPECT_EQ(g.iconAt, c.iconAt);
        }
        EXPECT_EQ(g.dot, c.dot);
        if (c.dot) {
            EXPECT_EQ(g.dotAt, c.dotAt);
        }
        EXPECT_EQ(g.head, c.head);
        if (c.head) {
            EXPECT_EQ(g.headAt, c.headAt);
            EXPECT_EQ(g.X, c.in.X - 6);
        } else {
            EXPECT_EQ(g.X, c.in.X);
        }
        EXPECT_EQ(g.sign, c.sign);
        if (c.sign != NoteIcon::None) {
            EXPECT_EQ(g.signAt, c.signAt);
        }
        EXPECT_EQ(g.offset, c.offsetAfter);
    }
}

TEST(NoteGlyphs, PicturesFollowTheirLayout)
{
    // Stem up: stem along column 18 from row 0, head filled around (14, 24).
    const QImage& up = noteIconImage(NoteIcon::Img4UP);
    ASSERT_EQ(up.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(up.pixel(18, 0)), 255);
    EXPECT_EQ(qAlpha(up.pixel(18, 15)), 255);
    EXPECT_EQ(qAlpha(up.pixel(14, 24)), 255);
    EXPECT_EQ(qAlpha(up.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(up.pixel(14, 31)), 0);
    // Stem down: head around (16, 6), stem along column 12 to row 31.
    const QImage& down = noteIconImage(NoteIcon::Img8DN);
    EXPECT_EQ(qAlpha(down.pixel(16, 6)), 255);
    EXPECT_EQ(qAlpha(down.pixel(12, 31)), 255);
    EXPECT_EQ(qAlpha(down.pixel(12, 0)), 0);
    // Half-note heads are open.
    EXPECT_LT(qAlpha(noteIconImage(NoteIcon::Img2UP).pixel(14, 24)), 255);
    // Signs inside their columns and rows.
    const QImage& sharp = noteIconImage(NoteIcon::ImgSharp);
    for (const QPoint p : {QPoint(13, 10), QPoint(17, 20)}) EXPECT_EQ(qAlpha(sharp.pixel(p)), 255);
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(qAlpha(sharp.pixel(10, y)), 0);
        EXPECT_EQ(qAlpha(sharp.pixel(21, y)), 0);
    }
    const QImage& flat = noteIconImage(NoteIcon::ImgFlat);
    EXPECT_EQ(qAlpha(flat.pixel(13, 8)), 255);
    EXPECT_EQ(qAlpha(flat.pixel(13, 4)), 0);
    EXPECT_TRUE(noteIconImage(NoteIcon::None).isNull());
}

} // namespace
} // namespace melvora
