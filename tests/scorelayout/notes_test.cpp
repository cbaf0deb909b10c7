// Notes and rests on the staff: placement, the painters by length and the
// composite painter, accidentals, ledger lines, whole notes, dots and rests,
// checked through the display list, the counters and the trace.
#include "platform/basic.h"
#include "scorelayout/scoreengine.h"
#include "song/songstate.h"
#include "test_support.h"

using namespace melvora;

namespace {

// Shared setup for the tests that follow. Each test puts step counters, flags and a column into
// the engine, calls one painter, then compares what the in-memory page recorded with expected
// strings and checks how the counters moved. NoteStepsLeft counts down the part of a note still to
// be drawn, MeasureStep counts up towards NotesPerMeasure, and ColumnX is the horizontal position
// the painters start from and may advance. The engine keeps this state between calls, so
// table-driven tests must set again whatever an earlier case may have changed.
class NotesTest : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        editor.resetToFirstPage();
        // NotesPerMeasure lives outside the fixture and some tests change it, so it has to be put
        // back to 16 before each test here. With 16 steps a half note is 8 steps, a quarter 4, an
        // eighth 2 and a sixteenth 1.
        NotesPerMeasure = 16;
        e.SongLength = 256;
        e.StaffRef2 = 40;
        e.StaffRef3 = 30;
        e.LayoutStaffCount = 1;
        e.MeasureWidth = 100;
        e.ColumnX = 300;
        e.BeatCount = 0;
        page().FillStyle = 0;
    }
    // Page 1 is reached by its number and not as the active page, so a test can still inspect it
    // after changing which page is active.
    NotationPage& page() { return editor.page(1)->sheet; }
    QStringList ops() { return page().describe(); }
    // The glyph names in drawing order.
    QStringList glyphs()
    {
        // A recorded glyph reads like "glyph Note2Dn 331,69", so the second space-separated field
        // is its name. Lines and ellipses are dropped, which means ledger lines and whole-note
        // heads don't show up in this list.
        QStringList out;
        for (const QString& o : ops())
            if (o.startsWith(QLatin1String("glyph "))) out << o.section(QLatin1Char(' '), 1, 1);
        return out;
    }
    // Empties the drawing and the trace only. Counters, flags, note name and column stay in the
    // engine.
    void clear() { page().Cls(); editor.trace.clear(); }

    // The engine is constructed from this port, and members are initialised in declaration order,
    // so the port must stay declared before the engine.
    MemoryScorePort editor{QSize(1600, 1200)};
    ScoreEngine e{editor};
};

} // namespace

