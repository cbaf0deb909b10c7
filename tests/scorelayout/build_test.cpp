// Building a score from the song: the lead staff's notes and rests in the
// trace, bar lines, ties over bars, lines and pages, the page limit, the lead
// channel, choosing the staves of an opened song, and the promises that the
// song is never changed and that no song keeps a build going.
#include "busysong.h"
#include "pagetext.h"
#include "scorelayout/scoreengine.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QRegularExpression>
#include <random>

using namespace melvora;

namespace {

// A score editor that keeps every page's trace (the engine empties the list
// at the start of each page).
class RecordingPort : public MemoryScorePort {
public:
    using MemoryScorePort::MemoryScorePort;
    QList<QStringList> pages;
    void clearTrace() override
    {
        pages.append(QStringList());
        MemoryScorePort::clearTrace();
    }
    void addTrace(const QString& line) override
    {
        if (pages.isEmpty()) pages.append(QStringList());
        pages.last() << line;
        MemoryScorePort::addTrace(line);
    }
};

// The steps of the "Beat: " lines of a trace.
QList<int> beats(const QStringList& trace)
{
    QList<int> out;
    for (const QString& l : trace)
        if (l.startsWith(QLatin1String("Beat: "))) out << l.mid(6).toInt();
    return out;
}

// Every cell of the note array, with the song file's bytes.
QByteArray songSnapshot()
{
    QByteArray out = SongFile::toBytes();
    for (int c = 0; c < NoteArray.channels(); ++c)
        for (int st = 0; st <= NoteArray.lastStep(); ++st) out += QByteArray::number(NoteArray.get(c, st)) + ',';
    return out;
}

QStringList pauses(const QStringList& trace)
{
    QStringList out;
    for (const QString& l : trace)
        if (l.startsWith(QLatin1String("Pause: "))) out << l;
    return out;
}

class ScoreBuildTest : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        NotesPerMeasure = 16;
        editor.config.title = QStringLiteral("build");
        editor.resetToFirstPage();
    }
    // A note of `len` steps on `row` from `at`.
    static void note(int ch, int at, int len, int row = 60)
    {
        NoteArray(ch, at) = row;
        for (int i = 1; i < len; ++i) NoteArray(ch, at + i) = 1000 + row;
    }
    void build()
    {
        editor.resetToFirstPage();
        editor.pages.clear();
        e.BuildScore();
    }
    QStringList ops(int page = 1) { return describe(editor.page(page)->sheet); }
    int countOps(int page, const QString& prefix)
    {
        int n = 0;
        for (const QString& o : ops(page))
            if (o.startsWith(prefix)) ++n;
        return n;
    }
    // Vertical lines spanning one staff (the bar lines of a one-staff system).
    int barLines(int page)
    {
        int n = 0;
        for (const NotationOp& op : editor.page(page)->sheet.ops())
            if (auto* l = std::get_if<LineOp>(&op))
                if (l->x1 == l->x2 && l->x1 > 20 && l->y2 - l->y1 == 32) ++n;
        return n;
    }
    // Note heads: note glyphs and whole notes.
    int noteGlyphs(int page)
    {
        int n = 0;
        for (const QString& o : ops(page))
            if (o.startsWith(QLatin1String("glyph Note")) || o.startsWith(QLatin1String("ellipse"))) ++n;
        return n;
    }

    RecordingPort editor{QSize(794, 1123)};
    ScoreEngine e{editor};
};

} // namespace

TEST_F(ScoreBuildTest, SmallSongThroughTraceAndDisplayList)
{
    // Measure 1: four quarters; measure 2: empty; measure 3: a half note, then rest.
    for (int q = 0; q < 4; ++q) note(0, 4 * q, 4, 60 + q);
    note(0, 32, 8, 55);
    NoteArray(0, 47) = 57;        // a sixteenth at the end sets the length to 3 measures
    build();

    ASSERT_EQ(editor.pages.size(), 1);
    const QStringList& trace = editor.pages[0];
    EXPECT_EQ(beats(trace), (QList<int>{0, 4, 8, 12, 32, 47}));
    EXPECT_EQ(pauses(trace), (QStringList{"Pause: 16", "Pause: 7"}));
    EXPECT_EQ(e.State.notatedLength, 48);
    EXPECT_EQ(e.LastPageEnd, ScoreEngine::PageEnd::Finished);
    EXPECT_EQ(e.LastBuild.pagesRendered, 1);
    EXPECT_FALSE(e.LastBuild.cutShort);

    EXPECT_EQ(countOps(1, "glyph Note4"), 4);
    EXPECT_EQ(countOps(1, "glyph Note2"), 1);
    EXPECT_EQ(countOps(1, "glyph Note16"), 1);
    // Two ordinary bars and the closing double bar.
    EXPECT_EQ(barLines(1), 4);
    // The columns move right through the line.
    QList<int> xs;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op))
            if (glyphName(g->glyph).startsWith(QLatin1String("Note"))) xs << g->x;
    ASSERT_EQ(xs.size(), 6);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << xs.size();
}

