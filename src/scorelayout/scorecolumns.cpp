// The measures of a system and their columns.
//
// Every measure is read for every staff of the system and cut into notes and
// rests of plain (or dotted) values, grouped by the beats of the meter. The
// time positions where any staff starts a note or rest make one column grid
// for the whole system: heads that sound together stand above one another and
// a measure is as wide as its busiest staff needs. A system takes the whole
// measures that fit the line and is spread over it.
#include "scorelayout/engraving.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace melvora::engraving {

namespace {

// Columns of one staff stand at least this far apart.
constexpr int MinColumnGap = 12;
// The first column of a measure stands this much further from its opening
// bar than the room its ink needs would put it, a staff space of paper in
// all; the last column keeps as much less room before the closing bar.
constexpr int BarRoomShift = 3 * StaffSpace / 4;
// A line keeps one more measure when pressing the room its columns take by
// their time to this share (and its notes by their length to
// LeastLengthSprings) makes it fit; an eighth or longer keeps an eighth's
// room, a sixteenth a staff space and a half, and ink, clearances and the
// room after a bar line are never pressed. Notes pressed by their length no
// more than that keep a quarter's room wider than an eighth's, and the time
// pressed by a fifth saves a line where the staff space after every bar line
// would add one.
constexpr double LeastSprings = 0.80;
constexpr double LeastLengthSprings = 0.95;


// The least room from a note or rest to the next on its staff, by its
// length as engravers space it: a sixteenth a staff space and a half
// (MinColumnGap), an eighth two staff spaces and a half, longer values a
// little more for each doubling. (Half a pixel over, so that the columns
// keep it when they are rounded to whole pixels.)
double durationRoom(const LayoutContext& lc, const Mark& mk, double springs = 1.0)
{
    if (mk.measureRest) return 0;
    const double eighth = lc.settings.wholeSteps / 8;
    const double d = mk.piece.len / std::max(1e-9, eighth);     // in eighths
    constexpr double Eighth = 2.5 * StaffSpace;
    double room;
    if (d >= 1) room = std::max(Eighth, Eighth * std::pow(d, 0.25) * std::max(springs, LeastLengthSprings));
    else if (d > 0.5) room = MinColumnGap + (Eighth - MinColumnGap) * (d - 0.5) / 0.5;
    else room = MinColumnGap;
    return room + 0.5;
}

// The room given to a time of `delta` steps between two columns.
double columnRoom(const LayoutContext& lc, int delta, int shortest, double springs = 1.0)
{
    if (!lc.settings.proportionalSpacing) return lc.baseRoom * springs;
    return lc.baseRoom * springs * std::sqrt(double(std::max(1, delta)) / shortest);
}

// What the width of a line needs of a measure's spacing (its first column:
// `lead`), kept while a line is set: a measure is spaced again only for
// another shortest step, place on the line or pressing.
struct SpacedWidths {
    double width = 0, ownWidth = 0, roomEnd = 0, lead = 0;
};
using SpacingMemo = std::map<std::tuple<const MeasureContent*, int, bool, double>, SpacedWidths>;

// The width of a list of measures spaced for the shortest step `shortest`,
// the first opening a line, each measure joined to the next as
// joinMeasures joins them.
double widthOf(const LayoutContext& lc, const std::vector<const MeasureContent*>& list, int shortest, double springs = 1.0,
               SpacingMemo* memo = nullptr, InkMemo* ink = nullptr)
{
    std::vector<SpacedWidths> line;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto key = std::make_tuple(list[i], shortest, i == 0, springs);
        if (memo)
            if (const auto it = memo->find(key); it != memo->end()) {
                line.push_back(it->second);
                continue;
            }
        const MeasureSpacing g = spaceMeasure(lc, *list[i], shortest, i == 0, springs, ink);
        line.push_back({g.width, g.ownWidth, g.roomEnd, g.x.empty() ? 0 : g.x.front()});
        if (memo) memo->emplace(key, line.back());
    }
    double t = 0;
    for (size_t i = 0; i < line.size(); ++i)
        t += i + 1 < line.size() ? std::max(line[i].ownWidth, line[i].roomEnd - line[i + 1].lead) : line[i].width;
    return t;
}

} // namespace

