// The score checker of the notation check tests (see notationcheck.h): how
// a page is read back from its display list and how the reading is checked.
#include "notationcheck.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace melvora::notationcheck {

void writePart(int channel, const Part& part)
{
    for (const SongNote& n : part) {
        NoteArray(channel, n.start) = static_cast<int16_t>(n.row);
        for (int i = 1; i < n.length; ++i) NoteArray(channel, n.start + i) = static_cast<int16_t>(1000 + n.row);
    }
}

Part randomPart(std::mt19937& rng, int steps, int lowKey, int highKey)
{
    Part part;
    std::uniform_int_distribution<int> pick(0, 99), key(lowKey, highKey), rest(1, 6);
    int s = 0;
    while (s < steps) {
        if (pick(rng) < 22) s += rest(rng);
        if (s >= steps) break;
        const int r = pick(rng);
        int len = r < 55 ? 1 + pick(rng) % 8 : r < 88 ? 9 + pick(rng) % 12 : 21 + pick(rng) % 20;
        len = std::min(len, steps - s);
        part.push_back({s, len, 127 - key(rng)});
        s += len;
    }
    return part;
}

namespace {

bool isNote(GlyphId g) { return g <= GlyphId::Note16Dn; }
bool isFlag(GlyphId g) { return g >= GlyphId::Flag8Up && g <= GlyphId::Flag16Dn; }
bool isUp(GlyphId g) { return static_cast<int>(g) % 2 == 0; }
int noteValue(GlyphId g)
{
    switch (g) {
    case GlyphId::Note2Up: case GlyphId::Note2Dn: return 2;
    case GlyphId::Note4Up: case GlyphId::Note4Dn: return 4;
    case GlyphId::Note8Up: case GlyphId::Note8Dn: return 8;
    default: return 16;
    }
}

int textWidthOf(const TextOp& t) { return static_cast<int>(std::ceil(t.font.size * 96.0 / 72.0 * 0.6 * t.text.size())); }
QRect textBox(const TextOp& t) { return QRect(t.x, t.y, textWidthOf(t), NotationPage::textLineHeight(t.font)); }
// ------------------------------------------------------------------ the checker

struct Expected {
    enum Type { Note, Rest, Bar } type;
    int length = 0;          // steps of this part
    int row = -1;
    int note = -1;           // index of the song note this part belongs to
    int start = 0;           // song step where this part begins
};

// The song's events on one channel split at the bar lines, up to `end`.
std::vector<Expected> expectedEvents(const Part& part, int measure, int end)
{
    std::vector<Expected> out;
    int s = 0;
    size_t n = 0;
    auto add = [&](Expected::Type t, int len, int row, int note) {
        while (len > 0) {
            const int room = measure - s % measure;
            const int piece = std::min(len, room);
            out.push_back({t, piece, row, note, s});
            s += piece;
            len -= piece;
            if (s % measure == 0 && s < end) out.push_back({Expected::Bar, 0, -1, -1, s});
        }
    };
    while (s < end) {
        if (n < part.size() && part[n].start == s) {
            add(Expected::Note, std::min(part[n].length, end - s), part[n].row, static_cast<int>(n));
            ++n;
        } else {
            const int next = n < part.size() ? part[n].start : end;
            add(Expected::Rest, next - s, -1, -1);
        }
    }
    return out;
}

constexpr int NaturalOf[7] = {0, 2, 4, 5, 7, 9, 11};

// The runs of half-opaque ink in each row of an image (of any ink at all
// with `least` 1), moved by (dx, dy).
std::vector<QRect> runsOf(const QImage& img, int dx, int dy, int least = 128)
{
    std::vector<QRect> out;
    for (int y = 0; y < img.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= img.width(); ++x) {
            const bool on = x < img.width() && qAlpha(img.pixel(x, y)) >= least;
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                out.push_back(QRect(start + dx, y + dy, x - start, 1));
                start = -1;
            }
        }
    }
    return out;
}

const std::vector<QRect>& glyphRuns(GlyphId g)
{
    static std::map<int, std::vector<QRect>> cache;
    auto it = cache.find(static_cast<int>(g));
    if (it == cache.end()) it = cache.emplace(static_cast<int>(g), runsOf(glyphImage(g), 0, 0)).first;
    return it->second;
}

// Every pixel a glyph touches, its faint edges included.
const std::vector<QRect>& glyphTouchedRuns(GlyphId g)
{
    static std::map<int, std::vector<QRect>> cache;
    auto it = cache.find(static_cast<int>(g));
    if (it == cache.end()) it = cache.emplace(static_cast<int>(g), runsOf(glyphImage(g), 0, 0, 1)).first;
    return it->second;
}

// A tie's ink relative to its left end and height, as the page renderer draws it.
const std::vector<QRect>& tieRuns(int length, bool below)
{
    static std::map<std::pair<int, bool>, std::vector<QRect>> cache;
    const auto key = std::make_pair(length, below);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage img(std::max(1, length) + 12, 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        drawTie(p, 6 + 0.5, 6 + length + 0.5, 12 + 0.5, below);
        p.end();
        it = cache.emplace(key, runsOf(img, -6, -12)).first;
    }
    return it->second;
}

QRect boundsOf(const std::vector<QRect>& runs)
{
    QRect b;
    for (const QRect& r : runs) b |= r;
    return b;
}

// Blank pixels between two boxes across and down (negative where they overlap).
int gapAcross(const QRect& a, const QRect& b) { return std::max(b.left() - a.right() - 1, a.left() - b.right() - 1); }
int gapDown(const QRect& a, const QRect& b) { return std::max(b.top() - a.bottom() - 1, a.top() - b.bottom() - 1); }

// A fifth of a staff space (8 px), in whole blank pixels.
constexpr int Clearance = 2;

QString kindName(Ink::Kind k)
{
    static const char* const names[] = {"note", "whole note", "dot", "rest", "sign", "key signature sign", "clef",
                                        "time signature", "ledger line", "stem", "beam", "tie", "octave sign", "flag"};
    return QString::fromLatin1(names[static_cast<int>(k)]);
}

// Tells a fault found on the pages.
using Problem = std::function<void(const QString&)>;

// The staff of this page (from `firstStaff` on) nearest to height y.
int nearestStaff(const Reading& rd, size_t firstStaff, int y)
{
    int best = -1, dist = 1 << 30;
    for (size_t i = firstStaff; i < rd.staves.size(); ++i) {
        const Staff& s = rd.staves[i];
        const int d = y < s.top ? s.top - y : y > s.bottom ? y - s.bottom : 0;
        if (d < dist) { dist = d; best = static_cast<int>(i); }
    }
    return best;
}

// The page's staves from their lines (thin horizontal lines from the left
// margin), in systems of the plan's staves.
void readStaves(Reading& rd, int pageNo, const std::vector<NotationOp>& ops, const ScoreEngine::StaffPlan& plan)
{
    // Staff lines: thin horizontal lines from the page's left margin.
    std::map<int, int> lineRight;
    for (const NotationOp& op : ops)
        if (auto* l = std::get_if<LineOp>(&op); l && l->y1 == l->y2 && l->width == 1 && l->x1 <= 3 && l->x2 - l->x1 > 40)
            lineRight[l->y1] = std::max(lineRight[l->y1], l->x2);
    std::vector<int> lines;
    for (const auto& [y, r] : lineRight) lines.push_back(y);
    const size_t perSystem = plan.staves.size();
    size_t li = 0;
    int system = static_cast<int>(rd.systems.size());
    while (li < lines.size() && perSystem > 0) {
        SystemBox sb{pageNo, 0, 0, 0, {}, {}};
        for (size_t k = 0; k < perSystem && li < lines.size(); ++k) {
            const auto& st = plan.staves[k];
            const int top = lines[li];
            const bool perc = st.kind == Kind::Percussion;
            rd.staves.push_back({st.kind, st.channel, static_cast<int>(k), pageNo, top, perc ? top : top + 32, system, lineRight[top]});
            li += perc ? 1 : 5;
            if (k == 0) sb.top = perc ? top - 8 : top;
            sb.bottom = perc ? top + 8 : top + 32;
            sb.right = lineRight[top];
        }
        rd.systems.push_back(sb);
        ++system;
    }
}

// The note glyphs' stem columns on a page (a long stem there is no bar line).
std::set<int> noteStemColumns(const std::vector<NotationOp>& ops)
{
    std::set<int> columns;
    for (const NotationOp& op : ops)
        if (auto* g = std::get_if<GlyphOp>(&op); g && isNote(g->glyph)) columns.insert(g->x + (isUp(g->glyph) ? StemColumnUp : StemColumnDn));
    return columns;
}

// A line drawn on from a note glyph's stem (to its beam or the middle line):
// it starts in the glyph's stem column where the glyph's stem ends.
bool continuesNoteStem(const std::vector<NotationOp>& ops, const LineOp& l)
{
    const int lo = std::min(l.y1, l.y2), hi = std::max(l.y1, l.y2);
    for (const NotationOp& op : ops)
        if (auto* g = std::get_if<GlyphOp>(&op); g && isNote(g->glyph) && l.x1 == l.x2) {
            const bool up = isUp(g->glyph);
            if (g->x + (up ? StemColumnUp : StemColumnDn) == l.x1 && (up ? hi == g->y : lo == g->y + 31)) return true;
        }
    return false;
}

const QRegularExpression& octaveSignText()
{
    static const QRegularExpression octaveText(QStringLiteral("^(8|15|22|29)(va|vb|ma|mb)$"));
    return octaveText;
}

// Reads every mark's ink on one page, for the clearance between marks.
class InkReader {
public:
    InkReader(Reading& rd, int pageNo, const std::vector<NotationOp>& ops, const std::vector<Symbol>& heads, size_t firstStaff,
              int lineStart)
        : rd_(rd), pageNo_(pageNo), ops_(ops), heads_(heads), firstStaff_(firstStaff), lineStart_(lineStart), stemColumns_(noteStemColumns(ops))
    {
        for (const NotationOp& op : ops)
            if (auto* t = std::get_if<TextOp>(&op); t && octaveSignText().match(t->text).hasMatch())
                octaveLines_.insert(t->y + NotationPage::textLineHeight(t->font) / 2);
    }

    void read(const std::vector<NotationOp>& ops)
    {
        for (const NotationOp& op : ops) {
            Ink in;
            if (auto* g = std::get_if<GlyphOp>(&op)) readGlyph(in, *g);
            else if (auto* e = std::get_if<EllipseOp>(&op)) readEllipse(in, *e);
            else if (auto* l = std::get_if<LineOp>(&op)) {
                if (!readLine(in, *l)) continue;
            } else if (auto* t = std::get_if<TieOp>(&op)) readTie(in, *t);
            else if (auto* t = std::get_if<TextOp>(&op)) readText(in, *t);
            add(std::move(in));
        }
    }

private:
    int staffOf(int y) const { return nearestStaff(rd_, firstStaff_, y); }

    bool isBar(const LineOp& l) const
    {
        if (l.x1 != l.x2) return false;
        if (l.x1 <= 8) return true;
        const int lo = std::min(l.y1, l.y2), hi = std::max(l.y1, l.y2);
        // (A beamed note's stem that happens to span the system is no bar.)
        for (const SystemBox& sb : rd_.systems)
            if (sb.page == pageNo_ && std::abs(lo - sb.top) <= 1 && std::abs(hi - sb.bottom) <= 1) return !continuesNoteStem(ops_, l);
        return false;
    }

    void add(Ink in)
    {
        if (in.runs.empty()) return;
        if (in.touched.empty()) in.touched = in.runs;
        in.page = pageNo_;
        in.box = boundsOf(in.runs);
        in.staff = staffOf(in.box.center().y());
        if (in.staff >= 0) rd_.ink.push_back(std::move(in));
    }

    void addTimeNumber(const QRect& ink, bool text)
    {
        const int k = staffOf(ink.center().y());
        if (k >= 0) rd_.timeNumbers.push_back({pageNo_, k, rd_.staves[static_cast<size_t>(k)].system, ink, text});
    }