TEST_F(ScoreBuildTest, RestRunEndsAtTheBarLine)
{
    note(0, 0, 4);
    note(0, 20, 12);
    build();
    // Steps 4..15 rest to the bar, 16..19 after it.
    EXPECT_EQ(pauses(editor.pages[0]), (QStringList{"Pause: 12", "Pause: 4"}));
    EXPECT_EQ(beats(editor.pages[0]), (QList<int>{0, 20}));
}

TEST_F(ScoreBuildTest, NoteHeldAcrossABarIsTiedIntoTheNextMeasure)
{
    note(0, 12, 8);               // steps 12..19 over the bar at 16
    note(0, 20, 12);
    build();
    // Begun at 12; its part after the bar is tied to it there, no new beat.
    EXPECT_EQ(beats(editor.pages[0]), (QList<int>{12, 20}));
    EXPECT_EQ(barLines(1), 3);      // the bar at 16 and the closing double bar
}

TEST_F(ScoreBuildTest, TiedRemainderSurvivesALineBreak)
{
    // Wide measures, a half note tied over every bar: each line after the
    // first takes up the note held into it, and a note held over a line's
    // end gets a tie on both lines.
    editor.config.measureWidth = 300;
    resizeSongArrays(16 * 40 + 16);
    NumNotes = 16 * 40 + 16;
    for (int m = 0; m < 39; ++m) note(0, 16 * m + 8, 16);
    build();
    const QStringList& trace = editor.pages[0];
    int lines = 0;
    for (int i = 0; i < trace.size(); ++i) {
        if (!trace[i].startsWith(QLatin1String("Line "))) continue;
        ++lines;
        if (lines == 1) continue;
        ASSERT_LT(i + 1, trace.size());
        const QString next = trace[i + 1];
        ASSERT_TRUE(next.startsWith(QLatin1String("Beat: "))) << qPrintable(next);
        EXPECT_EQ(next.mid(6).toInt() % 16, 0) << "line " << lines << " takes up the held note at its bar";
    }
    ASSERT_GT(lines, 1);
    EXPECT_EQ(e.LastBuild.pagesRendered, 1);
    EXPECT_EQ(countOps(1, "tie "), 39 + (lines - 1));
}

TEST_F(ScoreBuildTest, StartsAtTheFirstMeasureAlsoInsideAHeldNote)
{
    note(0, 24, 16);              // steps 24..39, measure 2 begins at 32
    note(0, 40, 8);
    editor.config.firstMeasure = 2;
    build();
    EXPECT_EQ(beats(editor.pages[0]), (QList<int>{32, 40}));
    EXPECT_EQ(countOps(1, "glyph Note2"), 2);    // the held rest and the note at 40
}

TEST_F(ScoreBuildTest, StepsAndTimesBeyondSixteenBits)
{
    resizeSongArrays(4000);
    NumNotes = 4000;
    note(0, 3000, 4, 62);         // 12 × 3000 = 36000 twelfths
    note(0, 3004, 4, 64);
    editor.config.firstMeasure = 187;   // step 2992
    build();
    EXPECT_EQ(beats(editor.pages[0]), (QList<int>{3000, 3004}));
    EXPECT_EQ(countOps(1, "glyph Note4"), 2);
    EXPECT_TRUE(editor.pages[0].contains(QStringLiteral("Pause: 8")));
}