// ------------------------------------------------------------ measures

const MeasureContent& measureAt(LayoutContext& lc, int m)
{
    auto it = lc.measures.find(m);
    if (it != lc.measures.end()) return it->second;
    const int npm = lc.npm;
    MeasureContent mc;
    mc.index = m;
    std::vector<int> cols;
    for (const PlannedStaff& st : lc.engrave.staves) {
        StaffMeasure sm;
        if (st.channel >= 0) {
            sm = readStaffMeasure(lc.engrave, st.channel, st.kind, int32_t(m) * npm, lc.song);
        } else {
            Mark mk;
            mk.rest = mk.measureRest = true;
            mk.piece = Piece{0, npm, 1, false};
            sm.marks.push_back(mk);
            measureMark(sm.marks.back(), st.kind == StaffKind::Percussion);
        }
        for (const Mark& mk : sm.marks) cols.push_back(mk.piece.at);
        mc.staves.push_back(std::move(sm));
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    mc.columns = cols;
    mc.to = npm;
    return lc.measures.emplace(m, std::move(mc)).first->second;
}

const MeasureContent& measurePart(LayoutContext& lc, int m, int from, int to)
{
    const MeasureContent& whole = measureAt(lc, m);
    if (from == 0 && to == lc.npm) return whole;
    auto it = lc.parts.find({m, from, to});
    if (it != lc.parts.end()) return it->second;
    MeasureContent mc;
    mc.index = m;
    mc.from = from;
    mc.to = to;
    mc.endsMeasure = to == lc.npm;
    for (int c : whole.columns)
        if (c >= from && c < to) mc.columns.push_back(c);
    for (size_t k = 0; k < whole.staves.size(); ++k) {
        const StaffMeasure& src = whole.staves[k];
        StaffMeasure sm;
        std::vector<int> newIndex(src.marks.size(), -1);
        for (size_t i = 0; i < src.marks.size(); ++i)
            if (src.marks[i].piece.at >= from && src.marks[i].piece.at < to) {
                newIndex[i] = static_cast<int>(sm.marks.size());
                sm.marks.push_back(src.marks[i]);
                sm.marks.back().beam = -1;
            }
        for (const BeamGroup& bg : src.beams) {
            BeamGroup nb = bg;
            nb.marks.clear();
            for (int i : bg.marks)
                if (newIndex[static_cast<size_t>(i)] >= 0) nb.marks.push_back(newIndex[static_cast<size_t>(i)]);
            if (nb.marks.size() != bg.marks.size()) {
                // A note cut from its group keeps its flag, its stem by its own pitch.
                const bool perc = lc.engrave.staves[k].kind == StaffKind::Percussion;
                for (int i : nb.marks) {
                    Mark& mk = sm.marks[static_cast<size_t>(i)];
                    mk.stemUp = perc || mk.headY > 16;
                    mk.stemReach = Mark{}.stemReach;
                }
                continue;
            }
            for (int i : nb.marks) sm.marks[static_cast<size_t>(i)].beam = static_cast<int>(sm.beams.size());
            sm.beams.push_back(nb);
        }
        for (Mark& mk : sm.marks) measureMark(mk, lc.engrave.staves[k].kind == StaffKind::Percussion);
        mc.staves.push_back(std::move(sm));
    }
    return lc.parts.emplace(std::tuple{m, from, to}, std::move(mc)).first->second;
}

std::vector<int> sharedColumns(const MeasureContent& mc)
{
    std::vector<int> out;
    for (int c : mc.columns) {
        bool all = c > mc.from;
        for (const StaffMeasure& sm : mc.staves)
            all = all && std::any_of(sm.marks.begin(), sm.marks.end(), [&](const Mark& mk) { return mk.piece.at == c; });
        if (all) out.push_back(c);
    }
    return out;
}

// ------------------------------------------------------------ spacing

int shortestStep(const LayoutContext& lc, const MeasureContent& mc)
{
    int shortest = lc.npm;
    for (size_t i = 0; i < mc.columns.size(); ++i) {
        const int next = i + 1 < mc.columns.size() ? mc.columns[i + 1] : lc.npm;
        shortest = std::min(shortest, next - mc.columns[i]);
    }
    return std::max(1, shortest);
}

MeasureSpacing spaceMeasure(const LayoutContext& lc, const MeasureContent& mc, int shortest, bool opensLine, double springs, InkMemo* memo)
{
    InkMemo own;
    InkMemo& ink = memo ? *memo : own;
    MeasureSpacing g;
    const size_t n = mc.columns.size();
    g.x.assign(n, 0);
    std::vector<int> lastCol(mc.staves.size(), -1);
    std::vector<const Mark*> lastMark(mc.staves.size(), nullptr);
    // The octave sign over each staff's last note, and the column of its
    // first note in the measure (-1: it may have begun before).
    constexpr int NoSign = 1 << 20;
    std::vector<int> signOctaves(mc.staves.size(), NoSign), signFrom(mc.staves.size(), -1);
    // The marks before the last of each staff, in column order, with how far
    // right each may reach; those before `reachable` stand too far left to
    // push any later mark on (the columns only move right).
    struct Earlier {
        size_t col;
        const Mark* mark;
        int right;
    };
    std::vector<std::vector<Earlier>> earlier(mc.staves.size());
    std::vector<size_t> reachable(mc.staves.size(), 0);
    int leftmost = 0;           // the furthest left any mark of the measure reaches
    for (const StaffMeasure& sm : mc.staves)
        for (const Mark& mk : sm.marks)
            if (!mk.measureRest) leftmost = std::min(leftmost, ink.reach(mk).left);
    for (size_t i = 0; i < n; ++i) {
        double x = i == 0 ? 0 : g.x[i - 1] + columnRoom(lc, mc.columns[i] - mc.columns[i - 1], shortest, springs);
        for (size_t k = 0; k < mc.staves.size(); ++k)
            for (const Mark& mk : mc.staves[k].marks) {
                if (mk.piece.at != mc.columns[i]) continue;
                // After the bar line a staff space of paper before the
                // first ink (a stem down or a sign included; a tie into the
                // measure crosses the bar); at a line's start the clef and
                // key signature leave room already.
                x = std::max(x, double(mk.left + 3));
                if (i == 0 && !opensLine) x = std::max(x, double(mk.inkLeft + 3 + BarRoomShift));
                // A note taken up on a new line leaves room for its half tie
                // after the clef and key signature.
                if (opensLine && i == 0 && mk.tieIn && !mk.rest)
                    x = std::max(x, double(halfTieStart(lc.settings.key, lc.engrave.staves[k].kind, tieY(mk), mk.stemUp) + HalfTieLength
                                           + TieToHead + 2 - lc.lineStart));
                if (lastMark[k]) {
                    const Mark& a = *lastMark[k];
                    const bool perc = lc.engrave.staves[k].kind == StaffKind::Percussion;
                    double need = a.measureRest || mk.measureRest ? a.right + mk.left + 2
                                                               : std::max(ink.distance(a, mk), clusterDistance(a, mk, perc));
                    // Heads keep a head's room apart, tied ones room for
                    // their tie, a stub beam's notes room for the stub.
                    need = std::max(need, double(MinColumnGap));
                    if (a.tieOut && !mk.rest && a.note == mk.note) need = std::max(need, double(tieStart(a) + TieLength + TieToHead));
                    // An octave sign ending where another starts on its side
                    // leaves room for its text and its hook before the next
                    // sign's text: its text stands at its first note (where
                    // that is in this measure; else, as far as is known, at
                    // the note before).
                    if (!a.rest && !mk.rest && a.octaves != mk.octaves && a.octaves != 0 && (a.octaves > 0) == (mk.octaves > 0)) {
                        const int from = signFrom[k] >= 0 ? signFrom[k] : lastCol[k];
                        x = std::max(x, g.x[static_cast<size_t>(from)] + octaveSignWidth(a.octaves) + 2 * OctaveHookGap);
                    }
                    if (a.beam >= 0 && a.beam == mk.beam) {
                        // (Stems of a kneed beam stand on either side of
                        // their heads: an up stem, then a down stem, are
                        // nearer than their columns.)
                        auto stemDx = [](const Mark& m) { return m.stemUp ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x(); };
                        const int stems = stemDx(a) - stemDx(mk);
                        if (a.stub > 0 || mk.stub < 0) need = std::max(need, double(StubColumnGap + stems));
                        if (a.stemUp != mk.stemUp) need = std::max(need, double(KneedStemGap + stems));
                    }
                    x = std::max(x, g.x[static_cast<size_t>(lastCol[k])] + std::max(need, durationRoom(lc, a, springs)));
                    // A wide sign may reach back past the mark before it:
                    // only the marks whose ink can reach this far are weighed.
                    if (!mk.measureRest) {
                        const std::vector<Earlier>& list = earlier[k];
                        size_t& from = reachable[k];
                        while (from < list.size() && g.x[list[from].col] + reachBound({list[from].right, 0}, {0, leftmost}) <= x) ++from;
                        const InkReach here = ink.reach(mk);
                        for (size_t e = from; e < list.size(); ++e) {
                            const Earlier& before = list[e];
                            if (g.x[before.col] + reachBound({before.right, 0}, here) <= x) continue;
                            x = std::max(x, g.x[before.col] + ink.distance(*before.mark, mk));
                        }
                    }
                }
            }
        for (size_t k = 0; k < mc.staves.size(); ++k)
            for (const Mark& mk : mc.staves[k].marks)
                if (mk.piece.at == mc.columns[i]) {
                    if (!mk.rest && mk.octaves != signOctaves[k]) {
                        // (The first note of the measure may go on with a
                        // sign from before it.)
                        signFrom[k] = signOctaves[k] == NoSign ? -1 : static_cast<int>(i);
                        signOctaves[k] = mk.octaves;
                    }
                    if (lastMark[k] && !lastMark[k]->measureRest)
                        earlier[k].push_back({static_cast<size_t>(lastCol[k]), lastMark[k], ink.reach(*lastMark[k]).right});
                    lastCol[k] = static_cast<int>(i);
                    lastMark[k] = &mk;
                }
        g.x[i] = x;
    }
    // The bar line stands nearer the last column than the next measure's
    // first: the room after the bar takes from the last column's room.
    double w = n ? g.x[n - 1] + columnRoom(lc, mc.to - mc.columns[n - 1], shortest, springs) - BarRoomShift : EmptyMeasureWidth;
    double roomEnd = 0, lineEnd = 0;
    for (size_t k = 0; k < mc.staves.size(); ++k)
        if (lastMark[k] && lastCol[k] >= 0) {
            const Mark& a = *lastMark[k];
            // (A tie over the bar crosses it to the next measure's note.)
            w = std::max(w, g.x[static_cast<size_t>(lastCol[k])] + a.inkRight + 2);
            roomEnd = std::max(roomEnd, g.x[static_cast<size_t>(lastCol[k])] + durationRoom(lc, a, springs));
            // A note tied over the bar keeps room for its tie to the next
            // measure's first note, and for half of it where the line breaks
            // there.
            if (a.tieOut && !a.rest)
                roomEnd = std::max(roomEnd, g.x[static_cast<size_t>(lastCol[k])] + tieStart(a) + TieLength + TieToHead);
            lineEnd = std::max(lineEnd, g.x[static_cast<size_t>(lastCol[k])] + a.right + 2);
            if (a.tieOut && !a.rest) lineEnd = std::max(lineEnd, g.x[static_cast<size_t>(lastCol[k])] + tieStart(a) + HalfTieLength + 3);
        }
    lineEnd = std::max(lineEnd, w);
    // The song's closing double bar (or repeat) stands 4 px into its measure.
    if (mc.endsMeasure && mc.index + 1 >= lc.measureCount) {
        w += 4;
        lineEnd += 4;
    }
    // A measure of rests only keeps room for them.
    g.ownWidth = std::max(w, double(MinMeasureWidth));
    g.lineEndWidth = std::max(lineEnd, double(MinMeasureWidth));
    g.roomEnd = roomEnd;
    // Alone, as the last of its line: the next measure's first head or rest
    // would stand a staff space and a half and more after the bar.
    g.width = std::max(g.lineEndWidth, roomEnd - 3 * StaffSpace / 2);
    return g;
}

void joinMeasures(std::vector<MeasureSpacing>& line)
{
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const double lead = line[i + 1].x.empty() ? 0 : line[i + 1].x.front();
        line[i].width = std::max(line[i].ownWidth, line[i].roomEnd - lead);
    }
}