    void readGlyph(Ink& in, const GlyphOp& g)
    {
        for (const QRect& r : glyphRuns(g.glyph)) in.runs.push_back(r.translated(g.x, g.y));
        for (const QRect& r : glyphTouchedRuns(g.glyph)) in.touched.push_back(r.translated(g.x, g.y));
        if (isNote(g.glyph)) {
            in.kind = Ink::Note;
            in.flagged = noteValue(g.glyph) >= 8;
            in.up = isUp(g.glyph);
            in.hx = g.x + (in.up ? NoteHeadUp.x() : NoteHeadDn.x());
            in.hy = g.y + (in.up ? NoteHeadUp.y() : NoteHeadDn.y());
            in.stemX = g.x + (in.up ? StemColumnUp : StemColumnDn);
        } else if (g.glyph == GlyphId::Pause4 || g.glyph == GlyphId::Pause8 || g.glyph == GlyphId::Pause16) {
            in.kind = Ink::Rest;
        } else if (g.glyph == GlyphId::Sharp || g.glyph == GlyphId::Flat || g.glyph == GlyphId::Natural) {
            // A sign some 25 px left of a head stands before it; else it is the key signature's.
            const int hy = g.y + (g.glyph == GlyphId::Flat ? 17 : 16);
            const bool before = std::any_of(heads_.begin(), heads_.end(), [&](const Symbol& h) {
                return h.x - g.x >= 24 && h.x - g.x <= 30 && std::abs(h.y - hy) <= 1; });
            in.kind = before ? Ink::Sign : Ink::KeySign;
        } else if (g.glyph == GlyphId::TrebleClef || g.glyph == GlyphId::BassClef) {
            in.kind = Ink::Clef;
        } else if (isFlag(g.glyph)) {
            in.kind = Ink::Flag;
            in.up = isUp(g.glyph);
            in.stemX = g.x + (in.up ? StemColumnUp : StemColumnDn);
        } else {
            in.kind = Ink::TimeSig;
            addTimeNumber(boundsOf(in.runs), false);
        }
    }

    static void readEllipse(Ink& in, const EllipseOp& e)
    {
        if (e.rx == 5) {
            in.kind = Ink::Whole;
            in.hx = e.cx;
            in.hy = e.cy;
            in.runs.push_back(QRect(QPoint(e.cx - 6, e.cy - 4), QPoint(e.cx + 6, e.cy + 4)));
        } else if (e.rx <= 2) {
            in.kind = Ink::Dot;
            const int r = static_cast<int>(std::ceil(e.rx));
            in.runs.push_back(QRect(QPoint(e.cx - r, e.cy - r), QPoint(e.cx + r, e.cy + r)));
        }
    }

    // A line's ink; false for the staff's own lines and bars, which are no mark.
    bool readLine(Ink& in, const LineOp& l) const
    {
        const int lo = std::min(l.y1, l.y2), hi = std::max(l.y1, l.y2);
        const int left = std::min(l.x1, l.x2), right = std::max(l.x1, l.x2);
        if (l.y1 == l.y2 && l.width == 1 && l.x1 <= 3 && right - left > 40) return false;   // staff line
        if (isBar(l)) return false;
        const int h = l.width / 2;
        if (l.x1 == l.x2) {
            // (A stem drawn on from its glyph to its beam may be as short
            // as a sign's hook, at the height of a sign's line.)
            in.kind = l.width == 1 && hi - lo == 5 && (octaveLines_.count(l.y1) || !stemColumns_.count(l.x1)) && !continuesNoteStem(ops_, l)
                          ? Ink::Octave
                          : Ink::Stem;
            in.stemX = l.x1;
            in.runs.push_back(QRect(QPoint(l.x1 - h, lo), QPoint(l.x1 + h, hi)));
        } else if (l.y1 == l.y2 && l.width == 1) {
            in.kind = right - left == 15 || right - left == 12 ? Ink::Ledger : Ink::Octave;
            in.hx = (left + right) / 2;
            in.runs.push_back(QRect(QPoint(left, l.y1), QPoint(right, l.y1)));
        } else if (l.width == 4) {
            in.kind = Ink::Rest;
            in.runs.push_back(QRect(QPoint(left - 1, lo - 2), QPoint(right + 1, hi + 2)));
        } else {
            readBeam(in, l);
        }
        return true;
    }

    // A slanted beam is drawn smooth through the pixels' middles.
    static void readBeam(Ink& in, const LineOp& l)
    {
        const int left = std::min(l.x1, l.x2), right = std::max(l.x1, l.x2);
        in.kind = Ink::Beam;
        in.width = l.width;
        in.x1 = l.x1 <= l.x2 ? l.x1 : l.x2;
        in.y1 = l.x1 <= l.x2 ? l.y1 : l.y2;
        in.x2 = right;
        in.y2 = l.x1 <= l.x2 ? l.y2 : l.y1;
        for (int x = left; x <= right; ++x) {
            const double y = in.y1 + double(in.y2 - in.y1) * (x - left) / std::max(1, right - left) + 0.5;
            const int top = static_cast<int>(std::floor(y - l.width / 2.0));
            const int bottom = static_cast<int>(std::ceil(y + l.width / 2.0)) - 1;
            in.runs.push_back(QRect(QPoint(x, top), QPoint(x, bottom)));
        }
    }

    void readTie(Ink& in, const TieOp& t)
    {
        in.kind = Ink::Tie;
        in.x1 = t.x1;
        in.x2 = t.x2;
        in.y1 = in.y2 = t.y;
        in.up = !t.below;
        for (const QRect& r : tieRuns(t.x2 - t.x1, t.below)) in.runs.push_back(r.translated(t.x1, t.y));
        const int k = staffOf(t.y);
        if (k >= 0 && rd_.staves[static_cast<size_t>(k)].kind == Kind::Percussion)
            rd_.problem(QStringLiteral("page %1: a tie at (%2,%3) on a percussion staff").arg(pageNo_).arg(t.x1).arg(t.y));
    }

    void readText(Ink& in, const TextOp& t)
    {
        if (octaveSignText().match(t.text).hasMatch()) {
            in.kind = Ink::Octave;
            in.runs.push_back(textBox(t));
        } else if (t.x >= 24 && t.x < lineStart_ && t.text.trimmed().toInt() > 0) {
            in.kind = Ink::TimeSig;
            in.runs.push_back(textBox(t));
            addTimeNumber(textBox(t), true);
        }
    }

    Reading& rd_;
    const int pageNo_;
    const std::vector<NotationOp>& ops_;
    const std::vector<Symbol>& heads_;
    const size_t firstStaff_;
    const int lineStart_;
    const std::set<int> stemColumns_;
    std::set<int> octaveLines_;     // heights of octave signs' dashed lines
};

// Every mark's ink on the page, for the clearance between marks.
void readInk(Reading& rd, int pageNo, const std::vector<NotationOp>& ops, const std::vector<Symbol>& heads, size_t firstStaff,
             int lineStart)
{
    InkReader reader(rd, pageNo, ops, heads, firstStaff, lineStart);
    reader.read(ops);
}
// A beam's height over a column (beams slant with their notes).
int beamHeightAt(const LineOp& b, int x)
{
    if (b.x1 == b.x2) return b.y1;
    return static_cast<int>(std::lround(b.y1 + double(b.y2 - b.y1) * (x - b.x1) / (b.x2 - b.x1)));
}

// Reads one page's heads, rests, bars, signs, dots, ties, octave signs and
// numbers into the reading, op by op and then what joins them.
class PageReader {
public:
    PageReader(Reading& rd, int pageNo, const std::vector<NotationOp>& ops, size_t firstStaff, double whole, int measure,
               int lineStart)
        : rd_(rd), pageNo_(pageNo), ops_(ops), firstStaff_(firstStaff), whole_(whole), measure_(measure), lineStart_(lineStart),
          noteStems_(noteStemColumns(ops))
    {
        readStrokeLines();
    }

    void read()
    {
        for (const NotationOp& op : ops_) {
            if (auto* g = std::get_if<GlyphOp>(&op)) readGlyph(*g);
            else if (auto* e = std::get_if<EllipseOp>(&op)) readEllipse(*e);
            else if (auto* l = std::get_if<LineOp>(&op)) readLine(*l);
            else if (auto* t = std::get_if<TieOp>(&op)) rd_.ties.push_back({pageNo_, *t});
            else if (auto* t = std::get_if<TextOp>(&op)) readText(*t);
        }
        for (Symbol& h : heads_) h.staff = staffOfHead(h);
        readOctaveSigns();
        readSigns();
        readDots();
        fileSymbols();
        fileBars();
    }

    const std::vector<Symbol>& heads() const { return heads_; }

private:
    struct Sign { GlyphId g; int x, y; };

    int staffOf(int y) const { return nearestStaff(rd_, firstStaff_, y); }

    // Beams (thick lines flatter than steep) and the thin uprights that may be their stems.
    void readStrokeLines()
    {
        for (const NotationOp& op : ops_)
            if (auto* l = std::get_if<LineOp>(&op); l && l->x1 != l->x2 && (l->width == 2 || l->width == 3)
                                                    && std::abs(l->y2 - l->y1) < std::abs(l->x2 - l->x1))
                beams_.push_back(*l);
            else if (l && l->x1 == l->x2 && l->width == 1) uprights_.push_back(*l);
    }

    void readGlyph(const GlyphOp& g)
    {
        if (isNote(g.glyph)) {
            const bool up = isUp(g.glyph);
            Symbol h;
            h.type = Symbol::Head;
            h.x = g.x + (up ? NoteHeadUp.x() : NoteHeadDn.x());
            h.y = g.y + (up ? NoteHeadUp.y() : NoteHeadDn.y());
            int value = noteValue(g.glyph);
            h.stemX = g.x + (up ? StemColumnUp : StemColumnDn);
            if (value == 4) value = beamedOrFlaggedValue(g, &h);
            h.steps = whole_ / value;
            h.box = QRect(h.x - 4, h.y - 3, 9, 7);
            heads_.push_back(h);
        } else if (g.glyph == GlyphId::Pause4 || g.glyph == GlyphId::Pause8 || g.glyph == GlyphId::Pause16) {
            const int v = g.glyph == GlyphId::Pause4 ? 4 : g.glyph == GlyphId::Pause8 ? 8 : 16;
            Symbol r;
            r.type = Symbol::Rest;
            r.box = inkOf(g.glyph).translated(g.x, g.y);
            r.x = r.box.left() + r.box.width() / 2;
            r.y = g.y + 16;
            r.steps = whole_ / v;
            rests_.push_back(r);
        } else if (g.glyph == GlyphId::Sharp || g.glyph == GlyphId::Flat || g.glyph == GlyphId::Natural) {
            signs_.push_back({g.glyph, g.x, g.y});
            rd_.marks.push_back({staffOf(g.y + 16), inkOf(g.glyph).translated(g.x, g.y)});
        }
    }

    // A quarter glyph's value as its beams and flags make it: a beamed note is
    // a stemmed head under one or two beams (which its stem may reach some way
    // off); a stem drawn on past the glyph's carries its flags at its end.
    int beamedOrFlaggedValue(const GlyphOp& g, Symbol* head) const
    {
        const bool up = isUp(g.glyph);
        const int stemX = g.x + (up ? StemColumnUp : StemColumnDn);
        const int stemEnd = up ? g.y : g.y + 30;
        auto reaches = [&](const LineOp& b) {
            const int by = beamHeightAt(b, stemX);
            if (up ? by >= g.y - 2 && by <= g.y + 6 : by >= g.y + 24 && by <= g.y + 33) return true;
            return std::any_of(uprights_.begin(), uprights_.end(), [&](const LineOp& v) {
                const int lo = std::min(v.y1, v.y2), hi = std::max(v.y1, v.y2);
                return std::abs(v.x1 - stemX) <= 1 && lo <= by + 2 && hi >= by - 2 && lo <= stemEnd + 12 && hi >= stemEnd - 12;
            });
        };
        int value = 4;
        int beamLines = 0;
        // (The beam over notes far apart in pitch is reached by a stem up to
        // sixteen staff spaces long.)
        for (const LineOp& b : beams_)
            if ((up ? beamHeightAt(b, stemX) >= g.y - 130 && beamHeightAt(b, stemX) <= g.y + 12
                    : beamHeightAt(b, stemX) >= g.y + 20 && beamHeightAt(b, stemX) <= g.y + 160)
                && std::min(b.x1, b.x2) - 2 <= stemX && std::max(b.x1, b.x2) + 2 >= stemX && reaches(b)) {
                ++beamLines;
                head->beamX1 = head->beamX1 < 0 ? std::min(b.x1, b.x2) : std::min({head->beamX1, b.x1, b.x2});
                head->beamX2 = std::max({head->beamX2, b.x1, b.x2});
            }
        if (beamLines >= 4) value = 16;
        else if (beamLines >= 2) value = 8;
        for (const NotationOp& fo : ops_) {
            auto* f = std::get_if<GlyphOp>(&fo);
            if (!f || !isFlag(f->glyph) || f->x != g.x || isUp(f->glyph) != up
                || !(up ? f->y < g.y && f->y > g.y - 48 : f->y > g.y && f->y < g.y + 48))
                continue;
            const bool joined = std::any_of(uprights_.begin(), uprights_.end(), [&](const LineOp& v) {
                const int lo = std::min(v.y1, v.y2), hi = std::max(v.y1, v.y2);
                return v.x1 == stemX && (up ? lo <= f->y + 1 && hi >= g.y - 1 : lo <= g.y + 32 && hi >= f->y + 30);
            });
            if (joined) value = f->glyph == GlyphId::Flag8Up || f->glyph == GlyphId::Flag8Dn ? 8 : 16;
        }
        return value;
    }

