// Systems of several staves: the staff plan (which channel each staff holds),
// notes of further staves on their own staff and clef, percussion staves and
// the percussion painter, and opening a song into a multi-staff score.
#include "scorelayout/scoreengine.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "test_support.h"

#include <algorithm>
#include <vector>

using namespace melvora;

namespace {

using Kind = ScoreEngine::StaffKind;

std::array<bool, 12> chosen(std::initializer_list<int> channels)
{
    std::array<bool, 12> out{};
    for (int c : channels) out[static_cast<size_t>(c)] = true;
    return out;
}

std::array<int16_t, 16> allPlaying()
{
    std::array<int16_t, 16> a{};
    a.fill(vbTrue);
    return a;
}

class MultiStaffTest : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        NotesPerMeasure = 16;
        ChannelActive.fill(vbTrue);
        editor.config.title = QStringLiteral("staves");
        editor.config.headerHeight = 40;   // first staff's top line at 80
        editor.config.staffGap = 30;       // a five-line staff and its gap: 62
        editor.resetToFirstPage();
    }
    static void note(int ch, int at, int len, int row = 60)
    {
        NoteArray(ch, at) = row;
        for (int i = 1; i < len; ++i) NoteArray(ch, at + i) = 1000 + row;
        ChannelInUse[static_cast<size_t>(ch)] = vbTrue;
    }
    void counts(int treble, int bass, int drums)
    {
        editor.config.trebleCount = treble;
        editor.config.bassCount = bass;
        editor.config.drumCount = drums;
    }
    void build()
    {
        editor.resetToFirstPage();
        e.BuildScore();
    }
    // Note glyphs on page 1 whose head lies within [top - 24, top + 56]: the
    // band of a staff (with ledger room) whose top line is at `top`.
    QList<GlyphOp> notesNear(int top, int below = 56)
    {
        QList<GlyphOp> out;
        for (const NotationOp& op : editor.page(1)->sheet.ops())
            if (auto* g = std::get_if<GlyphOp>(&op)) {
                if (g->glyph > GlyphId::Note16Dn) continue;
                const bool up = static_cast<int>(g->glyph) % 2 == 0;
                const int headY = g->y + (up ? NoteHeadUp.y() : NoteHeadDn.y());
                if (headY >= top - 24 && headY <= top + below) out << *g;
            }
        return out;
    }
    int allNotes() { return notesNear(-100000, 200000).size(); }
    static int headX(const GlyphOp& g) { return g.x + (static_cast<int>(g.glyph) % 2 == 0 ? NoteHeadUp.x() : NoteHeadDn.x()); }
    // The top line of every staff on page 1, down the page (a percussion
    // staff: its single line): staves are as far apart as their marks need.
    std::vector<int> staffTops()
    {
        std::vector<int> lines;
        for (const NotationOp& op : editor.page(1)->sheet.ops())
            if (auto* l = std::get_if<LineOp>(&op); l && l->y1 == l->y2 && l->x1 == 3 && l->x2 - l->x1 > 40) lines.push_back(l->y1);
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::vector<int> tops;
        for (size_t i = 0; i < lines.size();) {
            tops.push_back(lines[i]);
            const bool five = i + 4 < lines.size() && lines[i + 4] - lines[i] == 32;
            i += five ? 5 : 1;
        }
        return tops;
    }

    MemoryScorePort editor{QSize(794, 1123)};
    ScoreEngine e{editor};
};

} // namespace