// ------------------------------------------------------------ systems

SystemLine setSystem(LayoutContext& lc, int m, int partFrom, int most)
{
    const int available = lc.available;
    std::vector<const MeasureContent*> ms{&measurePart(lc, m, partFrom, lc.npm)};
    int shortest = shortestStep(lc, *ms.front());
    double springs = 1.0;
    SpacingMemo memo;
    InkMemo ink;
    while (ms.back()->index + 1 < lc.measureCount && static_cast<int>(ms.size()) < most) {
        const int next = ms.back()->index + 1;
        const int sh = std::min(shortest, shortestStep(lc, measureAt(lc, next)));
        std::vector<const MeasureContent*> more = ms;
        more.push_back(&measureAt(lc, next));
        if (widthOf(lc, more, sh, 1.0, &memo, &ink) > available) {
            // Pressed as far as the line may be, the measure still goes on
            // the next line; else the line is pressed no more than it must.
            if (widthOf(lc, more, sh, LeastSprings, &memo, &ink) > available) break;
            double lo = LeastSprings, hi = 1.0;
            for (int step = 0; step < 4; ++step) {
                const double mid = (lo + hi) / 2;
                (widthOf(lc, more, sh, mid, &memo, &ink) > available ? hi : lo) = mid;
            }
            ms = std::move(more);
            shortest = sh;
            springs = lo;
            break;
        }
        ms = more;
        shortest = sh;
    }
    // A measure wider than the whole line is cut at the furthest column
    // where every staff starts something and that still fits; the rest
    // goes on on the next line, both parts closed by a bar line.
    if (ms.size() == 1 && widthOf(lc, ms, shortest) > available) {
        const MeasureContent& mc = *ms.front();
        int cut = -1;
        for (int c : sharedColumns(mc))
            if (widthOf(lc, {&measurePart(lc, m, mc.from, c)}, shortest) <= available) cut = c;
        if (cut > 0) ms.front() = &measurePart(lc, m, mc.from, cut);
    }
    SystemLine sys;
    double natural = 0;
    for (size_t i = 0; i < ms.size(); ++i) sys.spacing.push_back(spaceMeasure(lc, *ms[i], shortest, i == 0, springs, &ink));
    joinMeasures(sys.spacing);
    for (const MeasureSpacing& g : sys.spacing) natural += g.width;
    sys.last = ms.back()->endsMeasure && ms.back()->index + 1 >= lc.measureCount;
    double f = natural > 0 ? available / natural : 1;
    // The score's last line is justified like the others when it is a third
    // full; a shorter one keeps the spacing of the lines above it. The only
    // line is spread as a full line of measures like its own is on the
    // average (the line's end falls half a measure short of the margin before
    // it is spread). A measure wider than the line is pressed into it.
    if (sys.last && natural < available / 3.0) {
        const double measure = natural / double(ms.size());
        const double asFull = available > measure / 2 ? available / (available - measure / 2) : 1.0;
        f = std::clamp(lc.lastStretch > 0 ? lc.lastStretch : asFull, 1.0, std::max(1.0, f));
    }
    if (!sys.last) lc.lastStretch = f;
    sys.barX = {double(lc.lineStart)};
    for (const MeasureSpacing& g : sys.spacing) sys.barX.push_back(sys.barX.back() + g.width * f);
    // A short last line ends where its measures do.
    const bool shortLine = sys.last && natural * f < available - 1;
    sys.right = shortLine ? static_cast<int>(std::lround(sys.barX.back())) : lc.right;
    sys.barX.back() = sys.right;
    sys.stretch = f;
    sys.measures = std::move(ms);
    return sys;
}

} // namespace melvora::engraving