    void readEllipse(const EllipseOp& e)
    {
        if (e.rx == 5 && !e.filled) {
            Symbol h;
            h.type = Symbol::Head;
            h.x = e.cx;
            h.y = e.cy;
            h.steps = whole_;
            h.box = QRect(e.cx - 5, e.cy - 3, 11, 7);
            heads_.push_back(h);
        } else if (e.rx == 1) {
            dots_.push_back({e.cx, e.cy});
        }
    }

    void readLine(const LineOp& l)
    {
        if (l.width == 4 && l.y1 == l.y2 && l.x2 - l.x1 == 10) {
            readBlockRest(l);
        } else if (l.width == 1 && l.y1 == l.y2 && (l.x2 - l.x1 == 15 || l.x2 - l.x1 == 12)) {
            rd_.ledgers.push_back({pageNo_, l});
            rd_.marks.push_back({staffOf(l.y1), QRect(QPoint(l.x1, l.y1), QPoint(l.x2, l.y1))});
        } else if (l.x1 == l.x2 && l.x1 > 20) {
            readUpright(l);
        } else if (l.x1 != l.x2 && (l.width == 2 || l.width == 3)) {
            rd_.marks.push_back({staffOf((l.y1 + l.y2) / 2), QRect(QPoint(std::min(l.x1, l.x2), std::min(l.y1, l.y2) - 1),
                                                                  QPoint(std::max(l.x1, l.x2), std::max(l.y1, l.y2) + 1))});
        }
    }

    // Whole-measure rest under the second line, half rest on the middle one.
    void readBlockRest(const LineOp& l)
    {
        const int s = staffOf(l.y1);
        if (s < 0) return;
        const Staff& st = rd_.staves[static_cast<size_t>(s)];
        const int fromTop = l.y1 - (st.kind == Kind::Percussion ? st.top - 14 : st.top);
        Symbol r;
        r.type = Symbol::Rest;
        r.x = l.x1 + 5;
        r.y = l.y1;
        r.measureRest = fromTop == 11;
        r.steps = fromTop == 11 ? double(measure_) : whole_ / 2;
        r.box = QRect(l.x1, l.y1 - 2, 11, 4);
        rests_.push_back(r);
    }

    // An upright line: a bar of a system (top to bottom of it), else a stem
    // or an octave sign's hook.
    void readUpright(const LineOp& l)
    {
        const int lo = std::min(l.y1, l.y2), hi = std::max(l.y1, l.y2);
        bool bar = false;
        for (size_t sy = 0; sy < rd_.systems.size(); ++sy) {
            SystemBox& sb = rd_.systems[sy];
            if (sb.page != pageNo_) continue;
            if (std::abs(lo - sb.top) <= 1 && std::abs(hi - sb.bottom) <= 1 && !continuesNoteStem(ops_, l)) {
                bar = true;
                // The lines of a double bar are one bar, at its right line.
                if (sb.bars.empty() || l.x1 - sb.bars.back() > 4) sb.bars.push_back(l.x1);
                else sb.bars.back() = l.x1;
                if (l.x1 > sb.right + 1 || l.x1 < 3) rd_.problem(QStringLiteral("page %1: bar at x %2 beyond its staff (ends %3)").arg(pageNo_).arg(l.x1).arg(sb.right));
            } else if (((lo < sb.top - 1 && std::abs(hi - sb.bottom) <= 1) || (std::abs(lo - sb.top) <= 1 && hi > sb.bottom + 1))
                       && !noteStems_.count(l.x1)) {
                rd_.problem(QStringLiteral("page %1: bar at x %2 from %3 to %4 runs past its system (%5..%6)").arg(pageNo_).arg(l.x1).arg(lo).arg(hi).arg(sb.top).arg(sb.bottom));
            }
        }
        if (bar) return;
        // A stem or hook: it must not reach from one staff's lines into another's.
        int crossed = 0;
        for (size_t i = firstStaff_; i < rd_.staves.size(); ++i)
            if (lo <= rd_.staves[i].bottom && hi >= rd_.staves[i].top) ++crossed;
        if (crossed >= 2)
            rd_.problem(QStringLiteral("page %1: line at x %2 from y %3 to %4 reaches from one staff into another").arg(pageNo_).arg(l.x1).arg(lo).arg(hi));
        if (hi - lo == 5) hooks_.push_back(l);
    }

    void readText(const TextOp& t)
    {
        if (octaveSignText().match(t.text).hasMatch()) {
            octaveTexts_.push_back(t);
            rd_.marks.push_back({staffOf(t.y + 5), textBox(t)});
        } else if (t.x > lineStart_ && t.text.trimmed().toInt() > 0) {
            // (Line numbers and time signatures stand before a line's notes.)
            rd_.numbers.push_back({pageNo_, t});
        }
    }

    // Whether a staff's ledger lines reach down or up from it to a head.
    bool ledgersReach(const Staff& st, const Symbol& h) const
    {
        if (st.kind == Kind::Percussion) return std::abs(h.y - st.top) <= 6;
        auto ledgerAt = [&](int y) {
            return std::any_of(rd_.ledgers.begin(), rd_.ledgers.end(), [&](const auto& pl) {
                return pl.first == pageNo_ && pl.second.y1 == y && pl.second.x1 <= h.x && pl.second.x2 >= h.x; });
        };
        for (int y = st.top - 8; y >= h.y; y -= 8)
            if (!ledgerAt(y)) return false;
        for (int y = st.bottom + 8; y <= h.y; y += 8)
            if (!ledgerAt(y)) return false;
        return true;
    }

    // A head between two staves belongs to the one its ledger lines reach.
    int staffOfHead(const Symbol& h) const
    {
        const int nearest = staffOf(h.y);
        if (nearest < 0) return nearest;
        if (ledgersReach(rd_.staves[static_cast<size_t>(nearest)], h)) return nearest;
        for (size_t i = firstStaff_; i < rd_.staves.size(); ++i)
            if (static_cast<int>(i) != nearest && std::abs(h.y - rd_.staves[i].top) <= 80 && ledgersReach(rd_.staves[i], h))
                return static_cast<int>(i);
        return nearest;
    }

    // Octave signs: the text, a dashed line and a hook at its end after the
    // text, or the text alone over notes no wider than it; a sign above
    // belongs to the staff below it, one below to the staff above it.
    void readOctaveSigns()
    {
        for (const TextOp& t : octaveTexts_) {
            const int lineY = t.y + NotationPage::textLineHeight(t.font) / 2;
            const bool up = t.text.endsWith(QLatin1String("a"));
            int hookX = octaveHookOf(t, lineY, up);
            const int textEnd = t.x + textWidthOf(t);
            if (hookX >= 0 && hookX <= textEnd + 1)
                rd_.problem(QStringLiteral("page %1: the octave sign's hook at x %2 stands inside its text (%3 to %4)")
                                .arg(pageNo_).arg(hookX).arg(t.x).arg(textEnd));
            // The text alone stands over one note, starting 5 px before its head.
            const int fromX = hookX < 0 ? t.x + 4 : t.x;
            if (hookX < 0) hookX = t.x + 6;
            const int n = t.text.startsWith(QLatin1String("8")) ? 1 : t.text.startsWith(QLatin1String("15")) ? 2
                          : t.text.startsWith(QLatin1String("22")) ? 3 : 4;
            int staff = -1;
            for (size_t i = firstStaff_; i < rd_.staves.size(); ++i) {
                const Staff& st = rd_.staves[i];
                if (up && st.top > lineY && (staff < 0 || st.top < rd_.staves[static_cast<size_t>(staff)].top)) staff = static_cast<int>(i);
                if (!up && st.bottom < lineY && (staff < 0 || st.bottom > rd_.staves[static_cast<size_t>(staff)].bottom)) staff = static_cast<int>(i);
            }
            for (Symbol& h : heads_)
                if (h.x >= fromX && h.x <= hookX && h.staff == staff) {
                    if (h.octaveShift != 0) rd_.problem(QStringLiteral("page %1: head at x %2 under two octave signs").arg(pageNo_).arg(h.x));
                    h.octaveShift = up ? n : -n;
                }
        }
    }

    // The hook that ends an octave sign's line (-1: none): the next sign's
    // text near this height ends this sign's reach; a hook turns from the
    // line towards the staff.
    int octaveHookOf(const TextOp& t, int lineY, bool above) const
    {
        int nextText = 1 << 20;
        for (const TextOp& o : octaveTexts_)
            if (o.x > t.x && std::abs(o.y - t.y) <= NotationPage::textLineHeight(t.font)) nextText = std::min(nextText, o.x);
        int hookX = -1;
        for (const LineOp& h : hooks_)
            if (h.x1 > t.x && h.x1 < nextText && (above ? std::min(h.y1, h.y2) : std::max(h.y1, h.y2)) == lineY
                && (hookX < 0 || h.x1 < hookX))
                hookX = h.x1;
        return hookX;
    }

    // Signs before heads; key signatures at a line's start.
    void readSigns()
    {
        for (const Sign& sg : signs_) {
            // A sign stands some 25 px left of its head (its glyph's top-left corner).
            const int hy = sg.y + (sg.g == GlyphId::Flat ? 17 : 16);
            bool found = false;
            for (Symbol& h : heads_)
                if (h.x - sg.x >= 24 && h.x - sg.x <= 30 && std::abs(h.y - hy) <= 1) {
                    h.sign = sg.g;
                    found = true;
                }
            if (found) continue;
            const int k = staffOf(sg.y + 16);
            if (k < 0 || sg.x > lineStart_) {
                rd_.problem(QStringLiteral("page %1: sign at (%2,%3) before no head").arg(pageNo_).arg(sg.x).arg(sg.y));
                continue;
            }
            const Staff& st = rd_.staves[static_cast<size_t>(k)];
            const int pos = static_cast<int>(std::lround((sg.y + 16.5 - st.top) / 4.0));
            const int ref = st.kind == Kind::Bass ? 26 : 38;
            const int letter = (((ref - pos) % 7) + 7) % 7;
            rd_.keyOf[k][static_cast<size_t>(letter)] = sg.g == GlyphId::Sharp ? 1 : -1;
        }
    }

    // A dot lengthens the head just left of it by half.
    void readDots()
    {
        std::vector<bool> dotted(heads_.size(), false);
        std::sort(dots_.begin(), dots_.end());
        dots_.erase(std::unique(dots_.begin(), dots_.end(), [](auto a, auto b) { return a.first == b.first && std::abs(a.second - b.second) <= 1; }),
                    dots_.end());
        for (auto [dx, dy] : dots_) {
            int best = -1, bestScore = 1 << 30;
            for (size_t h = 0; h < heads_.size(); ++h) {
                const int ddx = dx - heads_[h].x, ddy = std::abs(dy - heads_[h].y);
                if (dotted[h] || ddx < 5 || ddx > 14 || ddy > 8) continue;
                const int score = std::abs(ddx - 10) + 2 * ddy;
                if (score < bestScore) { bestScore = score; best = static_cast<int>(h); }
            }
            if (best >= 0) {
                dotted[static_cast<size_t>(best)] = true;
                heads_[static_cast<size_t>(best)].steps *= 1.5;
                heads_[static_cast<size_t>(best)].dotX = dx;
            }
        }
    }

    // Heads and rests go to their staves.
    void fileSymbols()
    {
        for (auto* list : {&heads_, &rests_})
            for (Symbol& s : *list) {
                const int k = s.type == Symbol::Head ? s.staff : staffOf(s.y);
                if (k < 0) continue;
                s.page = pageNo_;
                s.staff = k;
                s.system = rd_.staves[static_cast<size_t>(k)].system;
                rd_.symbols[k].push_back(s);
            }
    }

