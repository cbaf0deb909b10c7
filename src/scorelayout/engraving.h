// The engraver's view of a system, shared by its files: the meter's beat
// groups, a measure of every staff read as marks (notes and rests of plain or
// dotted values, their signs, stems, ties and beams) and the ink each mark
// will leave, from which the columns of a system are spaced.
//
//   scoremeasures.cpp  the meter and the reading of a staff's measure
//   scoremarks.cpp     the glyphs of a mark and the ink it reaches
//   scorecolumns.cpp   measures of every staff, their shared columns, spacing
//                      and the measures of a system
//   scorestaff.cpp     one staff of a system drawn
//   scoresystems.cpp   the systems of a page: staves stacked, bars, the page
//
// Private to the score engine.
#pragma once

#include "scorelayout/keylayout.h"
#include "scorelayout/layoutsettings.h"
#include "scorelayout/notationpage.h"
#include "scorelayout/scoresong.h"
#include "scorelayout/staffplan.h"
#include "scorelayout/staffspace.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace melvora::engraving {

// ------------------------------------------------------------ the meter

struct MeterGrid {
    int npm = 16;
    double whole = 16;
    std::vector<int> bounds;       // beat-group boundaries in the measure: 0 first, npm last
    std::vector<int> beamBounds;   // where eighth beams may run to
    int align = 4;                 // pieces start on multiples of this (or of their own length)

    int groupAt(int p, const std::vector<int>& b) const
    {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (p < b[i + 1]) return static_cast<int>(i);
        return static_cast<int>(b.size()) - 2;
    }
    bool isBound(int p) const { return std::find(bounds.begin(), bounds.end(), p) != bounds.end(); }
};

// The beat groups of a measure of `npm` steps in a meter of `beats` of a
// note `value` (`whole` steps in a whole note).
MeterGrid meterGrid(int npm, double whole, int beats, int value);

struct Piece {
    int at = 0, len = 0;
    int value = 4;
    bool dotted = false;
};

// ------------------------------------------------------------ marks

struct Mark {
    Piece piece;
    bool rest = false, measureRest = false;
    int row = -1;
    int note = -1;              // step where its song note begins
    bool tieIn = false, tieOut = false;
    int headY = 0;              // head centre below the staff's top line (written)
    int octaves = 0;            // written this many octaves below (+) or above (-) its sound
    std::optional<GlyphId> sign;
    bool stemUp = true;
    int beam = -1;              // beam group of the staff's measure
    int stemReach = 64;         // a beamed stem's reach from its head's centre to its beam, at most
    int stub = 0;               // a lone beamed sixteenth's stub points left (-1) or right (+1)
    int left = 6, right = 6;    // ink either side of the column
    int inkLeft = 6;            // the same left of it without the end of a tie into it (which crosses the bar)
    int inkRight = 6;           // the same right of it without the end of a tie out of it (which crosses the bar)
    std::vector<QRect> ink;     // its ink around its column (see measureMark)
    std::vector<QRect> boxes;   // its head, sign, rest and ledger lines as whole boxes
    // Every pixel its flags, dot and sign touch (faint edges included), kept
    // clear of the next mark's rest and sign, and every pixel of those.
    std::vector<QRect> leadEdges, followEdges;
    QRect tieInEnd, tieOutEnd;  // the ends of its ties next to its head (none when it has none)
};

struct BeamGroup {
    std::vector<int> marks;
    bool up = true;             // its stems go up (a kneed group: its first note's)
    bool kneed = false;         // stems of its low notes go up, of its high notes down, to a beam between them
    bool sixteenths = false;
};

struct StaffMeasure {
    std::vector<Mark> marks;
    std::vector<BeamGroup> beams;
};

struct MeasureContent {
    int index = 0;              // measure number from the song's start, 0 first
    std::vector<StaffMeasure> staves;
    std::vector<int> columns;   // steps of the measure where marks start
    int from = 0, to = 0;       // the steps it holds (a measure wider than a line is set in parts)
    bool endsMeasure = true;
};

// The alteration the key gives each letter.
std::array<int, 7> keyAlterations(ScoreKey k);

// The octaves each note of a staff is written away from its sound (see
// Mark::octaves), by the step where its song note begins.
using Registers = std::map<int32_t, int>;