TEST_F(ScoreBuildTest, PagesContinueWithoutRepeatsAndKeepTheLastMeasure)
{
    // 150 measures of quarter notes: several pages.
    resizeSongArrays(150 * 16 + 16);
    NumNotes = 150 * 16 + 16;
    for (int s = 0; s < 150 * 16; s += 4) note(0, s, 4, 55 + (s / 4) % 12);
    for (const int first : {0, 3}) {
        editor.config.firstMeasure = first;
        build();
        ASSERT_GT(editor.pages.size(), 1) << first;
        EXPECT_EQ(e.LastBuild.pagesRendered, editor.pages.size());
        EXPECT_EQ(editor.pageUpperBound(), editor.pages.size());
        // Every page starts one quarter after the last one of the page before.
        QList<int> all;
        for (const QStringList& p : editor.pages) {
            const QList<int> b = beats(p);
            ASSERT_FALSE(b.isEmpty());
            if (!all.isEmpty()) {
                EXPECT_EQ(b.first(), all.last() + 4) << first;
            }
            all += b;
        }
        EXPECT_EQ(all.first(), 16 * first);
        EXPECT_EQ(all.last(), 150 * 16 - 4);      // the last measure is there
        EXPECT_EQ(all.size(), (150 - first) * 4);
        EXPECT_FALSE(e.LastBuild.cutShort);
    }
}

TEST_F(ScoreBuildTest, PageLimitCutsTheScoreShortWithANotice)
{
    // Eighths for far longer than eleven pages hold.
    const int measures = 1400;
    resizeSongArrays(16 * measures);
    NumNotes = 16 * measures;
    for (int s = 0; s < 16 * measures; s += 2) note(0, s, 2);
    build();
    EXPECT_EQ(e.LastBuild.pagesRendered, ScoreEngine::PageLimit);
    EXPECT_EQ(editor.pageUpperBound(), ScoreEngine::PageLimit);
    EXPECT_TRUE(e.LastBuild.cutShort);
    // The notice names the measure the score stops at: the measure of the
    // last note on the last page.
    const QList<int> last = beats(editor.pages.last());
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(e.LastBuild.lastMeasure, last.last() / 16 + 1);
    EXPECT_EQ(e.LastBuild.songMeasures, measures);
    EXPECT_EQ(editor.trace.last(), ScoreEngine::pageLimitNotice(e.LastBuild.lastMeasure, measures));
    EXPECT_EQ(ScoreEngine::pageLimitNotice(33, 60),
              QStringLiteral("The score is cut short at 11 pages: it stops at measure 33 of 60."));
}

namespace {

// The benchmarks' busy song of 60 measures, its staves chosen as an opened
// song's, written on `letter` with bar numbers and Join Notes on.
void setUpBusySong(MemoryScorePort& letter)
{
    bench::fillBusySong(60);
    frmsetupValues().setTxtMeter(QStringLiteral("4"));
    frmsetupValues().setNoteX(QStringLiteral("4"));
    frmsetupValues().setTxBeats(QStringLiteral("16"));
    ChannelActive.fill(vbTrue);
    letter.config.title = QStringLiteral("busy");
    letter.config.numberBars = true;
    letter.config.joinNotes = true;
}

} // namespace

TEST_F(ScoreBuildTest, TheBusySongKeepsItsMeasuresOnNinePages)
{
    // The benchmarks' busy song of 60 measures on Letter paper, its staves
    // chosen as an opened song's, Join Notes on: a note tied over a bar line
    // keeps room for half a tie only where the line breaks, the bar line
    // stands by the notes' ink, and a line presses the room its notes take by
    // their length to keep a fourth measure: the 60 measures take 18 lines,
    // two a page, as they did before the room after every bar line.
    MemoryScorePort letter(QSize(816, 1056));
    setUpBusySong(letter);
    ScoreEngine engine(letter);
    letter.resetToFirstPage();
    engine.LoadSongIntoScore();
    EXPECT_FALSE(engine.LastBuild.cutShort);
    int shown = 0, four = 0;
    for (int n : engine.LastBuild.systemMeasures) {
        shown += n;
        four += n == 4;
    }
    EXPECT_EQ(shown, 60);
    EXPECT_LE(engine.LastBuild.systemMeasures.size(), 18u);
    EXPECT_GE(four, 4);
    EXPECT_LE(engine.LastBuild.pagesRendered, 9);
    EXPECT_EQ(letter.pageUpperBound(), engine.LastBuild.pagesRendered);
}

