// Beamed eighths and sixteenths: the beam's geometry, the groups the painters
// gather for each join size, and groups closed by the walk at bar lines, rests
// and line breaks, checked through the display list.
#include "scorelayout/scoreengine.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QRegularExpression>

using namespace melvora;

namespace {

class BeamTest : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        NotesPerMeasure = 16;
        ChannelActive.fill(vbTrue);
        editor.config.joinNotes = true;
        editor.resetToFirstPage();
    }
    static void note(int at, int len, int row)
    {
        NoteArray(0, at) = row;
        for (int i = 1; i < len; ++i) NoteArray(0, at + i) = 1000 + row;
    }
    void build()
    {
        editor.resetToFirstPage();
        e.BuildScore();
    }
    QStringList ops() { return editor.page(1)->sheet.describe(); }
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& o : ops())
            if (o.startsWith(prefix)) ++n;
        return n;
    }
    // Beam lines: horizontal lines 2 or 3 pixels wide.
    QList<LineOp> beamLines()
    {
        QList<LineOp> out;
        for (const NotationOp& op : editor.page(1)->sheet.ops())
            if (auto* l = std::get_if<LineOp>(&op))
                if (l->y1 == l->y2 && (l->width == 2 || l->width == 3)) out << *l;
        return out;
    }
    // A beam is drawn as two (eighths) or four (sixteenths) such lines.
    int beams(int linesPerBeam) { return static_cast<int>(beamLines().size()) / linesPerBeam; }

    MemoryScorePort editor{QSize(794, 1123)};
    ScoreEngine e{editor};
};

} // namespace

TEST_F(BeamTest, BeamGeometryStemsUpAndDown)
{
    struct Case { int16_t stem; QStringList want; };
    const Case cases[] = {
        {vbTrue,
         {"glyph Note4Up 50,100", "glyph Note4Up 70,110", "line 69,100 87,100 w3", "line 69,99 87,99 w3",
          "line 68,100 68,100 w1", "line 88,100 88,110 w1"}},
        {0,
         {"glyph Note4Dn 50,100", "glyph Note4Dn 70,110", "line 63,142 81,142 w3", "line 63,141 81,141 w3",
          "line 62,142 62,130 w1", "line 82,142 82,140 w1"}},
    };
    for (const Case& c : cases) {
        editor.resetToFirstPage();
        e.HeldNoteCount = 2;
        e.HeldX1 = 50;
        e.HeldX2 = 70;
        e.StemEnd1 = 100;
        e.StemEnd2 = 110;
        e.NoteStepsLeft = 2;
        e.BeamState = 1;
        e.HoldSlots = {GlyphId::Note8Up, GlyphId::Note8Up, std::nullopt};
        e.DrawBeam(c.stem, 120);
        EXPECT_EQ(ops(), c.want) << c.stem;
        EXPECT_EQ(e.HeldNoteCount, 0);
        EXPECT_EQ(e.BeamState, 0);
        EXPECT_FALSE(e.HoldSlots[0].has_value());
    }
}

TEST_F(BeamTest, GroupOfOneOrWithoutStemEndsKeepsItsFlag)
{
    // One note: flagged, no beam.
    e.HeldNoteCount = 1;
    e.HeldX1 = 50;
    e.HeldPos1 = 90;
    e.StemEnd1 = 90;
    e.HoldSlots = {GlyphId::Note8Up, std::nullopt, std::nullopt};
    e.MeasureWidth = 100;
    e.DrawBeam(vbTrue, 120);
    EXPECT_EQ(ops(), QStringList{"glyph Note8Up 50,90"});
    EXPECT_EQ(e.HeldNoteCount, 0);

    // Two notes whose stem ends give no height: no beam at y 0 or 32.
    editor.resetToFirstPage();
    e.HeldNoteCount = 2;
    e.HeldX1 = 50;
    e.HeldX2 = 70;
    e.HeldPos1 = 80;
    e.HeldPos2 = 84;
    e.StemEnd1 = 0;
    e.StemEnd2 = -3;
    e.HoldSlots = {GlyphId::Note8Dn, std::nullopt, std::nullopt};
    e.DrawBeam(0, 120);
    EXPECT_TRUE(beamLines().isEmpty());
    EXPECT_EQ(count(QStringLiteral("glyph Note8Dn")), 1);
}

TEST_F(BeamTest, JoinSizesThroughTheDisplayList)
{
    // Eight eighths in a measure, low enough for stems up. A beam never
    // runs over the middle of the measure: joining three leaves the fourth
    // eighth of each half with its flag.
    struct Case { int join; int beams; int flagged; };
    for (const Case& c : {Case{2, 4, 0}, Case{3, 2, 2}, Case{4, 2, 0}}) {
        resetSongState();
        NotesPerMeasure = 16;
        ChannelActive.fill(vbTrue);
        for (int i = 0; i < 8; ++i) note(2 * i, 2, 62 + (i % 3));
        editor.config.joinSize = c.join;
        build();
        EXPECT_EQ(beams(2), c.beams) << "join " << c.join;
        EXPECT_EQ(count(QStringLiteral("glyph Note4")), 8 - c.flagged) << "join " << c.join;
        EXPECT_EQ(count(QStringLiteral("glyph Note8")), c.flagged) << "join " << c.join;
    }
}