struct EngraveContext {
    MeterGrid meter;
    std::vector<PlannedStaff> staves;
    std::array<int, 7> keyAlter{};
    bool flats = false;
    bool join = false;
    int joinSize = 4;
    int32_t songEnd = 0;        // steps, whole measures
    const std::map<int, Registers>* registers = nullptr;    // by channel (chooseRegisters)
};

// Where each note of a channel is written on a staff of `kind`: at its pitch
// or an octave or more away under an octave sign. The register is chosen for
// passages, not note by note: the notes of a beam group, of a run (quick
// notes by step, no rest between) and of a tie share one, the one with the
// fewest ledger lines over them. A register holds on while the melody stays
// near the threshold, and changes only where the written notes still rise
// and fall with the sounding ones (no note drawn level with one an octave
// away, or lower than one it sounds above, across a sign's start or end: a
// beam group is split at the sign rather than that, its beam ending there).
// No head is written beyond four ledger lines while an octave sign (up to
// four octaves) can bring it nearer.
// The notes up to step `to` are weighed (the song's end at most).
Registers chooseRegisters(const EngraveContext& cx, int channel, StaffKind kind, const ScoreSong& song, int32_t to);

// The same choice made a part at a time, for a long staff takes a while:
// each advance() goes on until the choice is made or `goOn` (asked after
// every part: a measure read, a measure's beams, a few notes weighed)
// says to stop. The song must outlive it.
class RegisterChoice {
public:
    RegisterChoice(const EngraveContext& cx, int channel, StaffKind kind, const ScoreSong& song, int32_t to);
    ~RegisterChoice();
    RegisterChoice(RegisterChoice&&) noexcept;
    RegisterChoice& operator=(RegisterChoice&&) noexcept;
    // True once the registers are chosen.
    bool advance(const std::function<bool()>& goOn);
    bool done() const;
    const Registers& registers() const;

    struct Work;    // what its stages share (scoremeasures.cpp)
private:
    std::unique_ptr<Work> work_;
};
// What the engraving of a build's pages knows of it: meter, staves, key,
// beams and the notated range (`notatedLength` steps), on `staves`.
EngraveContext engraveContextOf(const LayoutSettings& s, const std::vector<PlannedStaff>& staves, int32_t notatedLength);

// The cells of one channel over the measure starting at `from`, as notes and rests.
StaffMeasure readStaffMeasure(const EngraveContext& cx, int channel, StaffKind kind, int32_t from,
                              const ScoreSong& song);

// ------------------------------------------------------------ the layout context

// What the stages of a page's engraving hand on to each other: the build's
// settings and song (both read only), the page's geometry and the measures
// read so far.
struct LayoutContext {
    LayoutContext(const LayoutSettings& s, const ScoreSong& sg) : settings(s), song(sg) {}
    const LayoutSettings& settings;
    const ScoreSong& song;
    EngraveContext engrave;
    int npm = 16;                   // steps per measure
    int measureCount = 0;           // measures of the notated range
    int pageWidth = 0, pageHeight = 0;
    int right = 0;                  // where a system's staff lines end
    int lineStart = 0;              // where a line's columns begin
    int available = 0;              // the width a system's measures fill
    int headerHeight = 0, staffGap = 0;
    int timeSigX = 0;
    bool scoreStart = false;        // the page opens the score: its first system carries the time signature
    double lastStretch = 0;         // how far the score's last full line was spread (carried from page to page); 0: none yet
    double baseRoom = 10;           // room between two columns before stretching
    NotationFont pageFont;          // the time signatures take it
    NotationFont numberFont;        // bar and line numbers
    // The measures read so far, and parts of them (measure, first step, end
    // step) set or tried on a line of their own. An entry is never rewritten:
    // a system keeps pointing at the measures it holds while other cuts are
    // tried.
    std::map<int, MeasureContent> measures;
    std::map<std::tuple<int, int, int>, MeasureContent> parts;
};

// ------------------------------------------------------------ measures and columns

// Measure m read for every staff of the system (scorecolumns.cpp).
const MeasureContent& measureAt(LayoutContext& lc, int m);
// The steps [from, to) of measure m, to be set on a line of their own: `to`
// is a column where every staff starts a note or rest, so nothing sounds
// over the cut; beams across it are broken into flags.
const MeasureContent& measurePart(LayoutContext& lc, int m, int from, int to);
// Columns of a measure where every staff starts something.
std::vector<int> sharedColumns(const MeasureContent& mc);