TEST_F(NotesTest, CompositePainterSectionsAndCounters)
{
    // m is the steps per measure, left and step are the counters before the call, and dx is how
    // far ColumnX should have moved from 300.
    struct Case { int m, left, step; QStringList glyphs; int stepAfter, leftAfter, dx; };
    const QStringList s4 = {"Note16Dn", "Note16Dn", "Note16Dn", "Note16Dn"};
    // In the first row a half and four sixteenths take 8 + 4 = 12 steps, so step 4 becomes 16 and
    // 2 of the 14 steps are left over. Other measure sizes give fractional lengths: with 24 steps
    // a sixteenth is 1.5, and the expected counters round half to even, so 5 + 1.5 = 6.5 gives 6
    // while 6 + 1.5 = 7.5 gives 8. With 20 steps a sixteenth is 1.25, and 19 + 1.25 would cross
    // the bar line, so nothing is drawn.
    const Case cases[] = {
        {16, 14, 4, QStringList{"Note2Dn"} + s4, 16, 2, 7},
        {16, 12, 8, {"Note2Dn"}, 16, 4, 7},
        {16, 10, 12, s4, 16, 6, 7},
        {16, 6, 12, s4, 16, 2, 7},
        {16, 3, 0, {"Note8Dn"}, 3, 0, 27},          // dotted eighth; the flush moves 20, the end 7
        {16, 1, 0, {"Note16Dn"}, 1, 0, 27},
        {16, 3, 16, {}, 16, 3, 7},
        {64, 1, 0, {}, 0, 1, 7},
        {12, 3, 11, {"Note16Dn"}, 12, 2, 7},
        {24, 2, 5, {"Note16Dn"}, 6, 0, 27},
        {24, 2, 6, {"Note16Dn"}, 8, 0, 27},
        {12, 2, 0, {"Note8Dn"}, 2, 0, 7},
        {32, 7, 0, {"Note8Dn"}, 7, 0, 27},          // the dot counts the whole rest of the note
        {20, 2, 19, {}, 19, 2, 7},                  // nothing fits before the bar line: ends
    };
    for (const Case& c : cases) {
        clear();
        NotesPerMeasure = c.m;
        e.NoteStepsLeft = static_cast<int16_t>(c.left);
        e.MeasureStep = static_cast<int16_t>(c.step);
        e.ColumnX = 300;
        // The stem flag selects between the Dn and Up glyphs, and the expected names are all stem
        // down.
        e.StemFlag = 0;
        int32_t end = 0;
        e.DrawNoteSymbol(end, 0, 60);
        const QString label = QStringLiteral("M %1 left %2 at %3").arg(c.m).arg(c.left).arg(c.step);
        EXPECT_EQ(glyphs(), c.glyphs) << qPrintable(label);
        EXPECT_EQ(e.MeasureStep, c.stepAfter) << qPrintable(label);
        EXPECT_EQ(e.NoteStepsLeft, c.leftAfter) << qPrintable(label);
        EXPECT_EQ(e.ColumnX, 300 + c.dx) << qPrintable(label);
    }
}

TEST_F(NotesTest, CompositePainterHandsPlainLengthsOn)
{
    struct Case { int left, step; QString first; bool moves7; };
    // These rows rely on the 16 steps per measure from SetUp. A whole note is recorded as ellipses
    // and not as a glyph, which is why this table compares raw drawing operations.
    const Case cases[] = {
        {16, 0, "ellipse", false},      // whole note
        {16, 4, "glyph Note2Dn", false},// by length from step 4: a half first
        {20, 0, "ellipse", false},      // by length at an empty measure: whole note
        {12, 0, "glyph Note2Dn", false},
        {15, 0, "glyph Note2Dn", false},
        {6, 10, "glyph Note4Dn", false},
        {7, 9, "glyph Note4Dn", false},
    };
    for (const Case& c : cases) {
        clear();
        e.NoteStepsLeft = static_cast<int16_t>(c.left);
        e.MeasureStep = static_cast<int16_t>(c.step);
        e.ColumnX = 300;
        int32_t end = 0;
        e.DrawNoteSymbol(end, 0, 60);
        // Stops the test before first() is called on an empty list.
        ASSERT_FALSE(ops().isEmpty()) << c.left << "@" << c.step;
        EXPECT_TRUE(ops().first().startsWith(c.first)) << c.left << "@" << c.step << " " << qPrintable(ops().first());
        // The composite painter's own path ends by moving the column 7, as the dx values of the
        // previous test show. A column other than 307 therefore tells that another painter took
        // over the note.
        EXPECT_NE(e.ColumnX, 307) << c.left << "@" << c.step;
    }
}

TEST_F(NotesTest, PlacementTracesAndDispatches)
{
    NoteArray(0, 0) = 60;
    e.MeasureStep = 3;
    e.ColumnX = 345;
    e.NoteName = QStringLiteral("C#");
    // The length comes from the two times: 120 - 24 = 96 time units give the 8 steps traced as
    // LO:8, so one step is 12 units. NoteStepsLeft is not set by the test for this reason.
    int32_t end = 120;
    e.PlaceNote(end, 24, 70);
    const QStringList want = {"256 cx2:120 cx:24 cy:70", "TU:False TT:0 PN:0 NB:3 LO:8",
                              "cx3: 345 NB:3 LO:8 #:True b:False"};
    EXPECT_EQ(editor.trace, want);
    // A half note at step 3 with its sharp; the column moves an eighth of a bar.
    // Its head stands in the space above the staff: no ledger line.
    EXPECT_EQ(ops(), QStringList({"glyph Note2Dn 331,69", "glyph Sharp 322,59"}));
    // The half note consumes all 8 steps: 3 + 8 = 11, with nothing left.
    EXPECT_EQ(e.MeasureStep, 11);
    EXPECT_EQ(e.NoteStepsLeft, 0);
    EXPECT_EQ(e.ColumnX, 358);   // 345 + 12.5, half to even
}