TEST_F(BeamTest, SixteenthsBeamInPairsWithADoubleBeam)
{
    for (int i = 0; i < 8; ++i) note(i, 1, 60);
    note(8, 8, 60);
    editor.config.joinSize = 2;
    build();
    EXPECT_EQ(beams(4), 4);
    for (const LineOp& l : beamLines()) EXPECT_EQ(l.width, 2);
    EXPECT_EQ(count(QStringLiteral("glyph Note16")), 0);
}

TEST_F(BeamTest, StemsUpAndDownFollowTheFirstNote)
{
    // Low notes (stems up) then high notes (stems down).
    note(0, 2, 70);
    note(2, 2, 72);
    note(4, 2, 40);
    note(6, 2, 42);
    note(8, 8, 60);
    editor.config.joinSize = 2;
    build();
    EXPECT_EQ(count(QStringLiteral("glyph Note4Up")), 2);
    EXPECT_EQ(count(QStringLiteral("glyph Note4Dn")), 2);
    // Stems up: the beam at the highest stem end (the pictures' top); stems
    // down: at the stem end of the lowest note's picture.
    int upTop = 10000, downBottom = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op)) {
            if (g->glyph == GlyphId::Note4Up) upTop = std::min(upTop, g->y);
            if (g->glyph == GlyphId::Note4Dn) downBottom = std::max(downBottom, g->y + 31);
        }
    const QList<LineOp> b = beamLines();
    ASSERT_EQ(b.size(), 4);
    EXPECT_EQ(b[0].y1, upTop);
    EXPECT_EQ(b[2].y1, downBottom);
}

TEST_F(BeamTest, GroupHeldAtABarIsBeamedThere)
{
    // Join 4: three sixteenths end the measure, a quarter follows. The
    // 13-step note before them is a dotted half tied to a sixteenth, which
    // is beamed with the three of its beat.
    note(0, 13, 60);
    for (int s = 13; s < 16; ++s) note(s, 1, 62);
    note(16, 4, 60);
    note(20, 12, 60);
    editor.config.joinSize = 4;
    build();
    EXPECT_EQ(beams(4), 1);
    EXPECT_EQ(count(QStringLiteral("glyph Note16")), 0);
    EXPECT_EQ(count(QStringLiteral("tie ")), 1);
    // The beam lies left of the bar after the first measure.
    const QList<LineOp> b = beamLines();
    ASSERT_FALSE(b.isEmpty());
    int barX = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op))
            if (l->x1 == l->x2 && l->y2 - l->y1 == 32 && l->x1 > 20) {
                barX = l->x1;
                break;
            }
    EXPECT_LT(b.first().x2, barX);
}

TEST_F(BeamTest, ARestClosesTheGroupAndGroupsNeverSpanLines)
{
    // Join 4: two eighths then a rest, over many measures and lines.
    for (int m = 0; m < 20; ++m) {
        note(16 * m, 2, 64);
        note(16 * m + 2, 2, 65);
        note(16 * m + 8, 8, 64);
    }
    editor.config.joinSize = 4;
    build();
    const int lines = static_cast<int>(editor.trace.filter(QRegularExpression(QStringLiteral("^Line [0-9]+$"))).size());
    ASSERT_GT(lines, 2);
    EXPECT_EQ(beams(2), 20);          // single beams: the group holds eighths
    EXPECT_EQ(count(QStringLiteral("glyph Note8")), 0);
    for (const LineOp& l : beamLines()) {
        EXPECT_EQ(l.width, 3);
        EXPECT_GT(l.y1, 40);                  // never at the page top
        EXPECT_LT(l.x2 - l.x1, 100);          // never reaching across a line
        EXPECT_GT(l.x2, l.x1);
    }
}

TEST_F(BeamTest, NewGroupStartsWithoutStaleStemEnds)
{
    e.StaffRef2 = 40;
    e.MeasureWidth = 100;
    e.NoteStaffOffset = 0;
    e.StemEnd2 = 5;                 // left by an earlier group
    e.StemEnd3 = 7;
    e.BeamEnd4 = 3;
    editor.config.joinSize = 3;
    e.ColumnX = 100;
    e.MeasureStep = 0;
    for (int i = 0; i < 3; ++i) {
        e.NoteStepsLeft = 2;
        e.StemFlag = vbTrue;
        int32_t t = 0;
        e.DrawEighthNote(t, 80);
    }
    const QList<LineOp> b = beamLines();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].y1, 80 - 19);     // every stem end is this group's own
    EXPECT_EQ(count(QStringLiteral("glyph Note4Up")), 3);
}
