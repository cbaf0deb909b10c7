// The score checker of the notation check tests: the songs it writes into
// the song arrays, what it reads back from the display list of every page
// (staves, systems, heads, rests, bars, signs, ties, numbers), the checks of
// each staff against its channel's part and of every page as a whole, and
// the fixture that builds a score and runs them.
#pragma once

#include "pagetext.h"
#include "scorelayout/glyphs.h"
#include "scorelayout/pagerenderer.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/staffspace.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QRect>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace melvora::notationcheck {

using Kind = ScoreEngine::StaffKind;

// ------------------------------------------------------------------ the song

struct Meter {
    const char* name;
    int beats, value, steps;        // beats of a note value; steps per measure
};

struct SongNote {
    int start, length, row;
};

// One channel's notes, in order.
using Part = std::vector<SongNote>;

void writePart(int channel, const Part& part);

// Random lengths of 1 to 40 steps and rests of 1 to 6, up to `steps`.
Part randomPart(std::mt19937& rng, int steps, int lowKey, int highKey);

// ------------------------------------------------------------------ what the pages show

struct Staff {
    Kind kind;
    int channel;
    int planIndex;
    int page;
    int top;                 // top line (a percussion staff: its line)
    int bottom;
    int system;              // counted over the whole score
    int right;               // where its lines end
};

struct SystemBox {
    int page, top, bottom, right;
    std::vector<int> bars;   // x of its bar lines, left to right
    std::vector<int> barNumber;   // measure number ending at each bar
};

struct Symbol {
    enum Type { Head, Rest, Bar };
    Type type = Head;
    int x = 0, y = 0;
    double steps = 0;        // a head's or rest's value
    bool measureRest = false;
    int page = 0, system = 0, staff = -1;
    QRect box;               // ink of a head or rest
    std::optional<GlyphId> sign;
    int octaveShift = 0;     // octaves the head sounds above its writing
    int step = -1;           // song step it starts at (found while matching)
    int dotX = -1;           // a dotted head: its dot's centre
    int stemX = -1;          // a stemmed head: its stem's column
    int beamX1 = -1, beamX2 = -1;   // a beamed head: the columns its beam spans
};

struct Ottava {
    int page, x0, x1, y, shift;
};

// One mark's ink as a musician sees it on the page, for the clearance between
// marks: pixel runs (ink at least half opaque) and what the mark belongs to.
struct Ink {
    enum Kind { Note, Whole, Dot, Rest, Sign, KeySign, Clef, TimeSig, Ledger, Stem, Beam, Tie, Octave, Flag };
    Kind kind = Note;
    int page = 0, staff = -1;
    QRect box;                       // around every run
    std::vector<QRect> runs;
    int hx = 0, hy = 0;              // a head's centre
    int stemX = -1;                  // a note glyph's stem column, a stem's x
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;   // a beam's or tie's ends
    int groupX1 = 0, groupX2 = 0;         // a beam line: the columns its whole group's beam spans
    int width = 0;                        // a beam line's width
    bool up = false;                 // a note glyph's (or flag's) stem goes up
    bool flagged = false;            // a note glyph with its flags
    std::vector<QRect> touched;      // runs of every pixel it touches, faint edges included
};

// A time signature's number as it stands on a staff: a digit glyph's ink or a text.
struct TimeNumber {
    int page = 0, staff = -1, system = -1;
    QRect ink;
    bool text = false;
};

struct Reading {
    std::vector<Staff> staves;
    std::vector<SystemBox> systems;
    std::map<int, std::vector<Symbol>> symbols;     // by staff index, in reading order
    std::vector<std::pair<int, QRect>> marks;        // (staff, ink) of signs, ledgers, texts, beams for overlaps
    std::vector<std::pair<int, LineOp>> ledgers;     // (page, line)
    std::vector<std::pair<int, TieOp>> ties;         // (page, tie)
    std::vector<std::pair<int, TextOp>> numbers;     // (page, bar number)
    std::map<int, std::array<int, 7>> keyOf;         // staff -> alteration per letter
    std::set<int> cutSystems;                        // systems ending inside a measure wider than a line
    std::vector<Ink> ink;                            // every mark, for the clearance between them
    std::vector<TimeNumber> timeNumbers;
    std::map<int, int> keyRight;                     // staff -> right edge of its clef and key signature
    QStringList problems;
    void problem(const QString& p)
    {
        if (problems.size() < 16) problems << p;
    }
};

inline QRect inkOf(GlyphId g) { return glyphInk(g); }

struct CheckSetup {
    double whole;
    int measure;
};

// Reads one page into the reading; staves take their kind from the plan.
void readPage(Reading& rd, int pageNo, const NotationPage& page, const ScoreEngine::StaffPlan& plan, double whole, int measure,
              int lineStart);

// Checks one planned staff (its instances in every system, in order) against
// its channel's part, and that its octave signs cover passages: one register
// over a tie, a beam group and a run (quick notes by step, no rest between)
// wherever one register holds them within four ledger lines; written notes
// that rise and fall with the sounding ones where a sign starts or ends; no
// sign over one or two notes that the register around them would hold, nor
// such notes left at a register between two signs.
void checkStaff(Reading& rd, const std::vector<int>& instances, const Part& part, const CheckSetup& cs, int songEnd,
                const QString& what);