TEST_F(NotesTest, PlacementEdgeCases)
{
    struct Case { int left, step, newLine; int16_t noteY; QString name; QString first; int stepAfter, leftAfter; };
    // In the first row a half from step 9 would end at 17, past the bar line. It is split into 4 +
    // 2 + 1 = 7 steps, which reaches 16 and leaves 1. From step 8 the same half ends exactly on 16
    // and stays whole. The Cb row must remain last, because the flag checks after the loop read
    // the state it leaves behind.
    const Case cases[] = {
        {8, 9, 0, 60, "C", "glyph Note4Dn", 16, 1},     // does not fit: by length
        {8, 8, 0, 60, "C", "glyph Note2Dn", 16, 0},     // half note
        {8, 0, -1, 60, "C", "glyph Note2Dn", 8, 0},     // a half drawn where a new line begins
        {7, 0, 0, 60, "C", "glyph Note4Dn", 7, 0},      // dotted quarter and the step that remains
        {5, 0, 0, 60, "C", "glyph Note4Dn", 5, 0},
        {8, 0, 0, 91, "C", "glyph Note2Dn", 8, 0},      // StaffRef2 + 51: stem down
        {8, 0, 0, 92, "C", "glyph Note2Up", 8, 0},      // StaffRef2 + 52: stem up
        {4, 0, 0, 60, "Cb", "glyph Note4Dn", 4, 0},
    };
    for (const Case& c : cases) {
        clear();
        e.NoteStepsLeft = static_cast<int16_t>(c.left);
        e.MeasureStep = static_cast<int16_t>(c.step);
        e.NewLineFlag = static_cast<int16_t>(c.newLine);
        e.NoteName = c.name;
        e.ColumnX = 300;
        // With both times at zero the expected results follow from the NoteStepsLeft set above,
        // not from a length worked out from the times.
        int32_t end = 0;
        e.PlaceNote(end, 0, c.noteY);
        const QString label = QStringLiteral("%1@%2 y%3").arg(c.left).arg(c.step).arg(c.noteY);
        ASSERT_FALSE(ops().isEmpty()) << qPrintable(label);
        EXPECT_TRUE(ops().first().startsWith(c.first)) << qPrintable(label) << " " << qPrintable(ops().first());
        EXPECT_EQ(e.MeasureStep, c.stepAfter) << qPrintable(label);
        EXPECT_EQ(e.NoteStepsLeft, c.leftAfter) << qPrintable(label);
    }
    EXPECT_EQ(e.FlatFlag, vbTrue);
    EXPECT_EQ(e.SharpFlag, 0);
}

TEST_F(NotesTest, MeasureWrapMovesTheEndTimeBack)
{
    for (bool traced : {false, true}) {
        clear();
        // The measure is already full, so the 4-step note has to start a new one, and MeasureStep
        // ends at 4 instead of 20.
        e.MeasureStep = 16;
        e.NoteStepsLeft = 4;
        e.NoteName = QStringLiteral("C");
        int32_t end = 100;
        if (traced) e.PlaceNoteTraced(end, 50, 60);
        else e.PlaceNote(end, 50, 60);
        // The end time is passed by reference and changed by the wrap. The traced variant takes
        // off one measure, 16 steps of 12 units: 100 - 192 = -92. The plain variant is expected to
        // leave 0.
        EXPECT_EQ(end, traced ? -92 : 0);
        EXPECT_EQ(e.MeasureStep, 4);
    }
}

