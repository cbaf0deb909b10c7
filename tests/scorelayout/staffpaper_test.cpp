// Blank staff paper and score pages, checked mark by mark through the display
// list, and the layout state the engine leaves for the notes.
#include "pagetext.h"
#include "platform/basic.h"
#include "scorelayout/scoreengine.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

using namespace melvora;

namespace {

// Tests change editor.config, run the engine on the in-memory port and read the marks back through
// ops(). The set-up fixes 16 steps per measure, a 4/4 meter and the title font, on which the
// expected positions and texts below rest.
class StaffPaperTest : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        frmsetupValues().setTxtMeter(QStringLiteral("4"));
        frmsetupValues().setNoteX(QStringLiteral("4"));
        NotesPerMeasure = 16;
        editor.config.titleFont = NotationFont{true, 14, QStringLiteral("DejaVu Serif")};
        editor.resetToFirstPage();
    }
    // The page must exist, since the pointer is not checked; a build can leave page 1 null, as the
    // added-page test shows.
    QStringList ops(int page = 1) { return describe(editor.page(page)->sheet); }
    // Keeps the drawing order, so callers can take the first system's marks from the front of the
    // list.
    QStringList opsStarting(const QString& prefix, int page = 1)
    {
        QStringList out;
        for (const QString& o : ops(page))
            if (o.startsWith(prefix)) out << o;
        return out;
    }

    // Declared before the engine, which is constructed from it; members are initialised in the
    // order of declaration.
    MemoryScorePort editor{QSize(400, 300)};
    ScoreEngine engine{editor};
};

QStringList staffLines(int top, int right)
{
    QStringList out;
    for (int l = 0; l <= 32; l += 8) out << QStringLiteral("line 3,%1 %2,%1 w1").arg(top + l).arg(right);
    return out;
}

// A 4/4 time signature whose ink begins at x, its numbers meeting at `mid`
// (a staff's middle line, a percussion staff's line): two digits of two
// staff spaces each.
QStringList timeSig(int x, int mid)
{
    // A glyph mark records where the picture is placed, not where its ink starts, so the blank
    // columns left of the ink are taken off.
    const int gx = x - glyphInk(GlyphId::TimeDigit4).left();
    // The upper digit starts 16 px above mid and the lower one at mid. For a staff with its top at
    // 80, mid is 96 and the digits stand at 80 and 96.
    return {QStringLiteral("glyph TimeDigit4 %1,%2").arg(gx).arg(mid - 16), QStringLiteral("glyph TimeDigit4 %1,%2").arg(gx).arg(mid)};
}

// Where notes may begin after the key signature and a 4/4 time signature at x.
void expectNotesAfterTimeSignature(int lineIndent, int tsX, const QString& what)
{
    // The ink's first column is tsX itself, hence the minus one for its last column. The indent
    // may then fall 4 to 8 px further right, a range rather than an exact value.
    const int inkRight = tsX + glyphInk(GlyphId::TimeDigit4).width() - 1;
    EXPECT_GE(lineIndent, inkRight + 4) << qPrintable(what);
    EXPECT_LE(lineIndent, inkRight + 8) << qPrintable(what);
}

} // namespace

// Compares the complete list, so the painting order counts as well as the positions: for each
// staff the time signature, clef, lines and accidentals, then the line joining the staves.
TEST_F(StaffPaperTest, BlankPageInDMajorOpByOp)
{
    editor.config.bassCount = 1;
    editor.config.key = ScoreKey::D;
    engine.RedrawScorePage();

    // Treble staff at 80, bass staff one gap of 30 below its bottom line (142);
    // a second system would start at 204, which does not fit a 300 px page.
    // F# and C# a quarter staff space after the clef and apart, the time
    // signature most of a staff space after them.
    QStringList want;
    want << timeSig(54, 96) << QStringLiteral("glyph TrebleClef 10,75") << staffLines(80, 394)
         << QStringLiteral("glyph Sharp 29,76") << QStringLiteral("glyph Sharp 19,64");
    // The bass staff lies 62 px below the treble staff, and its accidentals sit one staff space
    // lower still: the treble sharp at 76 becomes 76 + 62 + 8 = 146.
    want << timeSig(54, 158) << QStringLiteral("glyph BassClef 10,142") << staffLines(142, 394)
         << QStringLiteral("glyph Sharp 29,146") << QStringLiteral("glyph Sharp 19,134");
    // The joining line runs from the treble staff's top to the bass staff's bottom line, 142 + 32
    // = 174.
    want << QStringLiteral("line 3,80 3,174 w1");
    EXPECT_EQ(ops(), want);

    expectNotesAfterTimeSignature(engine.State.lineIndentX, 54, QStringLiteral("D"));
    EXPECT_TRUE(editor.trace.isEmpty());
    const NotationPage& page = editor.page(1)->sheet;
    EXPECT_EQ(page.CurrentX, 32);
    // The text position is left 4 px below the system's bottom line at 174.
    EXPECT_EQ(page.CurrentY, 178);
    EXPECT_EQ(page.Font.size, 10);
    EXPECT_FALSE(page.Font.bold);
}