TEST(StaffPlan, EachStaffItsOwnChannel)
{
    struct Case {
        const char* what;
        int treble, bass, drums;
        std::initializer_list<int> channels;
        std::initializer_list<int> bassBoxes;
        std::vector<int> staves;     // channel of staff 1, 2, ...
        int lead;
    };
    const Case cases[] = {
        {"three melody channels", 3, 0, 0, {0, 3, 4}, {}, {0, 3, 4}, 1},
        {"melody, bass and drums", 1, 1, 1, {0, 2, 9}, {2}, {0, 2, 9}, 1},
        {"bass channel before the treble one", 1, 1, 0, {1, 5}, {1}, {5, 1}, 1},
        {"a lone bass channel", 0, 1, 0, {2}, {2}, {2}, 1},
        {"an empty further staff stays empty", 2, 0, 0, {0}, {}, {0, -1}, 1},
        {"a percussion lead", 0, 0, 1, {9}, {}, {9}, 1},
        {"no drum staff: the drums get none", 1, 0, 0, {0, 9}, {}, {0}, 1},
        {"a bass channel on a free treble staff", 2, 0, 0, {0, 1}, {1}, {0, 1}, 1},
        {"only a bass channel, treble staff first", 1, 1, 0, {3}, {3}, {-1, 3}, 2},
        {"channels beyond five staves get none", 5, 0, 0, {0, 1, 2, 3, 4, 5, 6}, {}, {0, 1, 2, 3, 4}, 1},
        {"counts above five are cut", 4, 2, 1, {0, 1}, {}, {0, 1, -1, -1, -1}, 1},
        {"no channel", 2, 0, 0, {}, {}, {-1, -1}, 0},
    };
    for (const Case& c : cases) {
        std::array<bool, 8> bassBox{};
        for (int b : c.bassBoxes) bassBox[static_cast<size_t>(b)] = true;
        const auto plan = ScoreEngine::planStaves(c.treble, c.bass, c.drums, chosen(c.channels), bassBox, allPlaying());
        std::vector<int> got;
        for (const auto& st : plan.staves) got.push_back(st.channel);
        EXPECT_EQ(got, c.staves) << c.what;
        EXPECT_EQ(plan.leadStaff, c.lead) << c.what;
        // No channel is written on two staves.
        for (int ch = 0; ch < 12; ++ch) {
            int n = 0;
            for (int v : got) n += v == ch;
            EXPECT_LE(n, 1) << c.what << " channel " << ch;
        }
    }
    // A channel that does not play gets no staff.
    auto playing = allPlaying();
    playing[3] = vbFalse;
    const auto plan = ScoreEngine::planStaves(3, 0, 0, chosen({0, 3, 4}), {}, playing);
    EXPECT_EQ(plan.channelOf(2), 4);
    EXPECT_EQ(plan.channelOf(3), -1);
    EXPECT_TRUE(std::none_of(plan.staves.begin(), plan.staves.end(), [](const auto& st) { return st.channel == 3; }));
    // Kinds in the staff pass's order.
    const auto mixed = ScoreEngine::planStaves(1, 1, 2, chosen({0}), {}, allPlaying());
    ASSERT_EQ(mixed.staves.size(), 4u);
    EXPECT_EQ(mixed.staves[0].kind, Kind::Treble);
    EXPECT_EQ(mixed.staves[1].kind, Kind::Bass);
    EXPECT_EQ(mixed.staves[2].kind, Kind::Percussion);
    EXPECT_EQ(mixed.staves[3].kind, Kind::Percussion);
}

TEST_F(MultiStaffTest, ThreeChannelsOnThreeStaves)
{
    // A quarter note at each beat of six measures, one pitch per channel:
    // more than one system, so every measure of every line is checked.
    for (int q = 0; q < 64; ++q) {
        note(0, 4 * q, 4, 60);
        note(3, 4 * q, 4, 62);
        note(4, 4 * q, 4, 64);
    }
    counts(3, 0, 0);
    editor.config.channelChecked = chosen({0, 3, 4});
    build();
    ASSERT_EQ(e.Plan.staves.size(), 3u);
    EXPECT_EQ(e.Plan.channelOf(2), 3);
    EXPECT_EQ(e.Plan.channelOf(3), 4);
    const std::vector<int> tops = staffTops();
    ASSERT_EQ(tops.size() % 3, 0u);
    const int systems = static_cast<int>(tops.size() / 3);
    EXPECT_GE(systems, 2) << "the song needs a second system";
    int total[3] = {0, 0, 0};
    for (int sys = 0; sys < systems; ++sys) {
        const QList<GlyphOp> lead = notesNear(tops[static_cast<size_t>(3 * sys)], 40);
        for (int k = 0; k < 3; ++k) {
            const QList<GlyphOp> onStaff = notesNear(tops[static_cast<size_t>(3 * sys + k)], 40);
            total[k] += onStaff.size();
            // Each staff of a system holds as many notes as the first.
            EXPECT_EQ(onStaff.size(), lead.size()) << "system " << sys << " staff " << k;
            // What sounds together stands together.
            for (int i = 0; i < std::min(lead.size(), onStaff.size()); ++i)
                EXPECT_EQ(headX(onStaff[i]), headX(lead[i])) << "system " << sys << " staff " << k << " note " << i;
        }
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(total[k], 64) << "staff " << k;
    const int y1 = notesNear(tops[0], 40).first().y, y2 = notesNear(tops[1], 40).first().y, y3 = notesNear(tops[2], 40).first().y;
    // Each pitch stands where its own staff puts it.
    EXPECT_EQ(y2 - (tops[1] - tops[0]), y1 + ScoreEngine::staffStepOf(62) - ScoreEngine::staffStepOf(60));
    EXPECT_EQ(y3 - (tops[2] - tops[0]), y1 + ScoreEngine::staffStepOf(64) - ScoreEngine::staffStepOf(60));
    EXPECT_EQ(allNotes(), 192);
    // Lines break at bars: every bar line stays on the page.
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op)) {
            EXPECT_LT(std::max(l->x1, l->x2), 794);
        }
}