TEST_F(NotesTest, ChosenStaffFollowsCountAndOption)
{
    // One staff takes 32 + 30 = 62 units, the 30 being StaffRef3 from SetUp, so the offsets
    // expected here are multiples of 62: two staves down for the note, then one for option 2.
    e.LayoutStaffCount = 3;
    editor.config.staffPosition = 5;
    e.NoteName = QStringLiteral("C");
    int32_t end = 48;
    e.PlaceNote(end, 0, 60);
    EXPECT_EQ(e.NoteStaffOffset, 124);       // S2: 2 × (32 + 30)
    editor.config.staffPosition = 2;
    e.ReadChosenStaffOffset();
    EXPECT_EQ(e.ChosenStaffOffset, 62);
}

TEST_F(NotesTest, HalfQuarterAndByLengthPainters)
{
    // bar is the measure width. It matters because a half note advances the column by an eighth of
    // the bar.
    struct Case { const char* painter; int m, left, step; float bar; int columnX; QStringList glyphs; int stepAfter, leftAfter, columnAfter; };
    // A dotted half fits from step 4, as 4 + 12 = 16, but from step 5 it would end at 17, so a
    // plain half is drawn and 4 steps remain. The two rows with bar 60 pin the rounding of 60 / 8
    // = 7.5: 107.5 and 108.5 both become 108. In the last row the measure has 12 steps, so the
    // pieces are 6, 3 and 1.5 long: step 1 goes to 7, 10 and then 11.5, rounded to 12.
    const Case cases[] = {
        {"half", 16, 12, 4, 100, 300, {"Note2Dn"}, 16, 0, 312},      // dotted half
        {"half", 16, 12, 5, 100, 300, {"Note2Dn"}, 13, 4, 312},
        {"half", 16, 8, 0, 60, 100, {"Note2Dn"}, 8, 0, 108},
        {"half", 16, 8, 0, 60, 101, {"Note2Dn"}, 8, 0, 108},
        {"quarter", 16, 6, 0, 100, 300, {"Note4Dn"}, 6, 0, 300},     // dotted quarter
        {"quarter", 16, 5, 0, 100, 300, {"Note4Dn"}, 4, 1, 300},
        {"quarter", 16, 4, 13, 100, 300, {"Note8Dn"}, 15, 2, 300},
        {"length", 16, 15, 1, 100, 300, {"Note2Dn", "Note4Dn", "Note8Dn", "Note16Dn"}, 16, 0, 322},
        {"length", 16, 8, 9, 100, 300, {"Note4Dn", "Note8Dn", "Note16Dn"}, 16, 1, 322},
        {"length", 16, 3, 14, 100, 300, {"Note8Dn"}, 16, 1, 310},
        {"length", 16, 4, 16, 100, 300, {}, 16, 4, 300},
        {"length", 12, 11, 1, 100, 300, {"Note2Dn", "Note4Dn", "Note8Dn"}, 12, 0, 310},
    };
    for (const Case& c : cases) {
        clear();
        NotesPerMeasure = c.m;
        e.NoteStepsLeft = static_cast<int16_t>(c.left);
        e.MeasureStep = static_cast<int16_t>(c.step);
        e.MeasureWidth = c.bar;
        e.ColumnX = static_cast<int16_t>(c.columnX);
        const QString p = QLatin1String(c.painter);
        if (p == QLatin1String("half")) e.DrawHalfNote(60);
        else if (p == QLatin1String("quarter")) e.DrawQuarterNote(60);
        else e.DrawNoteByLength(60);
        const QString label = QStringLiteral("%1 %2@%3").arg(p).arg(c.left).arg(c.step);
        EXPECT_EQ(glyphs(), c.glyphs) << qPrintable(label);
        EXPECT_EQ(e.MeasureStep, c.stepAfter) << qPrintable(label);
        EXPECT_EQ(e.NoteStepsLeft, c.leftAfter) << qPrintable(label);
        EXPECT_EQ(e.ColumnX, c.columnAfter) << qPrintable(label);
    }
}