TEST_F(StaffPaperTest, AddedPageShowsTitleItsOwnNumberAndFlatKeysOnBothStaves)
{
    editor.config.bassCount = 1;
    editor.config.key = ScoreKey::BFlat;
    editor.config.title = QStringLiteral("evening song");
    // A staff ends 6 px before the page's right edge, so the wider page moves the line ends from
    // 394 to 494.
    editor.setPageSize(QSize(500, 300));
    ASSERT_NE(editor.addPage(), nullptr);
    engine.BuildScore();

    QStringList want;
    // The title is expected with a capital although the config holds "evening song".
    want << QStringLiteral("text 32,20 \"Evening song\" 14b DejaVu Serif")
         << QStringLiteral("text 401,20 \"Page 2\" 14b DejaVu Serif");
    want << timeSig(53, 96) << QStringLiteral("glyph TrebleClef 10,75") << staffLines(80, 494)
         << QStringLiteral("glyph Flat 27,66") << QStringLiteral("glyph Flat 18,78");
    want << timeSig(53, 158) << QStringLiteral("glyph BassClef 10,142") << staffLines(142, 494)
         << QStringLiteral("glyph Flat 27,136") << QStringLiteral("glyph Flat 18,148");
    want << QStringLiteral("line 3,80 3,174 w1");
    EXPECT_EQ(ops(2), want);
    EXPECT_EQ(editor.page(1), nullptr);   // the build starts on the active page

    EXPECT_EQ(editor.page(2)->caption, QStringLiteral("Evening song         Page 2"));
    // The build writes the capitalised title back into the config, so reading it afterwards does
    // not give the text that was put in.
    EXPECT_EQ(editor.config.title, QStringLiteral("Evening song"));
    expectNotesAfterTimeSignature(engine.State.lineIndentX, 53, QStringLiteral("B Flat"));
    // The order of these lines matters to later tests too, which read the title from index 0 and
    // the length from index 2.
    const QStringList wantTrace = {
        QStringLiteral("Evening song , Page 2"),
        QStringLiteral("A:40 B:30 N:4 M:4 Bt:16"),
        QStringLiteral("Length: 0 Pg: 0 SB:100 TR:1 Bas:1 Dr:0"),
    };
    EXPECT_EQ(editor.trace, wantTrace);
}