    // Bars belong to every staff of their system; each staff's marks are then
    // put in reading order.
    void fileBars()
    {
        for (size_t k = firstStaff_; k < rd_.staves.size(); ++k) {
            const SystemBox& sb = rd_.systems[static_cast<size_t>(rd_.staves[k].system)];
            for (int x : sb.bars) {
                Symbol b;
                b.type = Symbol::Bar;
                b.x = x;
                b.page = pageNo_;
                b.staff = static_cast<int>(k);
                b.system = rd_.staves[k].system;
                rd_.symbols[static_cast<int>(k)].push_back(b);
            }
            auto& list = rd_.symbols[static_cast<int>(k)];
            std::stable_sort(list.begin(), list.end(), [](const Symbol& a, const Symbol& b) {
                if (a.x != b.x) return a.x < b.x;
                return a.type == Symbol::Bar && b.type != Symbol::Bar ? false : b.type == Symbol::Bar && a.type != Symbol::Bar;
            });
        }
    }

    Reading& rd_;
    const int pageNo_;
    const std::vector<NotationOp>& ops_;
    const size_t firstStaff_;
    const double whole_;
    const int measure_;
    const int lineStart_;
    const std::set<int> noteStems_;
    std::vector<LineOp> beams_, uprights_, hooks_;
    std::vector<Symbol> heads_, rests_;
    std::vector<std::pair<int, int>> dots_;
    std::vector<Sign> signs_;
    std::vector<TextOp> octaveTexts_;
};

} // namespace

void readPage(Reading& rd, int pageNo, const NotationPage& page, const ScoreEngine::StaffPlan& plan, double whole, int measure,
              int lineStart)
{
    const auto& ops = page.ops();
    const size_t firstStaff = rd.staves.size();
    readStaves(rd, pageNo, ops, plan);
    PageReader reader(rd, pageNo, ops, firstStaff, whole, measure, lineStart);
    reader.read();
    readInk(rd, pageNo, ops, reader.heads(), firstStaff, lineStart);
    // The right edge of each staff's clef and key signature.
    for (const Ink& in : rd.ink)
        if (in.page == pageNo && (in.kind == Ink::Clef || in.kind == Ink::KeySign))
            rd.keyRight[in.staff] = std::max(rd.keyRight.count(in.staff) ? rd.keyRight[in.staff] : 0, in.box.right());
}

namespace {

// Matches one planned staff's drawn marks (its instances in every system, in
// reading order) against the events its channel's part calls for, in order.
class StaffMatcher {
public:
    StaffMatcher(Reading& rd, const std::vector<int>& instances, const Problem& problem)
        : rd_(rd), first_(rd.staves[static_cast<size_t>(instances.front())]), problem_(problem),
          hits_(first_.kind == Kind::Percussion)
    {
        for (int k : instances)
            for (Symbol& s : rd.symbols[k]) drawn_.push_back(&s);
    }

    // The events the part calls for: up to its last note and the rest that
    // fills that note's measure. A drum is struck, not held: its part is read
    // as hits, each written as a note of some value followed by rests.
    std::vector<Expected> expected(const Part& part, int measure, int songEnd) const
    {
        int end = 0;
        for (const SongNote& n : part) end = std::max(end, n.start + n.length);
        if (measure > 0 && end % measure != 0) end += measure - end % measure;
        end = std::min(end, songEnd);
        Part hitsOf = part;
        if (hits_)
            for (SongNote& n : hitsOf) n.length = 1;
        return expectedEvents(hits_ ? hitsOf : part, measure, end);
    }

    // Walks the events and the drawn marks together; false where it lost its
    // place (the rest would only repeat the fault).
    bool match(const std::vector<Expected>& want, int measure)
    {
        for (size_t w = 0; w < want.size(); ++w) {
            Expected ex = want[w];
            if (!takeCarry(ex)) continue;
            if (ex.type == Expected::Bar) {
                if (!matchBar(w, measure)) return false;
                continue;
            }
            if (!matchEvent(ex)) return false;
        }
        return true;
    }

    // Ties: between consecutive pieces of one note, a tie from just right of
    // one head to just left of the next, on their page, on both sides of a
    // line or page break.
    void checkTies() const
    {
        for (const auto& [note, pieces] : piecesOf_)
            for (size_t i = 0; i + 1 < pieces.size(); ++i) checkTieBetween(*pieces[i], *pieces[i + 1], note);
    }

    void checkRegisters(const Part& part, double whole, int measure) const
    {
        if (hits_) return;
        // Each song note drawn: its register, its written and sounding letter positions.
        struct Drawn {
            size_t note;
            int shift, written, sounding;
            const Symbol *first, *last;
        };
        std::vector<Drawn> notes;
        for (const auto& [note, pieces] : piecesOf_) {
            if (pieces.empty() || note < 0 || static_cast<size_t>(note) >= part.size()) continue;
            const Symbol& f = *pieces.front();
            for (const Symbol* p : pieces)
                if (p->octaveShift != f.octaveShift)
                    problem_(QStringLiteral("the tied note at x %1 page %2 changes its octave sign at x %3").arg(f.x).arg(f.page).arg(p->x));
            const Staff& st = rd_.staves[static_cast<size_t>(f.staff)];
            const int written = (st.kind == Kind::Bass ? 26 : 38) - (f.y - st.top) / 4;
            notes.push_back({static_cast<size_t>(note), f.octaveShift, written, written + 7 * f.octaveShift, &f, pieces.back()});
        }
        const int top = first_.kind == Kind::Bass ? 26 : 38;
        // Written within four ledger lines in register `shift`.
        auto holds = [&](const Drawn& n, int shift) {
            const int y = (top - (n.sounding - 7 * shift)) * 4;
            return y >= -36 && y <= 68;
        };
        auto endOf = [&](const Drawn& n) { return part[n.note].start + part[n.note].length; };
        auto quick = [&](const Drawn& n) { return part[n.note].length * 4 < whole - 1e-9; };
        auto beamed = [](const Symbol& a, const Symbol& b) {
            return a.page == b.page && a.system == b.system && a.beamX1 >= 0 && b.beamX1 >= 0 && b.stemX >= a.beamX1 - 1
                && b.stemX <= a.beamX2 + 1 && a.stemX >= b.beamX1 - 1 && a.stemX <= b.beamX2 + 1;
        };
        // Passages: notes beamed together, or a run.
        std::vector<bool> joined(notes.size(), false), run(notes.size(), false);
        for (size_t i = 1; i < notes.size(); ++i) {
            const Drawn &a = notes[i - 1], &b = notes[i];
            run[i] = quick(a) && quick(b) && endOf(a) == part[b.note].start && std::abs(b.sounding - a.sounding) <= 2;
            joined[i] = run[i] || beamed(*a.last, *b.first);
        }
        for (size_t i = 0; i < notes.size();) {
            size_t j = i + 1;
            while (j < notes.size() && joined[j]) ++j;
            bool split = false;
            for (size_t k = i; k < j; ++k) split = split || notes[k].shift != notes[i].shift;
            // (A passage no one register holds may change it.)
            bool oneHolds = false;
            for (int shift = -4; shift <= 4 && split; ++shift)
                oneHolds = oneHolds || std::all_of(notes.begin() + static_cast<long>(i), notes.begin() + static_cast<long>(j),
                                                   [&](const Drawn& n) { return holds(n, shift); });
            if (split && oneHolds)
                problem_(QStringLiteral("the beam group or run from x %1 page %2 to x %3 page %4 changes its octave sign inside")
                             .arg(notes[i].first->x).arg(notes[i].first->page).arg(notes[j - 1].first->x).arg(notes[j - 1].first->page));
            i = j;
        }
        auto sgn = [](int v) { return (v > 0) - (v < 0); };
        auto adjacent = [&](size_t i) { return part[notes[i].note].start - endOf(notes[i - 1]) < measure; };
        auto rises = [&](size_t i, int kp, int k) {
            const Drawn &a = notes[i - 1], &b = notes[i];
            return sgn(b.sounding - a.sounding) == sgn((b.sounding - 7 * k) - (a.sounding - 7 * kp));
        };
        // Whether registers exist for the notes from i that a measure's rest
        // or more parts from the notes before and after, keeping every note
        // within four ledger lines and every run in one register where one
        // holds it, that change only where the written notes rise and fall
        // with the sounding ones. A beam group may be split where a sign
        // starts or ends (its beam ends there), so only runs are kept whole
        // here: a split beam is never worse than a note drawn against its
        // sound. Where none does, a note may be drawn against its sound
        // where the register changes.
        std::vector<bool> avoidable(notes.size(), true);
        for (size_t i = 0; i < notes.size();) {
            size_t j = i + 1;
            while (j < notes.size() && adjacent(j)) ++j;
            std::vector<size_t> passageStart(notes.size());
            for (size_t k = i; k < j; ++k) passageStart[k] = k > i && run[k] ? passageStart[k - 1] : k;
            auto allowed = [&](size_t n, int k) {
                bool any = false;
                for (int s = -4; s <= 4; ++s) any = any || holds(notes[n], s);
                return !any || holds(notes[n], k);
            };
            auto passageHeld = [&](size_t n) {
                size_t e = n;
                while (e + 1 < j && run[e + 1]) ++e;
                for (int s = -4; s <= 4; ++s) {
                    bool all = true;
                    for (size_t q = passageStart[n]; q <= e; ++q) all = all && holds(notes[q], s);
                    if (all) return true;
                }
                return false;
            };
            std::array<bool, 9> reach{};
            for (int k = -4; k <= 4; ++k) reach[static_cast<size_t>(k + 4)] = allowed(i, k);
            for (size_t n = i + 1; n < j; ++n) {
                std::array<bool, 9> next{};
                const bool keep = run[n] && passageHeld(n);
                for (int k = -4; k <= 4; ++k)
                    for (int kp = -4; kp <= 4; ++kp)
                        if (reach[static_cast<size_t>(kp + 4)] && allowed(n, k) && (k == kp || (!keep && rises(n, kp, k))))
                            next[static_cast<size_t>(k + 4)] = true;
                reach = next;
            }
            const bool found = std::any_of(reach.begin(), reach.end(), [](bool b) { return b; });
            for (size_t k = i; k < j; ++k) avoidable[k] = found;
            i = j;
        }
        for (size_t i = 1; i < notes.size(); ++i) {
            const Drawn &a = notes[i - 1], &b = notes[i];
            if (a.shift == b.shift || !adjacent(i) || !avoidable[i]) continue;
            if (sgn(b.sounding - a.sounding) != sgn(b.written - a.written))
                problem_(QStringLiteral("where an octave sign starts or ends, the note at x %1 page %2 is drawn %3 the one before it at x %4, and sounds %5 it")
                             .arg(b.first->x).arg(b.first->page).arg(b.written > a.written ? "above" : b.written < a.written ? "below" : "level with")
                             .arg(a.last->x).arg(b.sounding > a.sounding ? "above" : b.sounding < a.sounding ? "below" : "level with"));
        }
        // Alternating signs: one or two notes in another register than the
        // notes on both sides of them, where theirs would write them on two
        // ledger lines at most, or on no more than their own.
        auto ledgers = [&](const Drawn& n, int shift) {
            const int y = (top - (n.sounding - 7 * shift)) * 4;
            return y <= -8 ? -y / 8 : y >= 40 ? (y - 32) / 8 : 0;
        };
        for (size_t i = 1; i < notes.size();) {
            size_t j = i;
            while (j < notes.size() && notes[j].shift == notes[i].shift) ++j;
            auto wouldStay = [&](const Drawn& n) {
                const int there = ledgers(n, notes[j].shift);
                return holds(n, notes[j].shift) && (there <= 2 || there <= ledgers(n, n.shift));
            };
            if (j < notes.size() && notes[i - 1].shift == notes[j].shift && notes[i].shift != notes[j].shift && j - i <= 2
                && std::all_of(notes.begin() + static_cast<long>(i), notes.begin() + static_cast<long>(j), wouldStay))
                problem_(QStringLiteral("the octave signs alternate: %1 note(s) at x %2 page %3 change register between notes the same register holds")
                             .arg(j - i).arg(notes[i].first->x).arg(notes[i].first->page));
            i = j;
        }
    }

private:
    // A drum hit may be written on over the rests after it (drummers read
    // hits, not how long they are held), never into the next hit or bar.
    // False where the hit covers the whole rest.
    bool takeCarry(Expected& ex)
    {
        if (carry_ > 1e-6 && ex.type != Expected::Rest) {
            problem_(QStringLiteral("a hit is written %1 steps into the %2 after it").arg(carry_).arg(ex.type == Expected::Bar ? "bar" : "next hit"));
            carry_ = 0;
        }
        if (ex.type == Expected::Rest && carry_ > 1e-6) {
            const double covered = std::min<double>(carry_, ex.length);
            carry_ -= covered;
            barSum_ += covered;
            ex.length -= static_cast<int>(std::lround(covered));
            ex.start += static_cast<int>(std::lround(covered));
            if (ex.length <= 0) return false;
        }
        return true;
    }