// ------------------------------------------------------------ spacing

// Column positions of a measure from its opening bar, and its width.
struct MeasureSpacing {
    std::vector<double> x;
    double width = 0;
    double ownWidth = 0;        // what its own marks need, up to its closing bar
    double lineEndWidth = 0;    // the same at a line's end, where a note tied over the bar shows half its tie
    double roomEnd = 0;         // where its last notes' room by length ends: the next measure's first column at least
};
// The shortest time between two columns of a measure (at least 1).
int shortestStep(const LayoutContext& lc, const MeasureContent& mc);
// Room between columns: the same for every column (symmetrical) or growing
// with the time to the next one from the shortest in the system
// (proportional); never less than the marks need.
// `opensLine`: the measure opens a line (a note tied into it leaves room for
// its half tie). `springs`: the share kept of the room the columns take by
// their time and the notes by their length, an eighth's room and the ink's
// clearances aside (below 1 when a line is pressed a little to keep one
// more measure). `memo`: what is known of its marks' ink while their line is set.
struct InkMemo;
MeasureSpacing spaceMeasure(const LayoutContext& lc, const MeasureContent& mc, int shortest, bool opensLine, double springs = 1.0,
                            InkMemo* memo = nullptr);
// The measures of a line side by side: each one's last notes keep their room
// up to the next measure's first column (which stands a staff space of paper
// and more after the bar line); the last keeps room for the half ties that
// leave the line.
void joinMeasures(std::vector<MeasureSpacing>& line);

// ------------------------------------------------------------ systems

// One line of the score: its measures, their spacing and the stretch that
// fills the line, and its bar lines.
struct SystemLine {
    std::vector<const MeasureContent*> measures;
    std::vector<MeasureSpacing> spacing;
    double stretch = 1;
    std::vector<double> barX;       // the opening bar, then each measure's closing bar
    int right = 0;                  // where its staff lines end
    bool last = false;              // the score's last system
};
// The system that starts with measure m (at step partFrom of it): the whole
// measures that fit the line (`most` at most), spread over it.
SystemLine setSystem(LayoutContext& lc, int m, int partFrom, int most = 1 << 30);

// ------------------------------------------------------------ drawing

// Staff k of a system drawn on a sheet of its own, its top line at y 0
// (scorestaff.cpp). The score's first system carries the time signature.
NotationPage drawStaff(const LayoutContext& lc, const SystemLine& sys, size_t k, int systemOnPage);

// ------------------------------------------------------------ pages

// The staves of a system stacked as far apart as their marks reach.
struct StaffStack {
    std::vector<int> tops, heights;
    int inkBottom = 0;
    int headsBelow = 0;         // how far heads reach under its last staff (its line on a percussion staff)
};
// `above`: the system above it on the page (none for the page's first).
StaffStack stackStaves(const LayoutContext& lc, const SystemLine& sys, const std::vector<NotationPage>& sheets,
                       int topLimit, const StaffStack* above);
// The lead staff's notes and rests as the trace list has them.
QStringList leadStaffTrace(const LayoutContext& lc, const SystemLine& sys, int leadStaff);
// Staff lines, bar lines and the staves' sheets onto the page.
void placeSystem(NotationPage& page, const LayoutContext& lc, const SystemLine& sys, const StaffStack& stack,
                 const std::vector<NotationPage>& sheets, bool startRepeat);

// A page's systems engraved a few at a time: where the page stands between
// two of them.
struct PageEngraving {
    PageEngraving(const LayoutSettings& s, const ScoreSong& sg) : lc(s, sg) {}
    LayoutContext lc;
    std::map<int, Registers> chosen;    // the registers of a page that chose them itself
    int leadStaff = 0;
    int measure = 0;                    // where the next system begins: its measure,
    int partFrom = 0;                   // and the step in it when the line goes on inside it
    int laterLineStart = 0;             // where a line without the time signature begins its notes
    int nextTopLimit = 0;               // the next system keeps below it
    int systems = 0;                    // the systems on the page so far
    StaffStack above;                   // the last of them
};

// ------------------------------------------------------------ glyphs and ink

// Around a head's centre: its augmentation dot's centre (right; up a half
// space when the head is on a line) and its ledger lines, a little longer
// than the head on either side, short of the dot and of a sign before it.
constexpr int DotDx = 10;
constexpr int LedgerLeft = -6, LedgerRight = 6;
inline int dotY(int headY) { return ((headY % 8) + 8) % 8 == 0 ? headY - 3 : headY; }