TEST_F(StaffPaperTest, KeySignaturesPaintLastAccidentalFirstAndBassOneSpaceLower)
{
    struct Case { ScoreKey key; QStringList treble; };
    // The y values are offsets from the treble staff's top line, listed in painting order, which
    // runs from the rightmost sign to the leftmost.
    const Case cases[] = {
        {ScoreKey::C, {}},
        // Sharps ten pixels apart (three blank between their ink), flats nine (two).
        {ScoreKey::G, {"Sharp 19,-16"}},
        {ScoreKey::B, {"Sharp 59,4", "Sharp 49,-8", "Sharp 39,-20", "Sharp 29,-4", "Sharp 19,-16"}},
        {ScoreKey::F, {"Flat 18,-2"}},
        {ScoreKey::GFlat, {"Flat 63,-6", "Flat 54,6", "Flat 45,-10", "Flat 36,2", "Flat 27,-14", "Flat 18,-2"}},
    };
    for (const Case& c : cases) {
        editor.config.key = c.key;
        for (bool bass : {false, true}) {
            // One staff of the kind; the first system's staff has its top line at 80.
            editor.config.trebleCount = bass ? 0 : 1;
            editor.config.bassCount = bass ? 1 : 0;
            editor.resetToFirstPage();
            engine.RedrawScorePage();
            QStringList want;
            for (const QString& t : c.treble) {
                const QStringList parts = t.split(QLatin1Char(' '));
                const QStringList xy = parts[1].split(QLatin1Char(','));
                // "Sharp 19,-16" becomes y 80 - 16 = 64 on a treble staff and 72 on a bass staff,
                // where signs sit 8 px lower.
                want << QStringLiteral("glyph %1 %2,%3").arg(parts[0], xy[0])
                            .arg(80 + xy[1].toInt() + (bass ? 8 : 0));
            }
            // A key uses sharps or flats, not both, so joining the two lists keeps the painting
            // order. Later systems repeat the signature, so just the first want.size() signs are
            // compared.
            const QStringList signs = opsStarting(QStringLiteral("glyph Sharp")) + opsStarting(QStringLiteral("glyph Flat"));
            EXPECT_EQ(signs.mid(0, want.size()), want) << qPrintable(scoreKeyCaption(c.key)) << (bass ? " bass" : " treble");
            // For C the comparison above takes zero signs and passes whatever was drawn, so the
            // absence of signs needs its own check.
            if (want.isEmpty()) {
                EXPECT_TRUE(signs.isEmpty());
            }
        }
    }
}

TEST_F(StaffPaperTest, KeyTableGivesTimeSignatureXIndentAndSpelling)
{
    // The time signature's ink 6 px after the key signature's (after the
    // clef's in C), the notes after the time signature.
    struct Case { ScoreKey key; int tsX; bool flats; };
    // After the first accidental, each further sharp moves the time signature by 10 px (44, 54, 64
    // and on to 84) and each further flat by 9 px (44, 53, 62 and on to 89).
    const Case cases[] = {
        {ScoreKey::C, 35, false}, {ScoreKey::G, 44, false}, {ScoreKey::D, 54, false},
        {ScoreKey::A, 64, false}, {ScoreKey::E, 74, false}, {ScoreKey::B, 84, false},
        {ScoreKey::F, 44, true}, {ScoreKey::BFlat, 53, true}, {ScoreKey::EFlat, 62, true},
        {ScoreKey::AFlat, 71, true}, {ScoreKey::DFlat, 80, true}, {ScoreKey::GFlat, 89, true},
    };
    for (const Case& c : cases) {
        editor.config.key = c.key;
        editor.resetToFirstPage();
        engine.RedrawScorePage();
        expectNotesAfterTimeSignature(engine.State.lineIndentX, c.tsX, scoreKeyCaption(c.key));
        EXPECT_EQ(keyLayout(c.key).flats, c.flats) << qPrintable(scoreKeyCaption(c.key));
        // The time signature is painted first, so the page's first mark is its upper digit.
        EXPECT_EQ(ops().first(), timeSig(c.tsX, 96).first()) << qPrintable(scoreKeyCaption(c.key));
    }
}

TEST_F(StaffPaperTest, SystemsRunDownThePageUntilTheNextOneWouldNotFit)
{
    // One treble staff, header 60, gap 60, page 1000 high: systems at
    // 100, 192, ..., 928; the next (1020) would pass 1000 - 2 × 32.
    editor.config.headerHeight = 60;
    editor.config.staffGap = 60;
    editor.setPageSize(QSize(600, 1000));
    editor.resetToFirstPage();
    engine.BuildScore();
    QStringList want;
    // The clef picture is placed 5 px above the staff's top line. Systems are 32 + 60 = 92 px
    // apart, which makes ten of them from 100 to 928.
    for (int top = 100; top <= 928; top += 92) want << QStringLiteral("glyph TrebleClef 10,%1").arg(top - 5);
    EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")), want);
}