    bool matchBar(size_t w, int measure)
    {
        if (d_ >= drawn_.size() || drawn_[d_]->type != Symbol::Bar) {
            problem_(QStringLiteral("no bar after %1 steps of the measure (event %2): next mark at (%3,%4)")
                         .arg(barSum_).arg(w).arg(d_ < drawn_.size() ? drawn_[d_]->x : -1).arg(d_ < drawn_.size() ? drawn_[d_]->y : -1));
            return false;
        }
        if (std::abs(barSum_ - measure) > 1e-6)
            problem_(QStringLiteral("measure before bar at x %1 holds %2 steps").arg(drawn_[d_]->x).arg(barSum_));
        barSum_ = 0;
        altered_.clear();
        ++d_;
        return true;
    }

    // A note or rest: drawn marks of its type adding up to its length.
    bool matchEvent(const Expected& ex)
    {
        double sum = 0;
        const Symbol::Type t = ex.type == Expected::Note ? Symbol::Head : Symbol::Rest;
        while (sum < ex.length - 1e-6) {
            // A measure wider than a whole line goes on on the next line
            // after the bar that ends this one.
            if (d_ + 1 < drawn_.size() && drawn_[d_]->type == Symbol::Bar && drawn_[d_ + 1]->system != drawn_[d_]->system
                && drawn_[d_]->x == rd_.systems[static_cast<size_t>(drawn_[d_]->system)].bars.back()) {
                rd_.cutSystems.insert(drawn_[d_]->system);
                ++d_;
                continue;
            }
            // A bar that ends a line inside nothing: only a measure wider than the line is split.
            if (d_ >= drawn_.size() || drawn_[d_]->type != t) {
                tellMismatch(ex, sum);
                return false;
            }
            Symbol& s = *drawn_[d_];
            s.step = ex.start + static_cast<int>(std::lround(sum));
            if (t == Symbol::Head) matchHead(s, ex);
            sum += s.steps;
            ++d_;
        }
        if (hits_ && ex.type == Expected::Note && sum > ex.length) {
            carry_ = sum - ex.length;
            sum = ex.length;
        }
        if (std::abs(sum - ex.length) > 1e-6)
            problem_(QStringLiteral("%1 of %2 steps drawn as %3 steps, ending at (%4,%5)")
                         .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(sum)
                         .arg(drawn_[d_ - 1]->x).arg(drawn_[d_ - 1]->y));
        barSum_ += sum;
        return true;
    }

    // Tells what stands where the event's next mark should (MELVORA_CHECK_DUMP
    // also prints the marks around it).
    void tellMismatch(const Expected& ex, double sum) const
    {
        if (qEnvironmentVariableIsSet("MELVORA_CHECK_DUMP"))
            for (size_t q = d_ >= 6 ? d_ - 6 : 0; q < d_ + 2 && q < drawn_.size(); ++q)
                std::printf("  drawn %d type %d at %d,%d steps %g page %d\n", int(q), drawn_[q]->type, drawn_[q]->x, drawn_[q]->y,
                            drawn_[q]->steps, drawn_[q]->page);
        problem_(QStringLiteral("%1 of %2 steps (song note %3, step %6): drawn %4 steps, then %5")
                     .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(ex.note).arg(sum)
                     .arg(d_ >= drawn_.size() ? QStringLiteral("nothing")
                          : drawn_[d_]->type == Symbol::Bar ? QStringLiteral("a bar at x %1").arg(drawn_[d_]->x)
                          : QStringLiteral("a %1 at x %2").arg(drawn_[d_]->type == Symbol::Head ? "head" : "rest").arg(drawn_[d_]->x))
                     .arg(ex.start));
    }

    // A head, one piece of its song note: on its drum line, or the written
    // pitch (line, clef, key, signs of the measure, octave sign) the song's key.
    void matchHead(Symbol& s, const Expected& ex)
    {
        auto& pieces = piecesOf_[ex.note];
        const bool continuation = !pieces.empty();
        pieces.push_back(&s);
        const Staff& st = rd_.staves[static_cast<size_t>(s.staff)];
        if (st.kind == Kind::Percussion) {
            if (std::abs(s.y - st.top) > 6) problem_(QStringLiteral("drum head at y %1 off its line %2").arg(s.y).arg(st.top));
            return;
        }
        const int dy = s.y - st.top;
        if (dy % 4 != 0) {
            problem_(QStringLiteral("head at (%1,%2) on no line or space").arg(s.x).arg(s.y));
            return;
        }
        const int ref = st.kind == Kind::Bass ? 26 : 38;
        const int written = ref - dy / 4;
        const int alter = alterationOf(s, ex, written, continuation);
        altered_[written] = alter;
        if (!continuation) alterOf_[ex.note] = alter;
        const int sounding = written + 7 * s.octaveShift;
        const int letter = ((sounding % 7) + 7) % 7;
        const int octave = (sounding - letter) / 7;
        const int key = 12 * (octave + 1) + NaturalOf[letter] + alter;
        if (key != 127 - ex.row)
            problem_(QStringLiteral("head at (%1,%2) reads key %3, the song has %4").arg(s.x).arg(s.y).arg(key).arg(127 - ex.row));
    }

    // A tied head keeps its note's alteration (and repeats no sign); else its
    // own sign, the measure's sign on its line, or the key signature's.
    int alterationOf(const Symbol& s, const Expected& ex, int written, bool continuation)
    {
        if (continuation) {
            if (s.sign) problem_(QStringLiteral("tied head at (%1,%2) repeats its sign").arg(s.x).arg(s.y));
            return alterOf_[ex.note];
        }
        if (s.sign) return *s.sign == GlyphId::Sharp ? 1 : *s.sign == GlyphId::Flat ? -1 : 0;
        const auto it = altered_.find(written);
        const auto key = rd_.keyOf.find(s.staff);
        return it != altered_.end() ? it->second
               : key != rd_.keyOf.end() ? key->second[static_cast<size_t>(((written % 7) + 7) % 7)] : 0;
    }

    const TieOp* tieNear(const Symbol& h, bool right) const
    {
        for (const auto& [pg, t] : rd_.ties) {
            if (pg != h.page) continue;
            const int dx = right ? t.x1 - h.x : h.x - t.x2;
            if (dx >= 2 && dx <= 14 && std::abs(t.y - h.y) <= 7) return &t;
        }
        return nullptr;
    }

    void checkTieBetween(const Symbol& from, const Symbol& to, int note) const
    {
        const TieOp* out = tieNear(from, true);
        const TieOp* in = tieNear(to, false);
        if (!out) problem_(QStringLiteral("no tie leaves the head at x %1 page %2 (note %3)").arg(from.x).arg(from.page).arg(note));
        if (!in) problem_(QStringLiteral("no tie reaches the head at x %1 page %2 (note %3)").arg(to.x).arg(to.page).arg(note));
        // A tie spans a staff space and a half, from a dotted head after its dot.
        if (out && from.system == to.system && out->x2 - out->x1 < 12)
            problem_(QStringLiteral("the tie from the head at x %1 page %2 to the next is %3 px long").arg(from.x).arg(from.page).arg(out->x2 - out->x1));
        if (out && from.dotX >= 0 && out->x1 < from.dotX + 3)
            problem_(QStringLiteral("the tie from the dotted head at x %1 page %2 starts at x %3, over its dot at x %4")
                         .arg(from.x).arg(from.page).arg(out->x1).arg(from.dotX));
        if (from.system == to.system) return;
        // Across a line break: two halves of a staff space and a half at
        // least, the second after the clef and key signature.
        if (out && out->x2 - out->x1 < 12)
            problem_(QStringLiteral("the tie leaving the head at x %1 page %2 before a line break is %3 px long").arg(from.x).arg(from.page).arg(out->x2 - out->x1));
        if (in && in->x2 - in->x1 < 12)
            problem_(QStringLiteral("the tie reaching the head at x %1 page %2 after a line break is %3 px long").arg(to.x).arg(to.page).arg(in->x2 - in->x1));
        const auto key = rd_.keyRight.find(to.staff);
        if (in && key != rd_.keyRight.end() && in->x1 < key->second + 2)
            problem_(QStringLiteral("the tie reaching the head at x %1 page %2 starts at x %3, inside the clef and key signature (to x %4)")
                         .arg(to.x).arg(to.page).arg(in->x1).arg(key->second));
    }

    Reading& rd_;
    const Staff& first_;
    const Problem& problem_;
    const bool hits_;
    std::vector<Symbol*> drawn_;
    size_t d_ = 0;
    double barSum_ = 0;
    double carry_ = 0;
    std::map<int, std::vector<Symbol*>> piecesOf_;
    std::map<int, int> alterOf_;     // song note -> alteration read at its first head
    std::map<int, int> altered_;     // written position -> alteration, in the measure being read
};

} // namespace

void checkStaff(Reading& rd, const std::vector<int>& instances, const Part& part, const CheckSetup& cs, int songEnd,
                const QString& what)
{
    if (instances.empty()) return;
    const int planIndex = rd.staves[static_cast<size_t>(instances.front())].planIndex;
    const Problem problem = [&](const QString& p) { rd.problem(what + QStringLiteral(" staff %1: ").arg(planIndex) + p); };
    StaffMatcher matcher(rd, instances, problem);
    if (matcher.match(matcher.expected(part, cs.measure, songEnd), cs.measure)) {
        matcher.checkTies();
        matcher.checkRegisters(part, cs.whole, cs.measure);
    }
}