namespace {

// A clock whose time moves on by `step` seconds each time it is read: a turn
// of a build that watches it stops after a few parts of its work.
class TickingClock : public VirtualClock {
public:
    explicit TickingClock(double step) : step_(step) {}
    double now() const override { return tick_ += step_; }

private:
    double step_;
    mutable double tick_ = 0;
};

} // namespace

TEST_F(ScoreBuildTest, TheBusySongWrittenInShortTurnsKeepsItsPages)
{
    // The octave registers of a long song's staves are chosen before its
    // first page a part at a time, and a page is engraved a few systems at a
    // time: turns that stop after a few parts (a measure read, a measure's
    // beams, a few notes weighed, a system) make the same pages as turns
    // that never run out of time.
    MemoryScorePort letter(QSize(816, 1056));
    setUpBusySong(letter);
    ScoreEngine engine(letter);
    letter.resetToFirstPage();
    engine.LoadSongIntoScore();
    std::vector<QStringList> atOnce;
    for (int p = 1; p <= letter.pageUpperBound(); ++p) atOnce.push_back(describe(letter.page(p)->sheet));
    ASSERT_GE(atOnce.size(), 2u);
    const std::vector<int> systemsAtOnce = engine.LastBuild.systemMeasures;
    const QStringList traceAtOnce = letter.trace;

    // A millisecond a reading stops a turn after a few parts; five stop it
    // after each part, a system included.
    for (const double step : {0.001, 0.005}) {
        SCOPED_TRACE(step);
        std::unique_ptr<Clock> previous = setClock(std::make_unique<TickingClock>(step));
        letter.resetToFirstPage();
        engine.startBuild();
        int turns = 1, insidePages = 0, pagesAddedWithSystems = 0;
        size_t systems = 0;
        int pages = 0, added = letter.pageUpperBound();
        while (engine.buildNextPage() && turns < 100000) {
            ++turns;
            const bool engraved = engine.LastBuild.systemMeasures.size() > systems;
            // A turn that engraved systems and ended no page.
            if (engraved && engine.LastBuild.pagesRendered == pages) ++insidePages;
            // The next page is added in a turn of its own.
            if (letter.pageUpperBound() > added && engraved) ++pagesAddedWithSystems;
            systems = engine.LastBuild.systemMeasures.size();
            pages = engine.LastBuild.pagesRendered;
            added = letter.pageUpperBound();
        }
        EXPECT_EQ(pagesAddedWithSystems, 0);
        setClock(std::move(previous));
        ASSERT_EQ(static_cast<size_t>(letter.pageUpperBound()), atOnce.size());
        for (int p = 1; p <= letter.pageUpperBound(); ++p) EXPECT_EQ(describe(letter.page(p)->sheet), atOnce[static_cast<size_t>(p - 1)]) << "page " << p;
        EXPECT_EQ(engine.LastBuild.systemMeasures, systemsAtOnce);
        EXPECT_EQ(letter.trace, traceAtOnce);
        // (Each staff took many turns.)
        EXPECT_GT(turns, engine.LastBuild.pagesRendered + 10 * static_cast<int>(engine.Plan.staves.size()));
        if (step > 0.004) {
            EXPECT_GE(insidePages, engine.LastBuild.pagesRendered);
        }
    }
}

TEST_F(ScoreBuildTest, BuildingNeverChangesTheSong)
{
    for (int q = 0; q < 20; ++q) note(q % 3, 4 * q, 4, 50 + q);
    note(9, 8, 2);
    ChannelInUse[1] = vbTrue;
    ChannelInUse[2] = 0;
    ChannelInUse[9] = vbTrue;
    ChannelActive.fill(vbTrue);
    ChannelActive[2] = 0;
    TrackHidden[9] = 1;
    SongLength = 37;
    ActiveChannel = 5;
    editor.config.channelChecked = {false, true, true, false, false, false, false, false, true, true, false, false};
    editor.config.trebleCount = 2;
    editor.config.drumCount = 1;

    const QByteArray before = songSnapshot();
    const auto inUse = ChannelInUse;
    const auto active = ChannelActive;
    const auto hidden = TrackHidden;
    build();
    editor.config.channelChecked = {};
    editor.config.trebleCount = 1;
    editor.config.drumCount = 0;
    build();
    e.LoadSongIntoScore();

    EXPECT_GT(e.LastBuild.pagesRendered, 0);
    EXPECT_EQ(songSnapshot(), before);
    EXPECT_EQ(ChannelInUse, inUse);
    EXPECT_EQ(ChannelActive, active);
    EXPECT_EQ(TrackHidden, hidden);
    EXPECT_EQ(SongLength, 37);
    EXPECT_EQ(ActiveChannel, 5);
    EXPECT_TRUE(view().calls.isEmpty()) << qPrintable(view().calls.join(QLatin1Char(',')));
}