TEST_F(StaffPaperTest, PageFillAndRepeatSignUseTheSystemBeingDrawn)
{
    // A fresh engine has measured no system yet; a page drawn before with a
    // different layout must not change how this one fills.
    editor.setPageSize(QSize(600, 500));
    editor.config.repeatSigns = true;
    editor.config.trebleCount = 2;
    editor.config.bassCount = 1;
    editor.resetToFirstPage();
    engine.BuildScore();
    // h = 3 × 32 + 2 × 30 = 156: the repeat sign spans the first system.
    const QStringList repeat = {"line 3,80 3,236 w1", "line 4,80 4,236 w1", "line 5,80 5,236 w1",
                                "line 7,80 7,236 w1"};
    // Skips the first two marks and takes the four vertical lines of the repeat sign.
    EXPECT_EQ(ops().mid(2, 4), repeat);
    // 80 + 156 + 30 = 266 > 500 - 2 × 156: one system, its bottom within the page.
    EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 2);

    // The same engine goes on to a lower system. If the height of 156 measured before were still
    // in use, the sign would end at 236 instead of 112 and fewer systems would fit.
    editor.config.trebleCount = 1;
    editor.config.bassCount = 0;
    editor.resetToFirstPage();
    engine.BuildScore();
    // h = 32: systems at 80, 142, 204, 266, 328, 390 (390 + 32 <= 500 - 32 holds for 328).
    EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 6);
    EXPECT_EQ(ops().mid(2, 4), QStringList({"line 3,80 3,112 w1", "line 4,80 4,112 w1",
                                            "line 5,80 5,112 w1", "line 7,80 7,112 w1"}));

    // Blank paper holds seven systems where the build above holds six, because the two paths test
    // the next top against different limits: 458 for the redraw, 436 for the build.
    for (int i = 0; i < 2; ++i) {   // the blank page: same count again and again
        editor.resetToFirstPage();
        engine.RedrawScorePage();
        // Next top must stay within 500 - 32 - 10: tops 80 .. 452 step 62 -> 80, 142, ..., 452.
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 7) << i;
    }
}

TEST_F(StaffPaperTest, EveryStaffGetsItsClefAndTheFirstSystemItsTimeSignatures)
{
    editor.setPageSize(QSize(600, 800));
    editor.config.trebleCount = 2;
    editor.config.bassCount = 2;
    editor.config.drumCount = 1;
    editor.config.channelBass = {true, false, false, true};   // boxes that once hid clefs
    editor.config.channelChecked = {true, false, false, false};
    // Runs the same expectations through both entry points, the build first and the plain redraw
    // second.
    for (int pass = 0; pass < 2; ++pass) {
        editor.resetToFirstPage();
        if (pass == 0) engine.BuildScore();
        else engine.RedrawScorePage();
        // Tops: treble 80, 142; bass 204, 266; percussion line 328; next system 358.
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).mid(0, 2),
                  QStringList({"glyph TrebleClef 10,75", "glyph TrebleClef 10,137"})) << pass;
        EXPECT_EQ(opsStarting(QStringLiteral("glyph BassClef")).mid(0, 2),
                  QStringList({"glyph BassClef 10,204", "glyph BassClef 10,266"})) << pass;
        // Unlike the clefs, the digits are compared as a whole list, so a time signature on a
        // later system would fail here.
        QStringList want;
        for (int top : {80, 142, 204, 266}) want << timeSig(35, top + 16);
        // A percussion staff is a single line, so its own y is the middle and no 16 is added.
        want << timeSig(35, 328);
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TimeDigit")), want) << pass;
        EXPECT_TRUE(ops().contains(QStringLiteral("line 3,328 594,328 w1"))) << pass;   // the percussion line
    }
}

TEST_F(StaffPaperTest, KeySetUpRunsWithoutTrebleStaves)
{
    editor.config.trebleCount = 0;
    editor.config.bassCount = 1;
    editor.config.key = ScoreKey::EFlat;
    // A stale value the engine has to replace; if the key set-up were skipped for want of a treble
    // staff, the indent would stay at 7.
    engine.State.lineIndentX = 7;
    for (int pass = 0; pass < 2; ++pass) {
        editor.resetToFirstPage();
        if (pass == 0) engine.BuildScore();
        else engine.RedrawScorePage();
        expectNotesAfterTimeSignature(engine.State.lineIndentX, 62, QStringLiteral("E Flat"));
        EXPECT_TRUE(ops().contains(timeSig(62, 96).first())) << pass;
        // The third flat has the treble offset 2, as in the G Flat row of the key signature test;
        // on a bass staff with its top at 80 that gives 80 + 2 + 8 = 90.
        EXPECT_TRUE(ops().contains(QStringLiteral("glyph Flat 36,90"))) << pass;   // Ab on the bass staff
    }
}