TEST_F(MultiStaffTest, AnEmptyFurtherStaffStaysEmpty)
{
    for (int q = 0; q < 8; ++q) note(0, 4 * q, 4, 60);
    counts(2, 0, 0);
    editor.config.channelChecked = chosen({0});
    build();
    EXPECT_EQ(notesNear(80, 30).size(), 8);
    EXPECT_EQ(notesNear(142, 30).size(), 0);   // never a second copy of channel 0
    EXPECT_EQ(allNotes(), 8);
}

TEST_F(MultiStaffTest, ABassChannelIsWrittenInTheBassClef)
{
    // Middle C (row 67) on a bass staff stands 48 px (twelve staff steps)
    // higher than on a treble staff: one ledger line above the one, one
    // below the other.
    for (int q = 0; q < 4; ++q) note(2, 4 * q, 4, 67);
    editor.config.channelChecked = chosen({2});
    editor.config.channelBass[2] = true;
    counts(0, 1, 0);
    build();
    const QList<GlyphOp> bassNotes = notesNear(-1000, 5000);
    ASSERT_EQ(bassNotes.size(), 4);
    const int bassY = bassNotes.first().y;

    editor.config.channelBass[2] = false;
    counts(1, 0, 0);
    build();
    const QList<GlyphOp> trebleNotes = notesNear(-1000, 5000);
    ASSERT_EQ(trebleNotes.size(), 4);
    const bool sameStem = trebleNotes.first().glyph == bassNotes.first().glyph;
    if (sameStem) EXPECT_EQ(trebleNotes.first().y - bassY, 48);
    else EXPECT_GT(trebleNotes.first().y, bassY);
}

TEST_F(MultiStaffTest, MelodyBassAndPercussion)
{
    for (int q = 0; q < 8; ++q) {
        note(0, 4 * q, 4, 55);
        note(1, 4 * q, 4, 90);
        note(9, 4 * q, 2, 70);       // a hit on each beat, held for an eighth
    }
    editor.config.channelChecked = chosen({0, 1, 9});
    editor.config.channelBass[1] = true;
    counts(1, 1, 1);
    build();
    EXPECT_EQ(e.Plan.channelOf(3), 9);
    // The percussion line below the two five-line staves.
    const std::vector<int> tops = staffTops();
    ASSERT_EQ(tops.size(), 3u);
    const int line = tops[2];
    QList<int> drumX;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op))
            // Drummers read hits: each is written on to the next beat, a quarter.
            if (g->glyph == GlyphId::Note4Up && g->y + NoteHeadUp.y() == line) drumX << g->x + NoteHeadUp.x();
    EXPECT_EQ(drumX.size(), 8);
    const QList<GlyphOp> melody = notesNear(tops[0], 40), bass = notesNear(tops[1], 56);
    ASSERT_EQ(melody.size(), 8);
    ASSERT_EQ(bass.size(), 8);
    // The three staves keep time together.
    for (int i = 0; i < 8 && i < drumX.size(); ++i) {
        EXPECT_EQ(headX(bass[i]), headX(melody[i])) << i;
        EXPECT_EQ(drumX[i], headX(melody[i])) << i;
    }
    // Bars run through the system and reach past the percussion line.
    int bars = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op); l && l->x1 == l->x2 && l->x1 > 20 && l->y1 == tops[0] && l->y2 > tops[1]) {
            EXPECT_EQ(l->y2, line + 8);
            ++bars;
        }
    EXPECT_EQ(bars, 3);   // the bar at 16 and the closing double bar
}

TEST_F(MultiStaffTest, APercussionLeadStandsOnItsLine)
{
    // A drum part alone, with a note held over the bar and one far longer
    // than a measure: each is a hit, written as a note within its beat and
    // rests after it, never tied.
    note(9, 0, 4, 70);
    note(9, 12, 8, 70);
    note(9, 32, 40, 70);
    note(9, 79, 1, 70);
    editor.config.channelChecked = chosen({9});
    counts(0, 0, 1);
    build();
    EXPECT_EQ(e.Plan.leadChannel(), 9);
    // Systems of one line each, 30 px apart from y 80.
    auto onALine = [](int y) { return y >= 80 && (y - 80) % 30 == 0; };
    int heads = 0, elsewhere = 0, whole = 0, ties = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops()) {
        if (auto* g = std::get_if<GlyphOp>(&op); g && g->glyph <= GlyphId::Note16Dn) {
            const bool up = static_cast<int>(g->glyph) % 2 == 0;
            (onALine(g->y + (up ? NoteHeadUp.y() : NoteHeadDn.y())) ? heads : elsewhere)++;
        }
        if (auto* el = std::get_if<EllipseOp>(&op); el && el->rx >= 4) ++whole;
        ties += std::holds_alternative<TieOp>(op);
        // A bar on a single line reaches a staff space above and below it.
        if (auto* l = std::get_if<LineOp>(&op); l && l->x1 == l->x2 && l->x1 > 20) {
            EXPECT_EQ(l->y2 - l->y1, 16);
            EXPECT_LT(l->x1, 794);
        }
    }
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(heads, 4);          // the four hits
    EXPECT_EQ(whole, 0);          // none held for a measure
    EXPECT_EQ(ties, 0);
    EXPECT_EQ(e.LastPageEnd, ScoreEngine::PageEnd::Finished);
}