// A tie leaves its head this far right of its centre (after the dot of a
// dotted head) and reaches the next head this far left of its centre, a
// little below a head whose stem goes up (above one whose stem goes down).
constexpr int TieFromHead = 2, TieFromDot = DotDx + 4, TieToHead = 2;
constexpr int TieBelowHead = 5;
// Half a tie over a line break, and a whole tie between two heads, is a
// staff space and a half long at least.
constexpr int HalfTieLength = 12;
constexpr int TieLength = 12;
// Where half a tie taken up on a new line starts on a staff of `kind`: after
// the clef and key signature, and clear by four blank pixels and more of a
// key signature's sign at its height (`tieY`, bowing `below` or above).
int halfTieStart(ScoreKey key, StaffKind kind, int tieY, bool below);
inline int tieY(const Mark& m) { return m.stemUp ? m.headY + TieBelowHead : m.headY - TieBelowHead; }

struct GlyphPlace {
    GlyphId g;
    int dx, dy;                 // top-left from the head centre
};

// A note on two or more ledger lines has its stem drawn on to the staff's
// middle line (y 16), the glyph's stem being three staff spaces: the pixels
// the stem grows by (0 for any other note). The glyph's stem ends 24 px above
// (25 below) the head's centre.
constexpr int MiddleLine = StaffHeight / 2;
inline int stemGrowth(int headY, bool up)
{
    if (up && headY >= 48) return std::max(0, headY - 24 - MiddleLine);
    if (!up && headY <= -16) return std::max(0, MiddleLine - (headY + 25));
    return 0;
}
// The flag glyph of an eighth or sixteenth, placed like its note glyph.
GlyphId flagGlyph(int value, bool up);

// The head glyph of a note value (stem up or down) and of a sign, placed from
// the head centre; the glyph of a rest and its x from the rest's column.
GlyphPlace noteGlyph(int value, bool up);
GlyphPlace signGlyph(GlyphId g);
GlyphId restGlyph(int value);
int restGlyphDx(GlyphId g);

inline int tieStart(const Mark& m) { return m.piece.dotted ? TieFromDot : TieFromHead; }

// The ink of a mark as it will be drawn: boxes relative to its column (x)
// and the staff's top line (y), and how far it reaches either side (the ends
// of its ties included).
void measureMark(Mark& mk, bool percussion);

// Blank pixels kept between the ink of any two marks of a staff: a fifth of
// a staff space (8 px) at least.
constexpr int ClearPixels = 2;

// Where the clef and key signature of a line end on a staff of `kind` (the
// right-most column of their ink; 0 on a percussion staff).
int keySignatureRight(ScoreKey key, StaffKind kind);

// How far right of mark a's column mark b's column must stand so that their
// ink keeps a clear gap where they reach the same height.
int distanceBetween(const Mark& a, const Mark& b);

// A note's stem as a line one pixel wide around its column (none for a rest
// or a whole note); a beamed stem to the furthest its beam may lie.
std::optional<QRect> stemOf(const Mark& m, bool percussion);
// Where two marks' clusters read as one unless half a staff space more
// parts them than their ink needs: how far right of a's column b's column
// stands at least for that. Two stems at heights they share stand a staff
// space apart; a sign that would stand under or over the head before it,
// less than six blank pixels away, stands beside it.
int clusterDistance(const Mark& a, const Mark& b, bool percussion);

// How far a mark's ink can reach towards its neighbours in a clearance
// check: `right` as the earlier mark, `left` as the later one. A mark whose
// column stands `right - left + ClearPixels + 1` or more left of another's
// can never be the one that pushes it on: distanceBetween(a, b) is at most
// a's right minus b's left plus that gap.
struct InkReach {
    int right = 0, left = 0;
};
InkReach inkReach(const Mark& m);
inline int reachBound(const InkReach& a, const InkReach& b) { return a.right - b.left + ClearPixels + 1; }