namespace {

// Ledger lines: every line from the staff to a head outside it runs through the head.
void checkLedgerLines(const Reading& rd, const Problem& problem)
{
    for (const auto& [k, list] : rd.symbols) {
        const Staff& st = rd.staves[static_cast<size_t>(k)];
        if (st.kind == Kind::Percussion) continue;
        for (const Symbol& s : list) {
            if (s.type != Symbol::Head) continue;
            std::vector<int> need;
            for (int y = st.top - 8; y >= s.y; y -= 8) need.push_back(y);
            for (int y = st.bottom + 8; y <= s.y; y += 8) need.push_back(y);
            if (need.size() > 4 && std::abs(s.octaveShift) < 4) problem(QStringLiteral("staff %1: head at (%2,%3) needs %4 ledger lines").arg(k).arg(s.x).arg(s.y).arg(need.size()));
            for (int y : need) {
                const bool through = std::any_of(rd.ledgers.begin(), rd.ledgers.end(), [&](const auto& pl) {
                    return pl.first == s.page && pl.second.y1 == y && pl.second.x1 <= s.x - 3 && pl.second.x2 >= s.x + 3;
                });
                if (!through) problem(QStringLiteral("staff %1: head at (%2,%3) lacks its ledger line at y %4").arg(k).arg(s.x).arg(s.y).arg(y));
            }
        }
    }
}

// What sounds together stands together: one x per song step in a system.
void checkColumns(const Reading& rd, const Problem& problem)
{
    std::map<std::pair<int, int>, std::pair<int, int>> xs;   // (system, step) -> (min x, max x)
    for (const auto& [k, list] : rd.symbols)
        for (const Symbol& s : list)
            if (s.type != Symbol::Bar && !s.measureRest && s.step >= 0) {
                auto [it, fresh] = xs.emplace(std::make_pair(s.system, s.step), std::make_pair(s.x, s.x));
                if (!fresh) {
                    it->second.first = std::min(it->second.first, s.x);
                    it->second.second = std::max(it->second.second, s.x);
                }
            }
    for (const auto& [key, range] : xs)
        if (range.second - range.first > 1)
            problem(QStringLiteral("step %1 of system %2 stands at x %3 and %4").arg(key.second).arg(key.first).arg(range.first).arg(range.second));
}

// Systems end at a bar at their lines' end; all but the last are filled.
void checkSystems(const Reading& rd, const Problem& problem, int lineStart)
{
    for (size_t sy = 0; sy < rd.systems.size(); ++sy) {
        const SystemBox& sb = rd.systems[sy];
        int rightmost = 0;
        for (const auto& [k, list] : rd.symbols)
            for (const Symbol& s : list)
                if (s.type != Symbol::Bar && s.system == static_cast<int>(sy)) rightmost = std::max(rightmost, s.box.right());
        if (sb.bars.empty() || std::abs(sb.bars.back() - sb.right) > 2 || sb.bars.back() < rightmost)
            problem(QStringLiteral("system %1 (page %2) does not end at a bar line").arg(sy).arg(sb.page));
        if (sy + 1 < rd.systems.size() && rightmost < lineStart + 0.75 * (sb.right - lineStart))
            problem(QStringLiteral("system %1 (page %2) is more than a quarter empty: its marks end at x %3 of %4").arg(sy).arg(sb.page).arg(rightmost).arg(sb.right));
        if (sy > 0 && rd.systems[sy - 1].page == sb.page && rd.systems[sy - 1].bottom >= sb.top)
            problem(QStringLiteral("system %1 reaches into system %2").arg(sy - 1).arg(sy));
    }
}

// Bar numbers: just above their own bar, in their own system's band,
// clear of the marks; numbered by the measure that ends there.
void checkBarNumbers(const Reading& rd, const Problem& problem, int lineStart)
{
    int measuresBefore = 0;
    std::map<int, int> firstMeasureOf;
    for (size_t sy = 0; sy < rd.systems.size(); ++sy) {
        firstMeasureOf[static_cast<int>(sy)] = measuresBefore;
        measuresBefore += static_cast<int>(rd.systems[sy].bars.size()) - (rd.cutSystems.count(static_cast<int>(sy)) ? 1 : 0);
    }
    for (const auto& [pg, t] : rd.numbers) {
        const QRect box = textBox(t);
        int sy = -1;
        for (size_t i = 0; i < rd.systems.size(); ++i)
            if (rd.systems[i].page == pg && rd.systems[i].top >= box.bottom()) {
                sy = static_cast<int>(i);
                break;
            }
        if (sy < 0) {
            problem(QStringLiteral("bar number %1 at (%2,%3) above no system").arg(t.text.trimmed()).arg(t.x).arg(t.y));
            continue;
        }
        const SystemBox& sb = rd.systems[static_cast<size_t>(sy)];
        if (sy > 0 && rd.systems[static_cast<size_t>(sy) - 1].page == pg) {
            // Below every mark of the system above.
            int lowest = rd.systems[static_cast<size_t>(sy) - 1].bottom;
            for (const auto& [k, list] : rd.symbols)
                for (const Symbol& s : list)
                    if (s.system == sy - 1 && s.type != Symbol::Bar) lowest = std::max(lowest, s.box.bottom());
            if (box.top() <= lowest) problem(QStringLiteral("bar number %1 at (%2,%3) reaches into the system above").arg(t.text.trimmed()).arg(t.x).arg(t.y));
        }
        const int centre = box.center().x();
        int best = -1;
        for (size_t b = 0; b < sb.bars.size(); ++b)
            if (best < 0 || std::abs(sb.bars[b] - centre) < std::abs(sb.bars[static_cast<size_t>(best)] - centre)) best = static_cast<int>(b);
        if (best < 0 || std::abs(sb.bars[static_cast<size_t>(best)] - centre) > 12) {
            problem(QStringLiteral("bar number %1 at (%2,%3) stands over no bar").arg(t.text.trimmed()).arg(t.x).arg(t.y));
            continue;
        }
        // Over its bar, or (at the page's edge) moved into its own measure, never past its middle.
        {
            const int bar = sb.bars[static_cast<size_t>(best)];
            const int before = best > 0 ? sb.bars[static_cast<size_t>(best) - 1] : lineStart;
            if (centre - bar > 3 || bar - centre > std::max(3, (bar - before) / 2))
                problem(QStringLiteral("bar number %1 at (%2,%3) stands %4 px aside from its bar").arg(t.text.trimmed()).arg(t.x).arg(t.y)
                            .arg(centre - bar));
        }
        const int n = firstMeasureOf[sy] + best + 1;
        if (t.text.trimmed().toInt() != n)
            problem(QStringLiteral("bar number %1 over the bar that ends measure %2").arg(t.text.trimmed()).arg(n));
        // Just clear of the ink under it: some 62 px up at most over an
        // octave sign over four ledger lines on both sides of its bar, and
        // higher only by as much as the ink under it rises higher still (an
        // octave sign over a sign on such a note), half a staff space and
        // two pixels over it.
        {
            int inkTop = sb.top;
            for (const Ink& in : rd.ink)
                if (in.page == pg && in.box.top() > box.bottom() && in.box.top() < sb.bottom && in.box.right() >= box.left() - 1
                    && in.box.left() <= box.right() + 1)
                    inkTop = std::min(inkTop, in.box.top());
            // (Four pixels more, as the boxes read here are not the pixels
            // the layout weighs.)
            const int clear = 2 + StaffSpace / 2 + 4;
            if (sb.top - box.bottom() > std::max(64, sb.top - inkTop + clear))
                problem(QStringLiteral("bar number %1 stands %2 px above its system").arg(t.text.trimmed()).arg(sb.top - box.bottom()));
        }
        for (const auto& [k, list] : rd.symbols)
            for (const Symbol& s : list)
                if (s.type != Symbol::Bar && s.page == pg && s.box.intersects(box))
                    problem(QStringLiteral("bar number %1 at (%2,%3) touches a mark").arg(t.text.trimmed()).arg(t.x).arg(t.y));
        for (const auto& [k, m] : rd.marks)
            if (k >= 0 && rd.staves[static_cast<size_t>(k)].page == pg && m.intersects(box))
                problem(QStringLiteral("bar number %1 at (%2,%3) touches a sign, ledger line or beam").arg(t.text.trimmed()).arg(t.x).arg(t.y));
        // Half a staff space of paper and more over a ledger line under it.
        for (const auto& [lp, l] : rd.ledgers)
            if (lp == pg && std::min(l.x1, l.x2) <= box.right() && std::max(l.x1, l.x2) >= box.left() && l.y1 > box.bottom()
                && l.y1 - box.bottom() - 1 < 6)
                problem(QStringLiteral("bar number %1 at (%2,%3) stands %4 px over a ledger line").arg(t.text.trimmed()).arg(t.x).arg(t.y)
                            .arg(l.y1 - box.bottom() - 1));
    }
}

} // namespace

void checkPages(Reading& rd, const QString& what, int lineStart)
{
    const Problem problem = [&](const QString& p) { rd.problem(what + QLatin1Char(' ') + p); };
    // (How close marks may stand: checkEngraving.)
    checkLedgerLines(rd, problem);
    checkColumns(rd, problem);
    checkSystems(rd, problem, lineStart);
    checkBarNumbers(rd, problem, lineStart);
}
} // namespace melvora::notationcheck