TEST_F(MultiStaffTest, OpeningASongReturnsThePlan)
{
    for (int q = 0; q < 8; ++q) {
        note(1, 4 * q, 4, 50);
        note(2, 4 * q, 4, 100);
        note(9, 4 * q, 1, 70);
    }
    SongLength = 32;
    const auto plan = e.LoadSongIntoScore();
    EXPECT_EQ(plan, e.Plan);
    ASSERT_EQ(plan.staves.size(), 3u);
    EXPECT_EQ(plan.staves[0].channel, 1);
    EXPECT_EQ(plan.staves[1].channel, 2);
    EXPECT_EQ(plan.staves[1].kind, Kind::Bass);
    EXPECT_EQ(plan.staves[2].channel, 9);
    EXPECT_EQ(plan.staves[2].kind, Kind::Percussion);
    EXPECT_GT(allNotes(), 16);
}

TEST_F(MultiStaffTest, BassStavesOnlyWhileTheSetupWindowShowsThem)
{
    // A channel with its bass box: on the bass staff while "Show Bass staff"
    // is ticked, otherwise a treble channel on the treble staff. Either way
    // its pitches follow the clef of the staff that holds it.
    for (int q = 0; q < 4; ++q) note(2, 4 * q, 4, 67);
    editor.config.channelChecked = chosen({2});
    editor.config.channelBass[2] = true;
    counts(1, 1, 0);
    struct Case { int chBass; int staff; Kind kind; };
    QList<int> fromTop;
    for (const Case& c : {Case{1, 2, Kind::Bass}, Case{0, 1, Kind::Treble}}) {
        frmsetupValues().setChBassValue(c.chBass);
        build();
        EXPECT_EQ(e.Plan.channelOf(c.staff), 2) << c.chBass;
        EXPECT_EQ(e.Plan.leadStaff, c.staff) << c.chBass;
        ASSERT_NE(e.Plan.staff(c.staff), nullptr);
        EXPECT_EQ(e.Plan.staff(c.staff)->kind, c.kind);
        const int top = 80 + 62 * (c.staff - 1);
        const QList<GlyphOp> notes = notesNear(-1000, 5000);
        ASSERT_EQ(notes.size(), 4) << c.chBass;
        const GlyphOp& g = notes.first();
        const bool up = static_cast<int>(g.glyph) % 2 == 0;
        const int head = g.y + (up ? NoteHeadUp.y() : NoteHeadDn.y());
        fromTop << head - top;
    }
    // The same pitch stands twelve staff steps higher in the bass clef.
    ASSERT_EQ(fromTop.size(), 2);
    EXPECT_EQ(fromTop[1] - fromTop[0], 48);
    frmsetupValues().setChBassValue(1);
}

TEST_F(MultiStaffTest, TheLastMeasureOfFurtherStavesIsWrittenWhenTheLeadEndsEarly)
{
    // The lead ends with a note half way through measure 2 (the song is
    // measured by the drums, which play through it).
    for (int q = 0; q < 5; ++q) note(0, 4 * q, 4, 60);
    for (int e8 = 0; e8 < 16; ++e8) note(9, 2 * e8, 2, 70);
    editor.config.channelChecked = chosen({0, 9});
    counts(1, 0, 1);
    build();
    int drums = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op); g && g->glyph == GlyphId::Note8Up) ++drums;
    EXPECT_EQ(drums, 16);
    // The bar at 16 and the closing double bar run through both staves,
    // from the treble staff's top line to a staff space below the drum line.
    const std::vector<int> tops = staffTops();
    ASSERT_EQ(tops.size(), 2u);
    int bars = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op); l && l->x1 == l->x2 && l->x1 > 20 && l->y1 == tops[0] && l->y2 == tops[1] + 8)
            ++bars;
    EXPECT_EQ(bars, 3);
}