TEST_F(NotesTest, ByLengthPiecesCarryTheirAccidentals)
{
    e.NoteName = QStringLiteral("F#");
    e.SharpFlag = vbTrue;
    // 15 steps from step 1 fill the measure exactly and split into 8 + 4 + 2 + 1, so one call
    // shows the accidental beside each piece length.
    e.NoteStepsLeft = 15;
    e.MeasureStep = 1;
    e.StemFlag = vbTrue;
    e.DrawNoteByLength(90);
    // The half piece's sharp stands 2 higher; a stem-up eighth does not move the column.
    const QStringList want = {"glyph Note2Up 286,71", "glyph Sharp 277,77", "glyph Note4Up 286,71", "glyph Sharp 277,79",
                              "glyph Note8Up 286,71", "glyph Sharp 277,79", "glyph Note16Up 286,71", "glyph Sharp 277,79"};
    EXPECT_EQ(ops(), want);
    // The pieces all stand at the same x, so the column moves only after the last one: 300 + 100 /
    // 8 = 312.5, rounded to the even 312.
    EXPECT_EQ(e.ColumnX, 312);
}

TEST_F(NotesTest, AccidentalsFollowTheKeySignature)
{
    // sharp and flat are passed as flags, with -1 meaning set. The signs stand left of the column
    // at 300, a sharp or natural by 23 and a flat by 25, and the column isn't reset between cases
    // because drawing a sign leaves it in place.
    struct Case { ScoreKey key; const char* name; int sharp, flat; QStringList want; };
    const Case cases[] = {
        {ScoreKey::G, "F#", -1, 0, {}},
        {ScoreKey::C, "F#", -1, 0, {"glyph Sharp 277,99"}},
        {ScoreKey::C, "F#", -1, -1, {"glyph Sharp 277,99"}},
        {ScoreKey::C, "Bb", 0, -1, {"glyph Flat 275,98"}},
        {ScoreKey::F, "Bb", 0, -1, {}},
        {ScoreKey::C, "F", 0, 0, {}},
        {ScoreKey::G, "F", 0, 0, {"glyph Natural 277,99"}},     // the key sharpens F
        {ScoreKey::F, "B", 0, 0, {"glyph Natural 277,99"}},     // the key flattens B
        {ScoreKey::GFlat, "C", 0, 0, {"glyph Natural 277,99"}}, // C flat in the key
        {ScoreKey::D, "G", 0, 0, {}},
        {ScoreKey::C, "B#", -1, 0, {"glyph Sharp 277,99"}},
        {ScoreKey::C, "F#", 1, 0, {}},                          // only -1 counts
    };
    for (const Case& c : cases) {
        clear();
        // Cleared first so that no entry from the previous case's key can influence the next one.
        e.KeySig.fill(0);
        editor.config.key = c.key;
        e.ReadKeySignature();
        e.NoteName = QLatin1String(c.name);
        e.DrawAccidental(100, 10, static_cast<int16_t>(c.sharp), static_cast<int16_t>(c.flat));
        EXPECT_EQ(ops(), c.want) << qPrintable(scoreKeyCaption(c.key)) << " " << c.name;
    }
}