TEST_F(StaffPaperTest, FewerThanOneStepPerMeasureGivesBlankPaperAndSaysWhy)
{
    // With a note in the song, the blank paper can be put down to the step count and not to an
    // empty song.
    NoteArray(0, 5) = 60;
    for (int npm : {0, -3}) {
        NotesPerMeasure = npm;
        editor.resetToFirstPage();
        engine.BuildScore();
        // Tops 80, 142 and 204 fit on the 300 px page for the build (limit 236) and for the redraw
        // (limit 258); 266 passes both.
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 3) << npm;
        ASSERT_FALSE(editor.trace.isEmpty());
        // The build records other lines first, so the reason is looked for at the end.
        EXPECT_EQ(editor.trace.last(), ScoreEngine::blankPaperReason(npm));
        EXPECT_EQ(editor.trace.last(), QStringLiteral("No notes: %1 steps per measure, at least 1 needed").arg(npm));

        editor.resetToFirstPage();
        engine.RedrawScorePage();
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 3) << npm;
        // Here the whole trace is compared, so the lines of the build before must be gone.
        EXPECT_EQ(editor.trace, QStringList{ScoreEngine::blankPaperReason(npm)});

        editor.resetToFirstPage();
        engine.BuildScore();
        // The note still waiting to be placed must not make the build add pages.
        EXPECT_EQ(editor.pageUpperBound(), 1) << npm;
        EXPECT_EQ(opsStarting(QStringLiteral("glyph TrebleClef")).size(), 3) << npm;
    }
}

TEST_F(StaffPaperTest, NoActivePageDrawsNothingAndEndsQuietly)
{
    // With 0 no page is active, though page 1 still exists and can be read by ops().
    editor.setActive(0);
    engine.RedrawScorePage();
    EXPECT_TRUE(ops().isEmpty());
    engine.BuildScore();
    for (int p = 1; p <= editor.pageUpperBound(); ++p) {
        // A page number within the bound may have no page behind it, so null entries are skipped.
        if (const ScorePage* pg = editor.page(p)) {
            EXPECT_TRUE(pg->sheet.ops().empty()) << p;
        }
    }
}

TEST_F(StaffPaperTest, NoStavesDrawNoSystems)
{
    // Bass and percussion counts are left at their defaults, so this makes the staff counts 0.
    editor.config.trebleCount = 0;
    engine.RedrawScorePage();
    EXPECT_TRUE(opsStarting(QStringLiteral("line")).isEmpty());
    EXPECT_TRUE(editor.trace.contains(QStringLiteral("No staves: the staff counts are 0")));
}

TEST_F(StaffPaperTest, NewScoreClearsThePageOtherwiseThePaperIsDrawnOver)
{
    engine.RedrawScorePage();
    const qsizetype once = ops().size();
    editor.config.newScore = false;
    engine.RedrawScorePage();
    // Without a new score the same marks are added after the old ones, which gives exactly twice
    // the count.
    EXPECT_EQ(ops().size(), 2 * once);
    editor.config.newScore = true;
    engine.RedrawScorePage();
    EXPECT_EQ(ops().size(), once);
}

TEST_F(StaffPaperTest, HeaderOfTwentyDoublesTheFirstBracketOnly)
{
    editor.config.headerHeight = 20;
    editor.setPageSize(QSize(400, 400));
    editor.resetToFirstPage();
    engine.RedrawScorePage();
    const QStringList brackets = opsStarting(QStringLiteral("line 6,"));
    // The first staff starts at 20 + 40 = 60 and ends at 92. The page has room for further
    // systems, and the exact list shows that none of them gets a line at x 6.
    EXPECT_EQ(brackets, QStringList{QStringLiteral("line 6,60 6,92 w1")});
}

TEST_F(StaffPaperTest, SystemNumbersWhenAsked)
{
    editor.config.numberBars = true;
    engine.BuildScore();
    // Numbers are found by their x of 10; the title starts at x 32 and is not caught.
    const QStringList numbers = opsStarting(QStringLiteral("text 10,"));
    ASSERT_EQ(numbers.size(), 3);
    // A number stands 18 px above its system's top line: 80 - 18 = 62, then 142 - 18 = 124.
    EXPECT_EQ(numbers[0], QStringLiteral("text 10,62 \" 1 \" 10 DejaVu Serif"));
    EXPECT_EQ(numbers[1], QStringLiteral("text 10,124 \" 2 \" 10 DejaVu Serif"));
}