// The distances between marks and their reach, kept while a line is set
// (spaced again as it is pressed; its marks stay where they are meanwhile).
struct InkMemo {
    struct PairHash {
        size_t operator()(const std::pair<const Mark*, const Mark*>& p) const
        {
            return std::hash<const Mark*>()(p.first) * 31 + std::hash<const Mark*>()(p.second);
        }
    };
    std::unordered_map<std::pair<const Mark*, const Mark*>, int, PairHash> distances;
    std::unordered_map<const Mark*, InkReach> reaches;
    int distance(const Mark& a, const Mark& b)
    {
        const auto [it, added] = distances.try_emplace({&a, &b}, 0);
        if (added) it->second = distanceBetween(a, b);
        return it->second;
    }
    InkReach reach(const Mark& m)
    {
        const auto [it, added] = reaches.try_emplace(&m);
        if (added) it->second = inkReach(m);
        return it->second;
    }
};

// ------------------------------------------------------------ beams

// A beamed note as its beam sees it: its stem's column, its head's centre
// (y), its value and dot, and which way its stem goes.
struct BeamNote {
    int stemX = 0, headY = 0;
    int value = 8;
    bool dotted = false;
    bool toMiddle = false;      // its stem reaches the staff's middle line at least
    int signLeft = 1 << 20;     // the ink of its sign (none: far right)
    int signRight = 1 << 20, signTop = 0, signBottom = 0;
    bool up = true;
};

// A line of a beam: width 3 for a beam of eighths, 2 for the beams of a
// group with sixteenths (whole or a stub).
struct BeamLine {
    int x1, y1, x2, y2, width;
};

// How a group's beam lies: it follows the line from its first head to its
// last by half their distance, a staff space at most (flat when an inner
// head stands out beyond both ends), as near the heads as lets the stem
// nearest to it keep its glyph's three staff spaces. A kneed beam (stems up
// and down) lies between its high and its low heads, each stem three staff
// spaces long at least, as near the staff's middle line as that allows.
// `stemEnd` is where each stem meets the beam (the far edge of the beam's
// lines at it); `lines` the beam's lines (the primary beam's outer edge
// first), sixteenths' beams over runs of sixteenths and a stub on a lone
// sixteenth, pointing into the group, short of the next note's sign.
struct BeamShape {
    std::vector<int> stemEnd;
    std::vector<BeamLine> lines;
};
BeamShape shapeBeam(const std::vector<BeamNote>& notes);
// Whether a kneed beam fits between the heads of `notes` (their stems up and
// down as they are), flat, keeping every stem its length.
bool kneeFits(const std::vector<BeamNote>& notes);
// Where the stub of note i of a beamed group points: -1 left, +1 right, 0
// for a note that has none (an eighth, or a sixteenth beside another).
// `sixteenth` and `dotted` tell each note's value.
int stubSide(const std::vector<bool>& sixteenth, const std::vector<bool>& dotted, size_t i);
// A stub is a note head wide; its stem stands this far from the stem it
// points to at least.
constexpr int StubLength = 8;
constexpr int StubColumnGap = StubLength + 6;
// The stems of a kneed beam's neighbours, one up and one down, stand two
// staff spaces apart at least, so that the beam between them reads.
constexpr int KneedStemGap = 2 * StaffSpace;

// ------------------------------------------------------------ octave signs

// The text of an octave sign over notes written `octaves` below their sound
// (above it when negative): "8va", "15ma", "8vb", ...; its font and width.
QString octaveSignText(int octaves);
NotationFont octaveSignFont(const NotationFont& numberFont);
int octaveSignWidth(int octaves);
// A sign's text begins this far left of its first head's column; its end
// hook keeps this far right of its text's end at least.
constexpr int OctaveSignLead = 5;
constexpr int OctaveHookGap = 3;

// ------------------------------------------------------------ time signature

// The ink width of a time signature's wider number.
int timeSignatureWidth(double beats, double value);
// The beats over the note value in engraved digits, each two staff spaces
// high: the beats from `mid` - 16 to `mid`, the value from `mid` to `mid` + 16
// (`mid`: a staff's middle line, a percussion staff's line), both numbers
// centred on the wider one's ink, which begins at `left`.
void paintTimeSignature(NotationPage& sheet, int left, int mid, double beats, double value);

// The width of a text printed in font f.
int textWidth(const NotationFont& f, const QString& text);

// How high and how low the marks on a sheet reach over the columns x0..x1
// (`none` when they reach no further).
int topOfInk(const NotationPage& sheet, int x0, int x1, int none);
int bottomOfInk(const NotationPage& sheet, int x0, int x1, int none);

} // namespace melvora::engraving