TEST_F(NotesTest, LedgerLines)
{
    // The staff's lines lie at 40 .. 72 below StaffRef2, the head at r + 5:
    // every ledger line from the staff to the head, the head's own included.
    struct Case { int r; int dx; QList<int> c; };
    // Lines are 8 apart and the head's centre is at r + 5. At r 82 the centre is 87, so only the
    // line at 80 is drawn; at r 83 it reaches 88 and a second line appears. Above the staff, r 23
    // gives 28 and needs only 32, while r 19 gives 24 and adds the line at 24. The rows 31 and 72
    // lie just outside the staff without reaching a ledger position.
    const Case cases[] = {
        {27, 5, {32}}, {23, 5, {32}}, {19, 5, {32, 24}}, {11, 5, {32, 24, 16}},
        {-21, 5, {32, 24, 16, 8, 0, -8, -16}}, {31, 0, {}}, {72, 0, {}},
        {75, 6, {80}}, {79, 6, {80}}, {82, 6, {80}}, {83, 6, {80, 88}}, {91, 6, {80, 88, 96}},
        {99, 6, {80, 88, 96, 104}}, {110, 6, {80, 88, 96, 104, 112}},
        {135, 6, {80, 88, 96, 104, 112, 120, 128, 136}},
    };
    for (const Case& c : cases) {
        clear();
        // The 40 is StaffRef2 and the 62 a staff offset that must be added to the drawn y. For r
        // 83 the lines are expected at 62 + 40 + 80 = 182 and at 190, each 15 long.
        e.DrawLedgerLines(300, static_cast<int16_t>(40 + c.r), 62);
        QStringList want;
        for (int cy : c.c) want << QStringLiteral("line %1,%2 %3,%2 w1").arg(300 - c.dx).arg(62 + 40 + cy).arg(300 - c.dx + 15);
        EXPECT_EQ(ops(), want) << "r " << c.r;
    }
}

TEST_F(NotesTest, WholeNoteAndDot)
{
    e.MeasureWidth = 60;
    // 24 steps are more than a full measure, so the whole note takes 16 and leaves 8 for later.
    e.NoteStepsLeft = 24;
    e.MeasureStep = 0;
    e.NoteStaffOffset = 0;
    e.DrawWholeNote(90);
    const QStringList want = {"ellipse 335,95 r5x3.15 w1", "ellipse 335,95 r4x3.2 w1",
                              "ellipse 336,95 r4x3.2 w1", "ellipse 334,95 r4x3.2 w1"};
    EXPECT_EQ(ops(), want);
    EXPECT_EQ(e.NoteStepsLeft, 8);
    EXPECT_EQ(e.MeasureStep, 16);

    // Sign and ledger line keep to the head in the middle of the measure.
    clear();
    e.NoteName = QStringLiteral("C#");
    e.SharpFlag = vbTrue;
    e.DrawWholeNote(115);   // r 75: one ledger line below the staff
    // mid(4) skips the four ellipses of the head. The sign and line use their usual distances of
    // 23 and 6, but measured from 333 instead of 300: 333 - 23 = 310 and 333 - 6 = 327. ColumnX
    // itself must still be 300 afterwards.
    EXPECT_EQ(ops().mid(4), QStringList({"glyph Sharp 310,104", "line 327,120 342,120 w1"}));
    EXPECT_EQ(e.ColumnX, 300);

    clear();
    // The fill starts from other values so that the final checks show the dot painter setting
    // style and colour itself.
    page().FillStyle = 1;
    page().FillColor = 0xFFFFFF;
    e.DrawAugmentationDot(300, 60);
    EXPECT_EQ(ops(), QStringList({"ellipse 311,63 r1x1 w1", "ellipse 311,62 r1x1 w1"}));
    EXPECT_EQ(page().FillStyle, 0);
    EXPECT_EQ(page().FillColor, 0u);
}