TEST_F(ScoreBuildTest, NoSongKeepsTheBuildGoing)
{
    struct Case { const char* what; int npm; bool proportional; bool join; };
    const Case cases[] = {
        {"note the painters cannot place", 20, false, false},
        {"proportional spacing", 16, true, false},
        {"joined notes", 16, false, true},
        {"one step per measure", 1, false, false},
        {"odd measure", 7, true, true},
        {"long measure", 64, true, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            resetSongState();
            NotesPerMeasure = c.npm;
            editor.config.proportionalSpacing = c.proportional;
            editor.config.joinNotes = c.join;
            // A 2-step note on a measure's last step, tied remainders, stray
            // continuation cells and odd cell values.
            note(0, c.npm - 1, 2);
            for (int s = c.npm + 1; s < 600;) {
                const int kind = static_cast<int>(rng() % 10);
                const int len = 1 + static_cast<int>(rng() % 20);
                if (kind < 6) note(0, s, len, static_cast<int>(30 + rng() % 70));
                else if (kind == 6) NoteArray(0, s) = 1000 + 60;
                else if (kind == 7) NoteArray(0, s) = -5;
                s += len;
            }
            build();
            EXPECT_EQ(e.LastPageEnd, e.LastBuild.cutShort ? ScoreEngine::PageEnd::PageFull : ScoreEngine::PageEnd::Finished)
                << c.what << " round " << round;
            EXPECT_LE(e.LastBuild.pagesRendered, ScoreEngine::PageLimit);
            EXPECT_GT(noteGlyphs(1), 0) << c.what;
        }
    }
}

TEST_F(ScoreBuildTest, UnchosenLeadChannelLeavesTheStavesBlank)
{
    note(0, 0, 4);
    ChannelActive.fill(0);        // no channel plays: nothing to notate
    build();
    EXPECT_EQ(e.LastBuild.pagesRendered, 0);
    ChannelActive.fill(vbTrue);
    build();
    EXPECT_EQ(e.LastBuild.pagesRendered, 1);
    EXPECT_EQ(noteGlyphs(1), 1);
}

TEST_F(ScoreBuildTest, LeadIsTheLowestChosenPlayingChannel)
{
    note(0, 0, 4, 60);
    note(3, 0, 8, 70);
    editor.config.channelChecked = {false, false, false, true};
    ChannelActive.fill(vbTrue);
    build();
    EXPECT_EQ(e.LeadChannel, 3);
    EXPECT_EQ(countOps(1, "glyph Note2"), 1);
    EXPECT_EQ(countOps(1, "glyph Note4"), 0);
}

TEST_F(ScoreBuildTest, OpeningASongChoosesStavesByPitch)
{
    // Channel 0 empty; a melody on 1, a bass line on 2, drums on 8 and 9, and
    // a hidden channel 3 with notes.
    note(1, 0, 4, 50);
    note(2, 0, 4, 100);
    note(3, 0, 4, 50);
    note(8, 0, 2, 60);
    note(9, 4, 2, 60);
    for (int c : {1, 2, 3, 8, 9}) ChannelInUse[static_cast<size_t>(c)] = vbTrue;
    ChannelActive.fill(vbTrue);
    TrackHidden[3] = 1;
    SongLength = 6;
    e.LoadSongIntoScore();
    EXPECT_EQ(editor.config.trebleCount, 1);
    EXPECT_EQ(editor.config.bassCount, 1);
    EXPECT_EQ(editor.config.drumCount, 2);
    const std::array<bool, 12> chosen{false, true, true, false, false, false, false, false, true, true, false, false};
    EXPECT_EQ(editor.config.channelChecked, chosen);
    EXPECT_TRUE(editor.config.channelBass[2]);
    EXPECT_FALSE(editor.config.channelBass[1]);
    EXPECT_EQ(e.State.notatedLength % 16, 0);

    // The clef by the mean staff step of the first ten notes.
    struct Clef { int row; bool treble, bass; };
    for (const Clef& c : {Clef{60, true, false}, Clef{100, false, true}}) {
        resetSongState();
        e.ScoreChannels[4] = vbTrue;
        for (int i = 0; i < 10; ++i) note(4, 2 * i, 1, c.row);
        for (int i = 10; i < 30; ++i) note(4, 2 * i, 1, c.treble ? 100 : 40);   // later notes do not count
        const ScoreEngine::PageState before = e.State;
        e.TrebleClefFlag = e.BassClefFlag = 0;
        e.ChooseChannelClef(4, ScoreSong::take(), 60);
        EXPECT_EQ(e.TrebleClefFlag == vbTrue, c.treble) << c.row;
        EXPECT_EQ(e.BassClefFlag == vbTrue, c.bass) << c.row;
        // Choosing a clef leaves the page state alone.
        EXPECT_EQ(e.State.notatedLength, before.notatedLength);
    }
}