namespace melvora::notationcheck {

void NotationCheck::writePages()
{
    const QString folder = qEnvironmentVariable("MELVORA_CHECK_PAGES");
    if (folder.isEmpty()) return;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString test = info ? QString::fromLatin1(info->name()) : QStringLiteral("build");
    const int build = ++builds_;
    for (int p = 1; p <= editor.pageUpperBound(); ++p) {
        const ScorePage* pg = editor.page(p);
        if (!pg) continue;
        QFile f(QStringLiteral("%1/%2_%3_page%4.txt").arg(folder, test).arg(build, 4, 10, QLatin1Char('0')).arg(p));
        if (!f.open(QIODevice::WriteOnly)) continue;
        QStringList lines{pg->caption, QStringLiteral("%1x%2").arg(pg->sheet.width()).arg(pg->sheet.height())};
        lines << describe(pg->sheet) << QStringLiteral("-- trace") << editor.trace;
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    }
}

namespace {

// Marks that are drawn to meet: a head and its ledger lines and stem, a
// stem and its beam, the lines of one beam, a tie and the heads it joins,
// an octave sign's text, dashes and hook.
bool meantToMeet(const Ink& a, const Ink& b)
{
    auto pair = [&](Ink::Kind x, Ink::Kind y) { return (a.kind == x && b.kind == y) || (a.kind == y && b.kind == x); };
    auto of = [&](Ink::Kind k) -> const Ink& { return a.kind == k ? a : b; };
    auto isHead = [](const Ink& i) { return i.kind == Ink::Note || i.kind == Ink::Whole; };
    if (a.kind == Ink::Octave && b.kind == Ink::Octave) return true;
    if (a.kind == Ink::TimeSig && b.kind == Ink::TimeSig) return true;     // the two numbers meet on the middle line
    if (a.kind == Ink::Ledger && isHead(b)) return std::abs(a.hx - b.hx) <= 1;
    if (b.kind == Ink::Ledger && isHead(a)) return std::abs(a.hx - b.hx) <= 1;
    if (pair(Ink::Ledger, Ink::Beam)) {
        // The beam of notes high above or low below a staff runs over their ledger lines.
        const Ink& l = of(Ink::Ledger);
        const Ink& bm = of(Ink::Beam);
        auto inGroup = [&](int x) { return x >= bm.groupX1 - 1 && x <= bm.groupX2 + 1; };
        return inGroup(l.hx + 4) || inGroup(l.hx - 4);
    }
    if (pair(Ink::Ledger, Ink::Stem)) return of(Ink::Stem).stemX >= of(Ink::Ledger).box.left() && of(Ink::Stem).stemX <= of(Ink::Ledger).box.right();
    if (pair(Ink::Stem, Ink::Note)) return std::abs(of(Ink::Stem).stemX - of(Ink::Note).stemX) <= 1;
    // A flag at the end of a stem drawn on past its glyph's.
    if (pair(Ink::Flag, Ink::Stem) || pair(Ink::Flag, Ink::Note)) return std::abs(a.stemX - b.stemX) <= 1;
    if (a.kind == Ink::Stem && b.kind == Ink::Stem) return std::abs(a.stemX - b.stemX) <= 1;
    if (pair(Ink::Stem, Ink::Beam)) return of(Ink::Stem).stemX >= of(Ink::Beam).x1 - 1 && of(Ink::Stem).stemX <= of(Ink::Beam).x2 + 1;
    if (pair(Ink::Note, Ink::Beam)) return of(Ink::Note).stemX >= of(Ink::Beam).x1 - 1 && of(Ink::Note).stemX <= of(Ink::Beam).x2 + 1;
    if (a.kind == Ink::Beam && b.kind == Ink::Beam) return a.x1 <= b.x2 && b.x1 <= a.x2;
    if (a.kind == Ink::Tie && isHead(b)) return (std::abs(a.x1 - b.hx) <= 14 || std::abs(b.hx - a.x2) <= 10) && std::abs(a.y1 - b.hy) <= 7;
    if (b.kind == Ink::Tie && isHead(a)) return meantToMeet(b, a);
    return false;
}

// Blank pixels between two marks: the smaller of the gaps across or down
// between their nearest runs.
int clearanceBetween(const Ink& a, const Ink& b)
{
    int least = 1 << 20;
    for (const QRect& ra : a.runs) {
        if (gapAcross(ra, b.box) >= Clearance || gapDown(ra, b.box) >= Clearance) continue;
        for (const QRect& rb : b.runs) least = std::min(least, std::max(gapAcross(ra, rb), gapDown(ra, rb)));
    }
    return least;
}

// Each staff's ink on each page: (page, staff) -> its marks.
using InkByStaff = std::map<std::pair<int, int>, std::vector<const Ink*>>;

InkByStaff inkByStaff(const Reading& rd)
{
    InkByStaff byStaff;
    for (const Ink& in : rd.ink) byStaff[{in.page, in.staff}].push_back(&in);
    return byStaff;
}


// An eighth or longer stands two staff spaces and a half from the next head
// of its staff in its system.
void checkSpacing(const Reading& rd, const Problem& problem, double whole)
{
    for (const auto& [k, list] : rd.symbols) {
        const Symbol* before = nullptr;
        for (const Symbol& s : list) {
            if (s.type == Symbol::Bar) continue;
            if (before && before->type == Symbol::Head && s.type == Symbol::Head && before->system == s.system
                && !rd.cutSystems.count(s.system) && before->steps >= whole / 8 - 1e-9 && s.x - before->x < 20)
                problem(QStringLiteral("page %1: the note of %2 steps at x %3 stands %4 px from the next head (2.5 staff spaces: 20)")
                            .arg(s.page).arg(before->steps).arg(before->x).arg(s.x - before->x));
            before = &s;
        }
    }
}

// Flags, dots and signs clear of the next column's rests and signs, their
// faint edges included; a dot clear of the rest after it; stems drawn on in
// their glyph's column.
void checkStrokes(const Reading& rd, const Problem& problem)
{
    const InkByStaff byStaff = inkByStaff(rd);
    auto leads = [](const Ink& a) { return (a.kind == Ink::Note && a.flagged) || a.kind == Ink::Flag || a.kind == Ink::Dot || a.kind == Ink::Sign; };
    auto follows = [](const Ink& b) { return b.kind == Ink::Rest || b.kind == Ink::Sign; };
    for (const auto& [key, list] : byStaff)
        for (const Ink* a : list)
            for (const Ink* b : list) {
                if (a == b || !leads(*a) || !follows(*b) || b->box.left() <= a->box.left()) continue;
                if (gapAcross(a->box, b->box) >= Clearance + 2 || gapDown(a->box, b->box) >= Clearance + 2) continue;
                int least = 1 << 20;
                for (const QRect& ra : a->touched)
                    for (const QRect& rb : b->touched)
                        if (gapDown(ra, rb) < Clearance) least = std::min(least, std::max(gapAcross(ra, rb), gapDown(ra, rb)));
                if (least < Clearance)
                    problem(QStringLiteral("page %1: %2 at (%3,%4) stands %5 px from the %6 at (%7,%8), faint edges counted")
                                .arg(key.first).arg(kindName(a->kind)).arg(a->box.x()).arg(a->box.y()).arg(least)
                                .arg(kindName(b->kind)).arg(b->box.x()).arg(b->box.y()));
            }
    // A dot keeps out of the columns of a rest after its note.
    for (const auto& [key, list] : byStaff)
        for (const Ink* d : list) {
            if (d->kind != Ink::Dot) continue;
            for (const Ink* r : list)
                if (r->kind == Ink::Rest && r->box.center().x() > d->box.center().x() - 8 && r->box.left() <= d->box.right() + Clearance
                    && r->box.right() >= d->box.left())
                    problem(QStringLiteral("page %1: the dot at (%2,%3) shares a column with the rest at x %4 to %5")
                                .arg(key.first).arg(d->box.center().x()).arg(d->box.center().y()).arg(r->box.left()).arg(r->box.right()));
        }
    // A stem drawn on from a note glyph's stem goes on in its column.
    for (const auto& [key, list] : byStaff)
        for (const Ink* s : list) {
            if (s->kind != Ink::Stem) continue;
            for (const Ink* n : list) {
                if (n->kind != Ink::Note) continue;
                const int end = n->up ? n->hy - NoteHeadUp.y() : n->hy - NoteHeadDn.y() + 31;
                const bool meets = n->up ? s->box.bottom() >= end - 1 && s->box.bottom() <= end + 1
                                         : s->box.top() >= end - 1 && s->box.top() <= end + 1;
                if (meets && std::abs(s->stemX - n->stemX) <= 2 && s->stemX != n->stemX)
                    problem(QStringLiteral("page %1: the stem at x %2 goes on from the note glyph's stem at x %3")
                                .arg(key.first).arg(s->stemX).arg(n->stemX));
            }
        }
}

// The columns each beam's group spans: its lines that overlap, joined.
void joinBeamGroups(Reading& rd)
{
    for (Ink& b : rd.ink)
        if (b.kind == Ink::Beam) {
            b.groupX1 = b.x1;
            b.groupX2 = b.x2;
        }
    for (bool grown = true; grown;) {
        grown = false;
        for (Ink& a : rd.ink)
            for (const Ink& b : rd.ink)
                if (a.kind == Ink::Beam && b.kind == Ink::Beam && &a != &b && a.page == b.page && a.staff == b.staff
                    && b.groupX1 <= a.groupX2 && a.groupX1 <= b.groupX2 && (b.groupX1 < a.groupX1 || b.groupX2 > a.groupX2)) {
                    a.groupX1 = std::min(a.groupX1, b.groupX1);
                    a.groupX2 = std::max(a.groupX2, b.groupX2);
                    grown = true;
                }
    }
}

// Every mark clear of every other mark of its staff (each staff's marks are
// left sorted from the left, as the rules after this one read them).
void checkClearance(InkByStaff& byStaff, const Problem& problem)
{
    for (auto& [key, list] : byStaff) {
        std::sort(list.begin(), list.end(), [](const Ink* a, const Ink* b) { return a->box.left() < b->box.left(); });
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size() && list[j]->box.left() <= list[i]->box.right() + Clearance; ++j) {
                const Ink& a = *list[i];
                const Ink& b = *list[j];
                if (gapDown(a.box, b.box) >= Clearance || meantToMeet(a, b)) continue;
                const int gap = clearanceBetween(a, b);
                if (gap < Clearance)
                    problem(QStringLiteral("page %1 staff %2: %3 at (%4,%5) and %6 at (%7,%8) are %9 px apart")
                                .arg(key.first).arg(key.second).arg(kindName(a.kind)).arg(a.box.x()).arg(a.box.y())
                                .arg(kindName(b.kind)).arg(b.box.x()).arg(b.box.y()).arg(gap));
            }
    }
}

// A dot never over the next note's sign or head, whatever their heights.
void checkDotsBeforeNextNote(const InkByStaff& byStaff, const Problem& problem)
{
    for (const auto& [key, list] : byStaff)
        for (const Ink* d : list) {
            if (d->kind != Ink::Dot) continue;
            for (const Ink* o : list) {
                QRect box;
                if (o->kind == Ink::Sign) box = o->box;
                else if (o->kind == Ink::Note || o->kind == Ink::Whole) box = QRect(o->hx - 4, o->hy - 3, 9, 7);
                else continue;
                if (box.right() < d->box.left() - 14 || box.left() > d->box.right() + Clearance) continue;
                if (box.right() < d->box.left()) continue;     // its own head, left of it
                problem(QStringLiteral("page %1 staff %2: the dot at (%3,%4) stands over the %5 at x %6 to %7")
                            .arg(key.first).arg(key.second).arg(d->box.center().x()).arg(d->box.center().y())
                            .arg(kindName(o->kind)).arg(box.left()).arg(box.right()));
            }
        }
}

// The staff of a page nearest to height y (a head between two staves belongs to the nearer).
int nearestStaffOnPage(const Reading& rd, int page, int y)
{
    int best = -1, dist = 1 << 30;
    for (size_t i = 0; i < rd.staves.size(); ++i) {
        const Staff& st = rd.staves[i];
        if (st.page != page) continue;
        const int d = y < st.top ? st.top - y : y > st.bottom ? y - st.bottom : 0;
        if (d < dist) {
            dist = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Where a note glyph's stem ends, every stem line that goes on from it followed.
int stemEndOf(const Ink& n, const std::vector<const Ink*>& list)
{
    int end = n.up ? n.hy - NoteHeadUp.y() : n.hy - NoteHeadDn.y() + 31;
    for (bool grown = true; grown;) {
        grown = false;
        for (const Ink* s : list)
            if (s->kind == Ink::Stem && std::abs(s->stemX - n.stemX) <= 0
                && (n.up ? s->box.bottom() >= end - 1 && s->box.top() < end : s->box.top() <= end + 1 && s->box.bottom() > end)) {
                end = n.up ? s->box.top() : s->box.bottom();
                grown = true;
            }
    }
    return end;
}

// A note of a kneed beam: a beam line at its stem lies between its head and
// the head of a note of the same group whose stem goes the other way.
bool inKnee(const Ink& n, const std::vector<const Ink*>& staffInk)
{
    auto beamAt = [](const Ink& b, int x) { return b.y1 + double(b.y2 - b.y1) * (x - b.x1) / std::max(1, b.x2 - b.x1); };
    for (const Ink* b : staffInk) {
        if (b->kind != Ink::Beam || n.stemX < b->x1 - 1 || n.stemX > b->x2 + 1) continue;
        const double y = beamAt(*b, n.stemX);
        if (n.up ? y > n.hy : y < n.hy) continue;
        for (const Ink* o : staffInk)
            if (o->kind == Ink::Note && o->up != n.up && o->stemX >= b->groupX1 - 1 && o->stemX <= b->groupX2 + 1
                && (o->up ? o->hy > y : o->hy < y))
                return true;
    }
    return false;
}

// A stem of a note on two or more ledger lines reaches the middle line (a
// kneed beam's note: its beam, between its head and the others').
void checkLedgerNoteStems(const Reading& rd, const InkByStaff& byStaff, const Problem& problem)
{
    for (const auto& [key, list] : byStaff) {
        if (key.second < 0 || rd.staves[static_cast<size_t>(key.second)].kind == Kind::Percussion) continue;
        const Staff& st = rd.staves[static_cast<size_t>(key.second)];
        const int mid = st.top + 16;
        for (const Ink* n : list) {
            if (n->kind != Ink::Note || nearestStaffOnPage(rd, n->page, n->hy) != key.second) continue;
            const bool far = n->up ? n->hy >= st.bottom + 16 : n->hy <= st.top - 16;
            if (!far) continue;
            const int end = stemEndOf(*n, list);
            if ((n->up ? end > mid : end < mid) && !inKnee(*n, list))
                problem(QStringLiteral("page %1: the stem of the note at (%2,%3), on ledger lines, ends at y %4 short of the middle line at %5")
                            .arg(n->page).arg(n->hx).arg(n->hy).arg(end).arg(mid));
        }
    }
}

// A stub beam is a note head wide.
void checkStubBeams(const InkByStaff& byStaff, const Problem& problem)
{
    for (const auto& [key, list] : byStaff) {
        std::vector<int> stems;
        for (const Ink* n : list)
            if (n->kind == Ink::Note) stems.push_back(n->stemX);
        auto atStem = [&](int x) { return std::any_of(stems.begin(), stems.end(), [&](int s) { return std::abs(s - x) <= 1; }); };
        for (const Ink* b : list)
            if (b->kind == Ink::Beam && b->width == 2 && atStem(b->x1) != atStem(b->x2) && b->x2 - b->x1 < 8)
                problem(QStringLiteral("page %1: a stub beam from x %2 to %3 is shorter than a note head").arg(key.first).arg(b->x1).arg(b->x2));
    }
}

// A tie taken up after the key signature keeps clear of its signs at its height.
void checkTiesAfterKeySignature(const InkByStaff& byStaff, const Problem& problem)
{
    for (const auto& [key, list] : byStaff)
        for (const Ink* t : list) {
            if (t->kind != Ink::Tie) continue;
            for (const Ink* k : list) {
                if (k->kind != Ink::KeySign || gapAcross(t->box, k->box) >= 5) continue;
                int least = 1 << 20;
                for (const QRect& rt : t->runs)
                    for (const QRect& rk : k->runs)
                        if (gapDown(rt, rk) < 0) least = std::min(least, gapAcross(rt, rk));
                if (least < 5)
                    problem(QStringLiteral("page %1: the tie at (%2,%3) stands %4 px from a key signature sign at its height")
                                .arg(key.first).arg(t->x1).arg(t->y1).arg(least));
            }
        }
}

// Key signatures: after the clef, each sign clear of the one before by a
// fifth to half a staff space, the same signs on every five-line staff.
void checkKeySignatures(const Reading& rd, const Problem& problem)
{
    std::map<int, std::vector<const Ink*>> keySigns, clefs;
    for (const Ink& in : rd.ink)
        if (in.kind == Ink::KeySign) keySigns[in.staff].push_back(&in);
        else if (in.kind == Ink::Clef) clefs[in.staff].push_back(&in);
    int signCount = -1;
    for (size_t k = 0; k < rd.staves.size(); ++k) {
        const Staff& st = rd.staves[k];
        if (st.kind == Kind::Percussion) continue;
        auto& list = keySigns[static_cast<int>(k)];
        std::sort(list.begin(), list.end(), [](const Ink* a, const Ink* b) { return a->box.left() < b->box.left(); });
        if (signCount < 0) signCount = static_cast<int>(list.size());
        if (static_cast<int>(list.size()) != signCount)
            problem(QStringLiteral("page %1: a staff at y %2 carries %3 key signature signs, the first %4").arg(st.page).arg(st.top).arg(list.size()).arg(signCount));
        int before = -1 << 20, most = 8;     // the first sign may stand a little further from the clef
        if (!clefs[static_cast<int>(k)].empty()) before = clefs[static_cast<int>(k)].front()->box.right();
        else problem(QStringLiteral("page %1: the staff at y %2 has no clef").arg(st.page).arg(st.top));
        for (const Ink* in : list) {
            const int gap = in->box.left() - before - 1;
            if (gap < Clearance || gap > most)
                problem(QStringLiteral("page %1: key signature sign at x %2 (staff at y %3) stands %4 px after the sign or clef before it")
                            .arg(st.page).arg(in->box.left()).arg(st.top).arg(gap));
            before = in->box.right();
            most = 4;
        }
    }
}

// One time signature, at the score's start, each digit two staff spaces high.
void checkTimeSignature(const Reading& rd, const Problem& problem)
{
    std::map<int, int> numbersOn;   // staff -> time signature numbers on it
    for (const TimeNumber& tn : rd.timeNumbers) {
        const Staff& st = rd.staves[static_cast<size_t>(tn.staff)];
        ++numbersOn[tn.staff];
        if (tn.system != 0)
            problem(QStringLiteral("page %1: a time signature on system %2, where the meter does not change").arg(tn.page).arg(tn.system));
        if (tn.text) {
            problem(QStringLiteral("page %1: the time signature at (%2,%3) is printed as text, not as engraved digits").arg(tn.page).arg(tn.ink.x()).arg(tn.ink.y()));
            continue;
        }
        const int mid = st.kind == Kind::Percussion ? st.top : st.top + 16;
        const bool upper = tn.ink.center().y() < mid;
        const int from = upper ? mid - 16 : mid, to = upper ? mid : mid + 16;
        if (tn.ink.top() < from - 1 || tn.ink.bottom() > to + 1 || tn.ink.height() < 15)
            problem(QStringLiteral("page %1: time signature digit from y %2 to %3, not filling %4..%5")
                        .arg(tn.page).arg(tn.ink.top()).arg(tn.ink.bottom()).arg(from).arg(to));
    }
    for (size_t k = 0; k < rd.staves.size(); ++k)
        if (rd.staves[k].system == 0 && numbersOn[static_cast<int>(k)] < 2)
            problem(QStringLiteral("the score's first staff at y %1 has no time signature").arg(rd.staves[k].top));
}

// Beams slant with the notes by a staff space at most.
void checkBeamSlants(const std::vector<const Ink*>& beams, const Problem& problem)
{
    for (const Ink* b : beams) {
        if (std::abs(b->y2 - b->y1) > 8)
            problem(QStringLiteral("page %1: a beam from (%2,%3) to (%4,%5) slants more than a staff space").arg(b->page).arg(b->x1).arg(b->y1).arg(b->x2).arg(b->y2));
    }
}

// The stem nearest a group's beam is no longer than three and a half
// spaces (longer only to reach the middle line), nor shorter than two and a
// half. A group: the notes under its longest (primary) beam line.
void checkBeamStems(const Reading& rd, const std::vector<const Ink*>& beams, const std::vector<const Ink*>& notes, const Problem& problem)
{
    for (const Ink* b : beams) {
        const bool primary = std::none_of(beams.begin(), beams.end(), [&](const Ink* o) {
            const double oy = o->y1 + double(o->y2 - o->y1) * (b->x1 - o->x1) / std::max(1, o->x2 - o->x1);
            return o != b && o->page == b->page && o->x1 <= b->x1 && o->x2 >= b->x2 && (o->x2 - o->x1 > b->x2 - b->x1 || o < b)
                && std::abs(oy - b->y1) <= 6;
        });
        if (!primary) continue;
        int nearest = 1 << 20, longest = 0, count = 0;
        for (const Ink* n : notes) {
            if (n->page != b->page || n->stemX < b->x1 - 1 || n->stemX > b->x2 + 1) continue;
            const double y = b->y1 + double(b->y2 - b->y1) * (n->stemX - b->x1) / std::max(1, b->x2 - b->x1);
            if (n->up ? y > n->hy : y < n->hy) continue;
            const int stem = static_cast<int>(std::lround(std::abs(n->hy - y)));
            if (stem > 80) continue;
            nearest = std::min(nearest, stem);
            longest = std::max(longest, stem);
            ++count;
        }
        if (count < 2) continue;
        // (A group far outside the staff has its beam on the middle line.)
        const int staff = b->staff;
        const bool onMiddle = staff >= 0 && rd.staves[static_cast<size_t>(staff)].kind != Kind::Percussion
            && std::abs(std::min(b->y1, b->y2) - (rd.staves[static_cast<size_t>(staff)].top + 16)) <= 9;
        if ((nearest > 28 && !onMiddle) || nearest < 20)
            problem(QStringLiteral("page %1: the beam from (%2,%3) to (%4,%5) stands %6 px from the head nearest it")
                        .arg(b->page).arg(b->x1).arg(b->y1).arg(b->x2).arg(b->y2).arg(nearest));
    }
}

void checkBeams(const Reading& rd, const Problem& problem)
{
    std::vector<const Ink*> beams, notes;
    for (const Ink& in : rd.ink)
        if (in.kind == Ink::Beam) beams.push_back(&in);
        else if (in.kind == Ink::Note) notes.push_back(&in);
    checkBeamSlants(beams, problem);
    checkBeamStems(rd, beams, notes, problem);
}

// A short last line is spaced like the lines above it: never closer than the
// room a column takes before a line is spread; a line a third full is
// justified.
void checkShortLastLine(const Reading& rd, const Problem& problem, int lineStart, double columnRoom)
{
    const int last = static_cast<int>(rd.systems.size()) - 1;
    const SystemBox& sb = rd.systems.back();
    int pageRight = 0;
    for (const SystemBox& o : rd.systems) pageRight = std::max(pageRight, o.right);
    if (sb.right >= pageRight - 2) return;     // justified
    // The only line is spread as a full line of its measures is on the
    // average, its end half a measure short of the margin before.
    const double width = sb.right - lineStart, line = std::max(1, pageRight - lineStart);
    const double spread = last == 0 && !sb.bars.empty() ? 1 + width / (2.0 * sb.bars.size() * line) : 1.0;
    std::set<int> columns;
    for (const auto& [k, list] : rd.symbols)
        for (const Symbol& s : list)
            if (s.system == last && s.type != Symbol::Bar && !s.measureRest) columns.insert(s.x);
    int prev = -1;
    for (int x : columns) {
        const bool barBetween = prev >= 0 && std::any_of(sb.bars.begin(), sb.bars.end(), [&](int bx) { return bx > prev && bx < x; });
        if (prev >= 0 && !barBetween && x - prev < std::floor(columnRoom * spread) - 1)
            problem(QStringLiteral("the last line's columns at x %1 and %2 stand closer than a column's room (%3)").arg(prev).arg(x).arg(columnRoom * spread));
        prev = x;
    }
    if (last == 0 && width > 1.2 * line / 3 + 16)
        problem(QStringLiteral("the only line ends at x %1 of %2: a line a third full is justified").arg(sb.right).arg(pageRight));
}

// No measure alone on the last line under a line that could give it one.
void checkLoneLastMeasure(const Reading& rd, const Problem& problem)
{
    const int last = static_cast<int>(rd.systems.size()) - 1;
    const SystemBox& sb = rd.systems.back();
    if (last > 0 && sb.bars.size() == 1 && rd.systems[static_cast<size_t>(last) - 1].bars.size() >= 3
        && !rd.cutSystems.count(last - 1))
        problem(QStringLiteral("the last measure stands alone on its line (page %1) under a line of %2")
                    .arg(sb.page).arg(rd.systems[static_cast<size_t>(last) - 1].bars.size()));
}

// Clusters that read as one mark: stems of neighbouring notes at heights
// they share (but for those of one beam) a staff space apart at least; a
// sign under or over the head before it six blank pixels away at least.
void checkClusters(const InkByStaff& byStaff, const Problem& problem)
{
    auto isHead = [](const Ink& i) { return i.kind == Ink::Note || i.kind == Ink::Whole; };
    for (const auto& [key, list] : byStaff) {
        std::vector<const Ink*> notes, beams;
        for (const Ink* in : list)
            if (in->kind == Ink::Note) notes.push_back(in);
            else if (in->kind == Ink::Beam) beams.push_back(in);
        auto oneBeam = [&](const Ink& a, const Ink& b) {
            return std::any_of(beams.begin(), beams.end(), [&](const Ink* bm) {
                return a.stemX >= bm->groupX1 - 1 && a.stemX <= bm->groupX2 + 1 && b.stemX >= bm->groupX1 - 1 && b.stemX <= bm->groupX2 + 1;
            });
        };
        for (size_t i = 0; i < notes.size(); ++i)
            for (size_t j = 0; j < notes.size(); ++j) {
                const Ink &a = *notes[i], &b = *notes[j];
                if (i == j || b.stemX <= a.stemX || b.stemX - a.stemX >= StaffSpace || oneBeam(a, b)) continue;
                const int ea = stemEndOf(a, list), eb = stemEndOf(b, list);
                const int aTop = std::min(a.hy, ea), aBottom = std::max(a.hy, ea), bTop = std::min(b.hy, eb), bBottom = std::max(b.hy, eb);
                if (aTop <= bBottom && bTop <= aBottom)
                    problem(QStringLiteral("page %1: the stems at x %2 and %3 stand %4 px apart (a staff space: %5)")
                                .arg(key.first).arg(a.stemX).arg(b.stemX).arg(b.stemX - a.stemX).arg(StaffSpace));
            }
        for (const Ink* sg : list) {
            if (sg->kind != Ink::Sign) continue;
            for (const Ink* h : list) {
                if (!isHead(*h) || h->hx >= sg->box.right()) continue;     // (its own head stands right of it)
                const QRect head(h->hx - 4, h->hy - 3, 9, 7);
                if (head.right() < sg->box.left()) continue;
                const int down = std::max(sg->box.top() - head.bottom(), head.top() - sg->box.bottom()) - 1;
                if (down >= 0 && down < Clearance + StaffSpace / 2)
                    problem(QStringLiteral("page %1: the sign at (%2,%3) stands %4 px under or over the head at (%5,%6)")
                                .arg(key.first).arg(sg->box.x()).arg(sg->box.y()).arg(down).arg(h->hx).arg(h->hy));
            }
        }
    }
}

// A staff space of paper after every bar line inside a system before the
// first ink of the bar (a stem, a sign, a ledger line, a rest).
void checkRoomAfterBars(const Reading& rd, const Problem& problem, int lineStart)
{
    for (const Ink& in : rd.ink) {
        if (in.staff < 0 || in.kind == Ink::Tie || in.kind == Ink::Octave || in.kind == Ink::Beam) continue;
        const Staff& st = rd.staves[static_cast<size_t>(in.staff)];
        const SystemBox& sb = rd.systems[static_cast<size_t>(st.system)];
        for (size_t b = 0; b + 1 < sb.bars.size(); ++b) {
            const int bar = sb.bars[b];
            if (bar <= lineStart || in.box.left() <= bar) continue;
            if (in.box.left() - bar - 1 < StaffSpace)
                problem(QStringLiteral("page %1: %2 at (%3,%4) stands %5 px after the bar line at x %6 (a staff space: %7)")
                            .arg(in.page).arg(kindName(in.kind)).arg(in.box.left()).arg(in.box.top()).arg(in.box.left() - bar - 1).arg(bar)
                            .arg(StaffSpace));
        }
    }
}

} // namespace

void checkEngraving(Reading& rd, const QString& what, int lineStart, double columnRoom, double whole)
{
    const Problem problem = [&](const QString& p) { rd.problem(what + QLatin1Char(' ') + p); };
    checkSpacing(rd, problem, whole);
    checkStrokes(rd, problem);
    joinBeamGroups(rd);
    InkByStaff byStaff = inkByStaff(rd);
    checkClearance(byStaff, problem);
    checkDotsBeforeNextNote(byStaff, problem);
    checkLedgerNoteStems(rd, byStaff, problem);
    checkRoomAfterBars(rd, problem, lineStart);
    checkClusters(byStaff, problem);
    checkStubBeams(byStaff, problem);
    checkTiesAfterKeySignature(byStaff, problem);
    checkKeySignatures(rd, problem);
    checkTimeSignature(rd, problem);
    checkBeams(rd, problem);
    if (!rd.systems.empty()) {
        checkShortLastLine(rd, problem, lineStart, columnRoom);
        checkLoneLastMeasure(rd, problem);
    }
}

} // namespace melvora::notationcheck
