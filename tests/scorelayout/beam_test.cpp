// Beamed eighths and sixteenths on the built page: the groups of each join
// size, stems up and down, groups closed at bar lines, rests and line breaks,
// checked through the display list.
#include "pagetext.h"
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
    QStringList ops() { return describe(editor.page(1)->sheet); }
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& o : ops())
            if (o.startsWith(prefix)) ++n;
        return n;
    }
    // Beam lines: lines 2 or 3 pixels wide along the notes (they slant with them).
    QList<LineOp> beamLines()
    {
        QList<LineOp> out;
        for (const NotationOp& op : editor.page(1)->sheet.ops())
            if (auto* l = std::get_if<LineOp>(&op))
                if (l->x1 != l->x2 && (l->width == 2 || l->width == 3)) out << *l;
        return out;
    }
    // A beam is drawn as two (eighths) or four (sixteenths) such lines.
    int beams(int linesPerBeam) { return static_cast<int>(beamLines().size()) / linesPerBeam; }

    MemoryScorePort editor{QSize(794, 1123)};
    ScoreEngine e{editor};
};

} // namespace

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
    // Low notes (stems up) then high notes (stems down), a ledger line at
    // most from the staff.
    note(0, 2, 65);
    note(2, 2, 67);
    note(4, 2, 46);
    note(6, 2, 48);
    note(8, 8, 60);
    editor.config.joinSize = 2;
    build();
    EXPECT_EQ(count(QStringLiteral("glyph Note4Up")), 2);
    EXPECT_EQ(count(QStringLiteral("glyph Note4Dn")), 2);
    // Stems up: the beam at the highest stem end (the pictures' top); stems
    // down: at the stem end of the lowest note's picture (the beam slants
    // with the notes, so these are its ends nearest the heads).
    int upTop = 10000, downBottom = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op)) {
            if (g->glyph == GlyphId::Note4Up) upTop = std::min(upTop, g->y);
            if (g->glyph == GlyphId::Note4Dn) downBottom = std::max(downBottom, g->y + 31);
        }
    const QList<LineOp> b = beamLines();
    ASSERT_EQ(b.size(), 4);
    EXPECT_EQ(std::min(b[0].y1, b[0].y2), upTop);
    EXPECT_EQ(std::max(b[2].y1, b[2].y2), downBottom);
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