// What holds for every page as a whole.
void checkPages(Reading& rd, const QString& what, int lineStart);

// What an engraver checks of every page: every mark clear of every other
// mark of its staff by a fifth of a staff space, no dot over the next note's
// sign or head, stems of notes on two or more ledger lines reaching the
// middle line (a kneed beam's notes: their beam), a staff space of paper
// after every bar line before the first ink of the bar, stems of
// neighbouring notes a staff space apart where they share heights (but for
// those of one beam), a sign six blank pixels and more under or over the
// head before it, stub beams a head wide,
// key signatures spaced, an incoming
// tie clear of the key signature's signs at its height,
// one time signature of two staff spaces per digit at the score's start,
// beams slanted with the notes within a staff space over stems of at most
// three and a half spaces (longer only to reach the middle line), a short
// last line spaced like the lines above (`columnRoom`: the room a column
// takes before a line is spread), and no measure alone on the last line
// under a line of three or more; an eighth or longer two staff spaces and a
// half from the next head on its staff (`whole`: steps in a whole note); a
// flag, dot or sign a quarter of a staff space, faint edges included, from
// the next column's rest or sign at its height; a dot clear of the columns
// of the rest after it; a stem drawn on from a note glyph in the glyph's own
// column.
void checkEngraving(Reading& rd, const QString& what, int lineStart, double columnRoom, double whole);

// ------------------------------------------------------------------ the fixture

class NotationCheck : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        ChannelActive.fill(vbTrue);
        editor.config.title = QStringLiteral("check");
        editor.config.headerHeight = 40;
        editor.config.staffGap = 30;
        editor.config.measureWidth = 100;
    }
    void meter(const Meter& m)
    {
        frmsetupValues().setTxtMeter(QString::number(m.beats));
        frmsetupValues().setNoteX(QString::number(m.value));
        frmsetupValues().setTxBeats(QString::number(m.steps));
        NotesPerMeasure = m.steps;
    }
    void counts(int treble, int bass, int drums)
    {
        editor.config.trebleCount = treble;
        editor.config.bassCount = bass;
        editor.config.drumCount = drums;
    }
    void choose(const std::vector<int>& channels)
    {
        editor.config.channelChecked.fill(false);
        for (int c : channels) editor.config.channelChecked[static_cast<size_t>(c)] = true;
    }
    void build()
    {
        editor.resetToFirstPage();
        e.BuildScore();
        writePages();
    }
    // One part alone, on channel 0 on a treble staff or on channel 2 on a
    // bass staff, in 4/4 with Join Notes as given (joinSize 0: off), built
    // and checked; the problems found.
    QStringList buildAndCheckOnePart(const Part& part, bool bass, int joinSize, const QString& what)
    {
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter({"4/4", 4, 4, 16});
        const int channel = bass ? 2 : 0;
        writePart(channel, part);
        choose({channel});
        editor.config.channelBass.fill(false);
        editor.config.channelBass[2] = true;
        counts(bass ? 0 : 1, bass ? 1 : 0, 0);
        editor.config.joinNotes = joinSize > 0;
        editor.config.joinSize = joinSize > 0 ? joinSize : 4;
        build();
        return check({{channel, part}}, what);
    }
    // MELVORA_CHECK_PAGES=folder: every score the checks build is written
    // there, a file per page holding its display list, caption and trace, so
    // that two versions of the engine can be compared page by page.
    void writePages();
    Reading read()
    {
        Reading rd;
        for (int p = 1; p <= editor.pageUpperBound(); ++p)
            if (ScorePage* pg = editor.page(p)) readPage(rd, p, pg->sheet, e.Plan, e.wholeSteps(), NotesPerMeasure, e.State.lineIndentX);
        return rd;
    }
    // Reads every page and checks each staff against its part.
    QStringList check(const std::map<int, Part>& parts, const QString& what)
    {
        const CheckSetup cs{e.wholeSteps(), NotesPerMeasure};
        Reading rd = read();
        if (rd.staves.empty()) return {what + QStringLiteral(": no staves")};
        std::map<int, std::vector<int>> instances;     // plan staff -> its staff in every system
        for (size_t i = 0; i < rd.staves.size(); ++i) instances[rd.staves[i].planIndex].push_back(static_cast<int>(i));
        for (const auto& [planStaff, list] : instances) {
            const int ch = e.Plan.staves[static_cast<size_t>(planStaff)].channel;
            auto it = parts.find(ch);
            if (it == parts.end()) continue;
            checkStaff(rd, list, it->second, cs, e.State.notatedLength, what);
        }
        checkPages(rd, what, e.State.lineIndentX);
        checkEngraving(rd, what, e.State.lineIndentX, std::clamp(double(e.State.measureWidth) / 8, 10.0, 40.0), e.wholeSteps());
        return rd.problems;
    }

    MemoryScorePort editor{QSize(816, 1056)};
    ScoreEngine e{editor};
    int builds_ = 0;
};

} // namespace melvora::notationcheck