TEST_F(NotesTest, RestsByShareOfTheMeasure)
{
    e.MeasureWidth = 200;
    e.StaffRef2 = 100;
    struct Case { int count; QStringList want; int columnAfter; };
    // Gaps below 8 are built from quarter, eighth and sixteenth rests, largest first, for example
    // 7 = 4 + 2 + 1. From 9 to 15 the half rest comes last, after the shorter ones: 11 = 2 + 1 +
    // 8. The bar drawn at y 154 is the half rest and the one at 151 the whole rest. A count of 17
    // exceeds the measure, so no rest is drawn although the column still advances by 10.
    const Case cases[] = {
        {1, {"glyph Pause16 300,138"}, 310},
        {2, {"glyph Pause8 300,139"}, 310},
        {3, {"glyph Pause8 300,139", "glyph Pause16 310,138"}, 310},
        {5, {"glyph Pause4 300,139", "glyph Pause16 310,138"}, 310},
        {7, {"glyph Pause4 300,139", "glyph Pause8 310,139", "glyph Pause16 320,138"}, 310},
        {8, {"line 380,154 390,154 w4"}, 360},
        {9, {"glyph Pause16 310,138", "line 390,154 400,154 w4"}, 360},
        {10, {"glyph Pause8 310,139", "line 390,154 400,154 w4"}, 360},
        {11, {"glyph Pause8 310,139", "glyph Pause16 320,138", "line 400,154 410,154 w4"}, 360},
        {12, {"glyph Pause4 340,139", "line 420,154 430,154 w4"}, 360},
        {15, {"glyph Pause8 310,139", "glyph Pause16 320,138", "glyph Pause4 360,139", "line 440,154 450,154 w4"}, 360},
        {16, {"line 410,151 420,151 w4"}, 310},
        {17, {}, 310},
    };
    for (const Case& c : cases) {
        clear();
        e.ColumnX = 300;
        // Set to a nonzero value so that the check below shows the call clearing it, even when no
        // rest is drawn.
        e.HeldNoteCount = 2;
        e.DrawRests(static_cast<int16_t>(c.count), 300, 0);
        EXPECT_EQ(ops(), c.want) << "count " << c.count;
        EXPECT_EQ(e.ColumnX, c.columnAfter) << "count " << c.count;
        EXPECT_EQ(e.HeldNoteCount, 0);
    }
    clear();
    // A column this close to the left edge is not used as it stands: the rest is expected at x 50.
    e.ColumnX = 20;
    e.DrawRests(1, 20, 0);
    EXPECT_EQ(ops(), QStringList{"glyph Pause16 50,138"});

    clear();
    e.ActiveChannel = 9;
    e.DrawRests(4, 300, 60);
    EXPECT_EQ(ops(), QStringList{"glyph Pause4 300,189"});   // base 100 + 60 - 10, at its own column
}

TEST_F(NotesTest, RestsAddUpToTheGap)
{
    // With 16 steps per measure every gap of 1..16 steps is rested in full.
    e.MeasureWidth = 200;
    e.StaffRef2 = 100;
    // Covers the counts missing from the table above, such as 13 and 14, by checking only that the
    // rests add up and not where they stand.
    for (int count = 1; count <= 16; ++count) {
        clear();
        e.ColumnX = 300;
        e.DrawRests(static_cast<int16_t>(count), 300, 0);
        int steps = 0;
        for (const QString& o : ops()) {
            if (o.startsWith(QLatin1String("glyph Pause16"))) steps += 1;
            else if (o.startsWith(QLatin1String("glyph Pause8"))) steps += 2;
            else if (o.startsWith(QLatin1String("glyph Pause4"))) steps += 4;
            else if (o.startsWith(QLatin1String("line"))) steps += o.contains(QLatin1String(",151 ")) ? 16 : 8;
        }
        EXPECT_EQ(steps, count) << qPrintable(ops().join(QLatin1String("; ")));
    }
}

TEST_F(NotesTest, NoActivePagePaintsNothingCountersStillMove)
{
    // With page 0 active there is nothing to draw on. The counters must still move as in the first
    // composite case, 4 + 12 = 16 and 14 - 12 = 2, so that layout goes on in step without a
    // visible page.
    editor.setActive(0);
    e.NoteStepsLeft = 14;
    e.MeasureStep = 4;
    int32_t end = 0;
    e.DrawNoteSymbol(end, 0, 60);
    EXPECT_EQ(e.MeasureStep, 16);
    EXPECT_EQ(e.NoteStepsLeft, 2);
    editor.setActive(1);
    EXPECT_TRUE(ops().isEmpty());
}