// ------------------------------------------------------------ further staves

TEST_F(ScoreBuildTest, FurtherStavesWriteTheSameMeasuresUnderTheLead)
{
    // Lead: quarters on channel 0; channel 1: a half note tied over the bar
    // at 16 (steps 8..23), then a half note.
    for (int s = 0; s < 32; s += 4) note(0, s, 4, 60);
    note(1, 8, 16, 64);
    note(1, 24, 8, 64);
    ChannelActive.fill(vbTrue);
    editor.config.channelChecked = {true, true};
    editor.config.trebleCount = 2;
    build();
    ASSERT_EQ(e.LastBuild.pagesRendered, 1);
    // Lead on the first staff, channel 1 on the second (32 + gap 30 lower).
    QList<int> leadY, secondY;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* g = std::get_if<GlyphOp>(&op)) {
            if (g->glyph == GlyphId::Note4Up || g->glyph == GlyphId::Note4Dn) leadY << g->y;
            if (g->glyph == GlyphId::Note2Up || g->glyph == GlyphId::Note2Dn) secondY << g->y;
        }
    EXPECT_EQ(leadY.size(), 8);
    // The tied half note: its first half in measure 1, its rest at the start
    // of measure 2 (carried for this channel), then the half note at 24.
    EXPECT_EQ(secondY.size(), 3);
    for (int y : secondY) EXPECT_GT(y, leadY.value(0) + 40);
    // One bar through both staves per measure: 80 .. 80 + 32 + 30 + 32.
    int systemBars = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op))
            if (l->x1 == l->x2 && l->x1 > 20 && l->y1 == 80 && l->y2 == 80 + 94) ++systemBars;
    EXPECT_EQ(systemBars, 3);       // the bar at 16 and the closing double bar
}


TEST_F(ScoreBuildTest, RestOfACutMeasureWiderThanALineStaysWhole)
{
    // On a narrow page: sixteenths on the lead staff over longer notes on
    // the second staff, so the measure can only be cut where the second
    // staff starts a note (or a piece of its dotted half). The first line
    // takes the measure's start; what is left is wider than a line however
    // it is cut, so the second line holds all of it, pressed in, and no
    // third line is needed.
    for (int s = 0; s < 16; ++s) note(0, s, 1, 60);
    note(1, 0, 2, 64);
    note(1, 2, 12, 64);
    note(1, 14, 2, 64);
    ChannelActive.fill(vbTrue);
    editor.config.channelChecked = {true, true};
    editor.config.trebleCount = 2;
    editor.setPageSize(QSize(150, 1123));
    build();
    ASSERT_EQ(e.LastBuild.pagesRendered, 1);
    ASSERT_EQ(e.LastBuild.systemMeasures.size(), 2u);
    QList<QList<int>> lines;
    for (const QString& l : editor.pages.value(0)) {
        if (l.startsWith(QLatin1String("Line "))) lines.append(QList<int>());
        else if (l.startsWith(QLatin1String("Beat: ")) && !lines.isEmpty()) lines.last() << l.mid(6).toInt();
    }
    ASSERT_EQ(lines.size(), 2);
    ASSERT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[0].first(), 0);
    QList<int> all = lines[0] + lines[1], every;
    for (int s = 0; s < 16; ++s) every << s;
    EXPECT_EQ(all, every);
    EXPECT_GE(lines[1].size(), 8);
}