TEST_F(StaffPaperTest, TitleComesFromTheSongFileTheOpenedPathOrTheTitleBox)
{
    // The odd capitals check that the extension is recognised whatever its case.
    const QString song = folder() + QStringLiteral("/my tune.SnG");
    const QString lyrics = folder() + QStringLiteral("/words.lyr");
    ASSERT_TRUE(melvora::test::writeFile(song, "x"));
    ASSERT_TRUE(melvora::test::writeFile(lyrics, "x"));
    struct Case { QString current, label4, box, want; };
    // An existing song file as the current file wins over the box. With another or a missing
    // current file the box is used, or "Untitled Score" if it is empty. With no current file the
    // opened path decides, and the box is ignored even when that path is no song.
    const Case cases[] = {
        {song, {}, QStringLiteral("ignored"), QStringLiteral("My tune")},
        {lyrics, {}, QStringLiteral("box title"), QStringLiteral("Box title")},
        {lyrics, {}, {}, QStringLiteral("Untitled Score")},
        {{}, song, QStringLiteral("box"), QStringLiteral("My tune")},
        {{}, lyrics, QStringLiteral("box title"), QStringLiteral("Untitled Score")},
        {folder() + QStringLiteral("/missing.sng"), {}, QStringLiteral("x"), QStringLiteral("X")},
    };
    for (const Case& c : cases) {
        CurrentFileName = c.current;
        editor.config.songPath = c.label4;
        // Set again for each case, because the build overwrites it with the title it chose.
        editor.config.title = c.box;
        editor.resetToFirstPage();
        engine.BuildScore();
        EXPECT_EQ(editor.trace.value(0), c.want + QStringLiteral(" , Page 1")) << qPrintable(c.current + "|" + c.label4);
        EXPECT_EQ(editor.config.title, c.want);
    }
}

TEST_F(StaffPaperTest, SongRangeAndStartColumn)
{
    struct Case { int lastNote; double lastMeasure, firstMeasure; bool heldAt32; int length, start; };
    // The length is rounded up to whole measures of 16 steps: a note at step 99 gives 112, one at
    // 49 gives 64. A last measure of 3 cuts it to 48, and 0 sets no limit. A first measure of 2
    // starts at 32; one past the end starts at 112 - 16 = 96.
    const Case cases[] = {
        {99, 0, 0, false, 112, 0},
        {99, 3, 0, false, 48, 0},
        {49, 0, 0, false, 64, 0},
        {99, 0, 2, false, 112, 32},
        {99, 0, 2, true, 112, 32},   // starts inside the held note
        // A first measure past the song's end shows its last measure.
        {99, 0, 200, false, 112, 96},
        {99, 0, 32767, false, 112, 96},
    };
    for (const Case& c : cases) {
        // Notes left from the case before would lengthen the song, so the state is cleared first.
        resetSongState();
        NoteArray(0, c.lastNote) = 60;
        // The note is struck at step 31 and held through 33, a held cell being 1000 plus the
        // struck value. Step 32 therefore lies inside it, and the start must not move to the
        // note's beginning.
        if (c.heldAt32) {
            NoteArray(0, 31) = 60;
            NoteArray(0, 32) = 1060;
            NoteArray(0, 33) = 1060;
        }
        editor.config.lastMeasure = c.lastMeasure;
        editor.config.firstMeasure = c.firstMeasure;
        // Cleared so that the start checked below comes from this build and not from the previous
        // case.
        engine.State.firstStep = 0;
        editor.resetToFirstPage();
        engine.BuildScore();
        EXPECT_EQ(engine.State.notatedLength, c.length) << c.lastNote << " " << c.lastMeasure;
        // The page starts at the first measure asked for.
        EXPECT_EQ(engine.State.firstStep, c.start) << c.firstMeasure;
        EXPECT_EQ(editor.scrollMinimum, c.length);
        EXPECT_TRUE(editor.trace.value(2).startsWith(QStringLiteral("Length: %1 Pg: 0 SB:100").arg(c.length)));
    }
}
