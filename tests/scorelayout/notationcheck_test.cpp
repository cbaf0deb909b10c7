// The score read as a musician reads it: songs generated in several meters,
// with several staves, spacings and beaming choices, are built into scores,
// and a checker reads each staff back from the display list alone: heads at
// their pitch's place and in the order of the song, note and rest values
// adding up to every measure, nothing written over anything else, ledger
// lines through their heads, ties joining the pieces of one note. Named
// fixtures below show single faults plainly.
#include "scorelayout/glyphs.h"
#include "scorelayout/scoreengine.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <random>

using namespace melvora;

namespace {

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

void writePart(int channel, const Part& part)
{
    for (const SongNote& n : part) {
        NoteArray(channel, n.start) = static_cast<int16_t>(n.row);
        for (int i = 1; i < n.length; ++i) NoteArray(channel, n.start + i) = static_cast<int16_t>(1000 + n.row);
    }
}

// Random lengths of 1 to 40 steps and rests of 1 to 6, up to `steps`.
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

// ------------------------------------------------------------------ what the page shows

struct Staff {
    Kind kind;
    int channel;
    int top;                 // top line (a percussion staff: its line)
    int bottom;
    int system;
};

struct Symbol {
    enum Type { Head, Rest, Bar };
    Symbol(Type t, int atX, int atY, double value = 0) : type(t), x(atX), y(atY), steps(value) {}
    Type type;
    int x = 0, y = 0;
    double steps = 0;        // a head's or rest's value
    int system = 0;
    int staffTop = 0;        // top line of the staff it stands on
    QRect box;               // ink of a head or rest
    int op = -1;
};

struct Reading {
    std::vector<Staff> staves;
    std::map<int, std::vector<Symbol>> symbols;     // by staff index, in reading order
    std::vector<QRect> accidentals;
    std::vector<int> accidentalStaff;
    std::vector<LineOp> ledgers;
    std::vector<TieOp> ties;
    QStringList problems;
};

QRect inkOf(GlyphId g)
{
    static std::map<GlyphId, QRect> cache;
    auto it = cache.find(g);
    if (it != cache.end()) return it->second;
    const QImage& img = glyphImage(g);
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) >= 128) box |= QRect(x, y, 1, 1);
    return cache[g] = box;
}

bool isNote(GlyphId g) { return g <= GlyphId::Note16Dn; }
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

// Reads the page: staves from their lines, then every mark by staff.
Reading readPage(const NotationPage& page, const ScoreEngine::StaffPlan& plan, double whole, int measure)
{
    Reading rd;
    const auto& ops = page.ops();
    // Staff lines run across the page.
    std::vector<int> lines;
    for (const NotationOp& op : ops)
        if (auto* l = std::get_if<LineOp>(&op); l && l->y1 == l->y2 && l->x2 - l->x1 > 300) lines.push_back(l->y1);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    const size_t perSystem = plan.staves.size();
    size_t li = 0;
    for (int system = 0; li < lines.size() && perSystem > 0; ++system) {
        for (size_t k = 0; k < perSystem && li < lines.size(); ++k) {
            const auto& st = plan.staves[k];
            if (st.kind == Kind::Percussion) {
                rd.staves.push_back({st.kind, st.channel, lines[li], lines[li], system});
                li += 1;
            } else {
                rd.staves.push_back({st.kind, st.channel, lines[li], lines[li] + 32, system});
                li += 5;
            }
        }
    }
    auto staffOf = [&](int y) {
        int best = -1, dist = 1 << 30;
        for (size_t i = 0; i < rd.staves.size(); ++i) {
            const Staff& s = rd.staves[i];
            const int d = y < s.top ? s.top - y : y > s.bottom ? y - s.bottom : 0;
            if (d < dist) { dist = d; best = static_cast<int>(i); }
        }
        return best;
    };

    // Beams: horizontal lines 2 or 3 wide.
    std::vector<LineOp> beams, uprights;
    for (const NotationOp& op : ops)
        if (auto* l = std::get_if<LineOp>(&op); l && l->y1 == l->y2 && (l->width == 2 || l->width == 3)) beams.push_back(*l);
        else if (l && l->x1 == l->x2 && l->width == 1) uprights.push_back(*l);

    std::vector<Symbol> heads, rests;
    std::vector<std::pair<int, int>> dots;
    for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
        const NotationOp& op = ops[static_cast<size_t>(i)];
        if (auto* g = std::get_if<GlyphOp>(&op)) {
            if (isNote(g->glyph)) {
                const bool up = isUp(g->glyph);
                Symbol h{Symbol::Head, g->x + (up ? 14 : 16), g->y + (up ? 24 : 6)};
                int value = noteValue(g->glyph);
                if (value == 4) {
                    // A beamed note is a stemmed head under one or two beams
                    // (which its stem may reach some way off).
                    const int stemX = g->x + (up ? 18 : 12);
                    int beamLines = 0;
                    // The stem reaches a beam at its own end, or through a
                    // stem line drawn on from there (a beam of another
                    // staff's notes may pass near a stem's end).
                    const int stemEnd = up ? g->y : g->y + 30;
                    auto reaches = [&](const LineOp& b) {
                        if (up ? b.y1 >= g->y - 4 && b.y1 <= g->y + 12 : b.y1 >= g->y + 20 && b.y1 <= g->y + 40) return true;
                        return std::any_of(uprights.begin(), uprights.end(), [&](const LineOp& v) {
                            const int lo = std::min(v.y1, v.y2), hi = std::max(v.y1, v.y2);
                            return std::abs(v.x1 - stemX) <= 1 && lo <= b.y1 + 2 && hi >= b.y1 - 2 && lo <= stemEnd + 12
                                && hi >= stemEnd - 12;
                        });
                    };
                    for (const LineOp& b : beams)
                        if ((up ? b.y1 >= g->y - 50 && b.y1 <= g->y + 12 : b.y1 >= g->y + 20 && b.y1 <= g->y + 90)
                            && std::min(b.x1, b.x2) - 2 <= stemX
                            && std::max(b.x1, b.x2) + 2 >= stemX && reaches(b))
                            ++beamLines;
                    if (beamLines >= 4) value = 16;
                    else if (beamLines >= 2) value = 8;
                }
                h.steps = whole / value;
                h.box = QRect(h.x - 4, h.y - 3, 9, 7);
                h.op = i;
                heads.push_back(h);
            } else if (g->glyph == GlyphId::Pause4 || g->glyph == GlyphId::Pause8 || g->glyph == GlyphId::Pause16) {
                const int v = g->glyph == GlyphId::Pause4 ? 4 : g->glyph == GlyphId::Pause8 ? 8 : 16;
                Symbol r{Symbol::Rest, g->x + 16, g->y + 16, whole / v};
                r.box = inkOf(g->glyph).translated(g->x, g->y);
                r.op = i;
                rests.push_back(r);
            } else if (g->glyph == GlyphId::Sharp || g->glyph == GlyphId::Flat || g->glyph == GlyphId::Natural) {
                rd.accidentals.push_back(inkOf(g->glyph).translated(g->x, g->y));
                rd.accidentalStaff.push_back(staffOf(g->y + 16));
            }
        } else if (auto* e = std::get_if<EllipseOp>(&op)) {
            if (e->rx == 5 && !e->filled) {
                Symbol h{Symbol::Head, e->cx, e->cy, whole};
                h.box = QRect(e->cx - 5, e->cy - 3, 11, 7);
                h.op = i;
                heads.push_back(h);
            } else if (e->rx == 1) {
                dots.push_back({e->cx, e->cy});
            }
        } else if (auto* l = std::get_if<LineOp>(&op)) {
            if (l->width == 4 && l->y1 == l->y2 && l->x2 - l->x1 == 10) {
                const int s = staffOf(l->y1);
                if (s < 0) continue;
                const Staff& st = rd.staves[static_cast<size_t>(s)];
                // Whole-measure rest under the second line, half rest on the middle one.
                const int fromTop = l->y1 - (st.kind == Kind::Percussion ? st.top - 54 + 40 : st.top);
                Symbol r{Symbol::Rest, l->x1 + 5, l->y1, fromTop == 11 ? double(measure) : whole / 2};
                r.box = QRect(l->x1, l->y1 - 2, 11, 4);
                r.op = i;
                rests.push_back(r);
            } else if (l->width == 1 && l->y1 == l->y2 && l->x2 - l->x1 == 15) {
                rd.ledgers.push_back(*l);
            } else if (l->x1 == l->x2 && l->x1 > 20 && l->y2 - l->y1 >= 16) {
                // A bar line through a system: it belongs to every staff it crosses.
                for (size_t s = 0; s < rd.staves.size(); ++s)
                    if (rd.staves[s].top >= l->y1 && rd.staves[s].bottom <= l->y2) {
                        Symbol b{Symbol::Bar, l->x1, l->y1};
                        b.system = rd.staves[s].system;
                        b.staffTop = rd.staves[s].top;
                        rd.symbols[static_cast<int>(s)].push_back(b);
                    }
            }
        } else if (auto* t = std::get_if<TieOp>(&op)) {
            rd.ties.push_back(*t);
        }
    }
    // A dot lengthens the head just left of it by half.
    std::vector<bool> dotted(heads.size(), false);
    // (A dot is drawn as two circles a pixel apart: one dot.)
    std::sort(dots.begin(), dots.end());
    dots.erase(std::unique(dots.begin(), dots.end(), [](auto a, auto b) { return a.first == b.first && std::abs(a.second - b.second) <= 1; }),
               dots.end());
    for (auto [dx, dy] : dots) {
        int best = -1, bestScore = 1 << 30;
        for (size_t h = 0; h < heads.size(); ++h) {
            const int ddx = dx - heads[h].x, ddy = std::abs(dy - heads[h].y);
            if (dotted[h] || ddx < 5 || ddx > 14 || ddy > 8) continue;
            const int score = std::abs(ddx - 10) + 2 * ddy;
            if (score < bestScore) { bestScore = score; best = static_cast<int>(h); }
        }
        if (best >= 0) {
            dotted[static_cast<size_t>(best)] = true;
            heads[static_cast<size_t>(best)].steps *= 1.5;
        }
    }
    for (auto* list : {&heads, &rests})
        for (Symbol& s : *list) {
            const int k = staffOf(s.y);
            if (k < 0) continue;
            s.system = rd.staves[static_cast<size_t>(k)].system;
            s.staffTop = rd.staves[static_cast<size_t>(k)].top;
            rd.symbols[k].push_back(s);
        }
    for (auto& [k, list] : rd.symbols) {
        std::stable_sort(list.begin(), list.end(), [](const Symbol& a, const Symbol& b) {
            return a.system != b.system ? a.system < b.system : a.x < b.x;
        });
        // A closing double bar is one bar.
        std::vector<Symbol> merged;
        for (const Symbol& s : list) {
            if (s.type == Symbol::Bar && !merged.empty() && merged.back().type == Symbol::Bar
                && merged.back().system == s.system && s.x - merged.back().x <= 4)
                continue;
            merged.push_back(s);
        }
        list = merged;
    }
    return rd;
}

// ------------------------------------------------------------------ the checker

struct Expected {
    enum Type { Note, Rest, Bar } type;
    int length = 0;          // steps of this part
    int row = -1;
    int note = -1;           // index of the song note this part belongs to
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
            out.push_back({t, piece, row, note});
            s += piece;
            len -= piece;
            if (s % measure == 0 && s < end) out.push_back({Expected::Bar});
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

struct CheckSetup {
    double whole;
    int measure;
    int staffRef2;           // header height: pitch positions count from it
};

// Checks one staff against its channel's part; problems go to rd.problems.
void checkStaff(Reading& rd, int staffIndex, const Part& part, const CheckSetup& cs, int songEnd, const QString& what)
{
    const Staff& st = rd.staves[static_cast<size_t>(staffIndex)];
    const std::vector<Symbol>& drawn = rd.symbols[staffIndex];
    // Only the steps up to the end of the last note are compared: what the
    // score writes after the song's last note is its own business.
    int end = 0;
    for (const SongNote& n : part) end = std::max(end, n.start + n.length);
    end = std::min(end, songEnd);
    const std::vector<Expected> want = expectedEvents(part, cs.measure, end);
    auto problem = [&](const QString& p) {
        if (rd.problems.size() < 12) rd.problems << what + QStringLiteral(" staff %1: ").arg(staffIndex) + p;
    };
    // Heads of each song note, in order, for the tie check.
    std::map<int, std::vector<const Symbol*>> piecesOf;
    size_t d = 0;
    double barSum = 0;
    for (size_t w = 0; w < want.size(); ++w) {
        const Expected& ex = want[w];
        if (ex.type == Expected::Bar) {
            // Rests the score writes between the notes' parts and the bar are fine
            // only as part of an expected rest; here the next drawn symbol is the bar.
            if (d >= drawn.size() || drawn[d].type != Symbol::Bar) {
                problem(QStringLiteral("no bar after %1 steps of the measure (event %2): next mark at (%3,%4)")
                            .arg(barSum).arg(w).arg(d < drawn.size() ? drawn[d].x : -1).arg(d < drawn.size() ? drawn[d].y : -1));
                return;
            }
            if (std::abs(barSum - cs.measure) > 1e-6)
                problem(QStringLiteral("measure before bar at x %1 holds %2 steps").arg(drawn[d].x).arg(barSum));
            barSum = 0;
            ++d;
            continue;
        }
        double sum = 0;
        const Symbol::Type t = ex.type == Expected::Note ? Symbol::Head : Symbol::Rest;
        while (sum < ex.length - 1e-6) {
            if (d >= drawn.size() || drawn[d].type != t) {
                problem(QStringLiteral("%1 of %2 steps (song note %3): drawn %4 steps, then %5")
                            .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(ex.note).arg(sum)
                            .arg(d >= drawn.size() ? QStringLiteral("nothing")
                                 : drawn[d].type == Symbol::Bar ? QStringLiteral("a bar at x %1").arg(drawn[d].x)
                                 : QStringLiteral("a %1 at x %2").arg(drawn[d].type == Symbol::Head ? "head" : "rest").arg(drawn[d].x)));
                return;
            }
            const Symbol& s = drawn[d];
            if (t == Symbol::Head) {
                piecesOf[ex.note].push_back(&s);
                if (st.kind != Kind::Percussion) {
                    // The head at its pitch's place, or whole octaves nearer the
                    // staff under an octave sign.
                    int stepY = ScoreEngine::staffStepOf(ex.row);
                    if (st.kind == Kind::Bass) stepY -= 48;
                    const int natural = s.staffTop - 40 + stepY + 5;   // top line = StaffRef2 + 40 + offset
                    // Names with flats stand a step higher (on the letter above);
                    // a note out of the staff's room stands whole octaves nearer.
                    bool ok = false;
                    for (int octave = -4; octave <= 4 && !ok; ++octave)
                        for (int flat : {0, -4})
                            if (std::abs(s.y - (natural + flat + 28 * octave)) <= 1) ok = true;
                    if (!ok) problem(QStringLiteral("head at y %1, pitch row %2 wants y %3").arg(s.y).arg(ex.row).arg(natural));
                } else if (std::abs(s.y - s.staffTop) > 6) {
                    problem(QStringLiteral("drum head at y %1 off its line %2").arg(s.y).arg(s.staffTop));
                }
            }
            sum += s.steps;
            ++d;
        }
        if (std::abs(sum - ex.length) > 1e-6)
            problem(QStringLiteral("%1 of %2 steps drawn as %3 steps, ending at (%4,%5)")
                        .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(sum)
                        .arg(drawn[d - 1].x).arg(drawn[d - 1].y));
        barSum += sum;
    }

    // Ties: between consecutive pieces of one note on a line, a tie from just
    // right of one head to just left of the next; none elsewhere.
    auto tieNear = [&](int x, int y, bool right) {
        for (const TieOp& t : rd.ties) {
            const int end = right ? t.x1 : t.x2;
            const int dx = right ? end - x : x - end;
            if (dx >= 2 && dx <= 10 && std::abs(t.y - y) <= 7) return true;
        }
        return false;
    };
    for (const auto& [note, pieces] : piecesOf)
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            const Symbol& a = *pieces[i];
            const Symbol& b = *pieces[i + 1];
            if (!tieNear(a.x, a.y, true)) problem(QStringLiteral("no tie leaves the head at x %1 (note %2)").arg(a.x).arg(note));
            if (!tieNear(b.x, b.y, false)) problem(QStringLiteral("no tie reaches the head at x %1 (note %2)").arg(b.x).arg(note));
        }
    // Every tie of this staff touches heads of one note.
    for (const TieOp& t : rd.ties) {
        int best = -1, dist = 1 << 30;
        for (size_t i = 0; i < rd.staves.size(); ++i) {
            const Staff& s = rd.staves[i];
            const int dd = t.y < s.top ? s.top - t.y : t.y > s.bottom ? t.y - s.bottom : 0;
            if (dd < dist) { dist = dd; best = static_cast<int>(i); }
        }
        if (best != staffIndex) continue;
        int leftNote = -2, rightNote = -3;
        for (const auto& [note, pieces] : piecesOf)
            for (const Symbol* p : pieces) {
                if (std::abs(p->y - t.y) > 7) continue;
                if (t.x1 - p->x >= 2 && t.x1 - p->x <= 10) leftNote = note;
                if (p->x - t.x2 >= 2 && p->x - t.x2 <= 10) rightNote = note;
            }
        // A tie at a line's end or start touches one head only.
        if (leftNote >= 0 && rightNote >= 0 && leftNote != rightNote)
            problem(QStringLiteral("tie %1..%2 joins two notes").arg(t.x1).arg(t.x2));
        if (leftNote < 0 && rightNote < 0) problem(QStringLiteral("tie %1..%2 at y %3 touches no head").arg(t.x1).arg(t.x2).arg(t.y));
    }
}

void checkOverlapsAndLedgers(Reading& rd, const QString& what)
{
    auto problem = [&](const QString& p) {
        if (rd.problems.size() < 12) rd.problems << what + QLatin1Char(' ') + p;
    };
    for (auto& [k, list] : rd.symbols) {
        std::vector<QRect> boxes;
        std::vector<const Symbol*> owners;
        for (const Symbol& s : list)
            if (s.type != Symbol::Bar) {
                boxes.push_back(s.box);
                owners.push_back(&s);
            }
        for (size_t a = 0; a < rd.accidentals.size(); ++a)
            if (rd.accidentalStaff[a] == k) {
                boxes.push_back(rd.accidentals[a]);
                owners.push_back(nullptr);
            }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].intersects(boxes[j]))
                    problem(QStringLiteral("staff %1: marks overlap at (%2,%3) and (%4,%5)")
                                .arg(k).arg(boxes[i].x()).arg(boxes[i].y()).arg(boxes[j].x()).arg(boxes[j].y()));
        // Ledger lines: every line from the staff to a head outside it runs through the head.
        const Staff& st = rd.staves[static_cast<size_t>(k)];
        if (st.kind == Kind::Percussion) continue;
        for (const Symbol& s : list) {
            if (s.type != Symbol::Head) continue;
            std::vector<int> need;
            for (int y = st.top - 8; y >= s.y; y -= 8) need.push_back(y);
            for (int y = st.bottom + 8; y <= s.y; y += 8) need.push_back(y);
            for (int y : need) {
                const bool through = std::any_of(rd.ledgers.begin(), rd.ledgers.end(), [&](const LineOp& l) {
                    return l.y1 == y && l.x1 <= s.x - 3 && l.x2 >= s.x + 3;
                });
                if (!through) problem(QStringLiteral("staff %1: head at (%2,%3) lacks its ledger line at y %4").arg(k).arg(s.x).arg(s.y).arg(y));
            }
        }
    }
    // No ledger line stands alone.
    for (const LineOp& l : rd.ledgers) {
        bool used = false;
        for (const auto& [k, list] : rd.symbols)
            for (const Symbol& s : list)
                if (s.type == Symbol::Head && l.x1 <= s.x && l.x2 >= s.x && std::abs(l.y1 - s.y) <= 8 * 16) {
                    const Staff& st = rd.staves[static_cast<size_t>(k)];
                    if ((l.y1 < st.top && s.y <= l.y1) || (l.y1 > st.bottom && s.y >= l.y1)) used = true;
                }
        if (!used) problem(QStringLiteral("ledger line at (%1,%2) through no head").arg(l.x1).arg(l.y1));
    }
}

// ------------------------------------------------------------------ the fixture

class NotationCheck : public melvora::test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        ChannelActive.fill(vbTrue);
        editor.config.title = QStringLiteral("check");
        editor.config.headerHeight = QStringLiteral("40");
        editor.config.staffGap = QStringLiteral("30");
        editor.config.measureWidth = QStringLiteral("100");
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
        editor.config.trebleCount = QString::number(treble);
        editor.config.bassCount = QString::number(bass);
        editor.config.drumCount = QString::number(drums);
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
    }
    // Reads every page and checks each staff against its part.
    QStringList check(const std::map<int, Part>& parts, const QString& what)
    {
        QStringList problems;
        const CheckSetup cs{e.wholeSteps(), NotesPerMeasure, 40};
        // The whole score on one page (the songs here fit one page).
        ScorePage* page = editor.page(1);
        if (!page) return {what + QStringLiteral(": no page")};
        Reading rd = readPage(page->sheet, e.Plan, cs.whole, cs.measure);
        // Stitch the systems of each planned staff into one reading.
        Reading joined = rd;
        joined.symbols.clear();
        std::map<int, int> firstIndexOfStaff;     // plan staff -> index of its first system's staff
        const size_t per = e.Plan.staves.size();
        for (size_t i = 0; i < rd.staves.size(); ++i) {
            const int planStaff = static_cast<int>(i % per);
            if (!firstIndexOfStaff.count(planStaff)) firstIndexOfStaff[planStaff] = static_cast<int>(i);
            auto& into = joined.symbols[firstIndexOfStaff[planStaff]];
            const auto& from = rd.symbols[static_cast<int>(i)];
            into.insert(into.end(), from.begin(), from.end());
        }
        checkOverlapsAndLedgers(rd, what);
        for (const auto& [planStaff, idx] : firstIndexOfStaff) {
            const int ch = e.Plan.staves[static_cast<size_t>(planStaff)].channel;
            auto it = parts.find(ch);
            if (it == parts.end()) continue;
            checkStaff(joined, idx, it->second, cs, e.SongLength, what);
        }
        problems << rd.problems << joined.problems;
        return problems;
    }

    MemoryScorePort editor{QSize(816, 2400)};
    ScoreEngine e{editor};
};

} // namespace

TEST_F(NotationCheck, GeneratedSongsReadBackAsTheyWereWritten)
{
    const Meter meters[] = {{"4/4", 4, 4, 16}, {"3/4", 3, 4, 12}, {"6/8", 6, 8, 12}, {"7/8", 7, 8, 14}};
    struct Layout {
        const char* name;
        int treble, bass, drums;
        std::vector<int> channels;   // chosen channels; 2 is a bass channel
    };
    const Layout layouts[] = {
        {"melody", 1, 0, 0, {0}},
        {"melody+bass", 1, 1, 0, {0, 2}},
        {"melody+percussion", 1, 0, 1, {0, 9}},
        {"five channels", 2, 1, 2, {0, 1, 2, 8, 9}},
    };
    // A few fixed seeds (among them songs whose tied notes fill a measure at
    // a line's end, and beams passing near another staff's stems);
    // MELVORA_CHECK_SEED tries another by hand (with MELVORA_CHECK_DUMP
    // naming a case, e.g. "7/8 melody+bass", to print it).
    const int chosenSeed = qEnvironmentVariableIntValue("MELVORA_CHECK_SEED");
    std::vector<unsigned> seeds = {4242u, 1u, 2u, 3u, 6u, 14u, 16u, 25u};
    if (chosenSeed) seeds = {static_cast<unsigned>(chosenSeed)};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        for (const Meter& m : meters)
            for (const Layout& lay : layouts)
                for (int spacing = 0; spacing < 2; ++spacing)
                    for (int join = 0; join < 2; ++join) {
                        resetSongState();
                        ChannelActive.fill(vbTrue);
                        meter(m);
                        const int measures = 6;
                        const int steps = measures * m.steps;
                        std::map<int, Part> parts;
                        for (int ch : lay.channels) {
                            Part p = ch >= FirstPercussionChannel ? randomPart(rng, steps, 38, 38)
                                     : ch == 2                     ? randomPart(rng, steps, 40, 60)
                                                                   : randomPart(rng, steps, 60, 81);
                            writePart(ch, p);
                            parts[ch] = p;
                        }
                        choose(lay.channels);
                        editor.config.channelBass.fill(false);
                        editor.config.channelBass[2] = true;
                        counts(lay.treble, lay.bass, lay.drums);
                        editor.config.proportionalSpacing = spacing == 1;
                        editor.config.joinNotes = join == 1;
                        build();
                        const QString what = QStringLiteral("%1 %2 %3 %4:").arg(QLatin1String(m.name), QLatin1String(lay.name),
                                                                               spacing ? "proportional" : "symmetrical",
                                                                               join ? "joined" : "single");
                        ASSERT_EQ(e.LastBuild.pagesRendered, 1) << qPrintable(what);
                        const QStringList problems = check(parts, what);
                        if (!problems.isEmpty() && what.startsWith(qEnvironmentVariable("MELVORA_CHECK_DUMP", QStringLiteral("-")))) {
                            for (const auto& [ch, p] : parts) {
                                QStringList notes;
                                for (const SongNote& n : p) notes << QStringLiteral("%1+%2:%3").arg(n.start).arg(n.length).arg(n.row);
                                std::printf("channel %d: %s\n", ch, qPrintable(notes.join(QLatin1Char(' '))));
                            }
                            for (const QString& o : editor.page(1)->sheet.describe()) std::printf("  %s\n", qPrintable(o));
                        }
                        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
                    }
    }
}

// ------------------------------------------------------------------ named faults

namespace {

QList<GlyphOp> glyphsOf(const NotationPage& page, std::initializer_list<GlyphId> ids, int yFrom = -100000, int yTo = 100000)
{
    QList<GlyphOp> out;
    for (const NotationOp& op : page.ops())
        if (auto* g = std::get_if<GlyphOp>(&op); g && std::find(ids.begin(), ids.end(), g->glyph) != ids.end() && g->y >= yFrom
            && g->y <= yTo)
            out << *g;
    return out;
}

} // namespace

TEST_F(NotationCheck, PercussionHitsStandUnderTheMelodyWithNoRestOverThem)
{
    // Per beat on a drum: a 1-step hit, a 1-step rest, a 2-step hit; melody
    // quarters and eighths; bass halves.
    meter({"4/4", 4, 4, 16});
    Part melody, bass, drums;
    for (int m = 0; m < 4; ++m) {
        melody.push_back({16 * m, 4, 60});
        melody.push_back({16 * m + 4, 2, 62});
        melody.push_back({16 * m + 6, 2, 64});
        melody.push_back({16 * m + 8, 4, 60});
        melody.push_back({16 * m + 12, 4, 65});
        bass.push_back({16 * m, 8, 84});
        bass.push_back({16 * m + 8, 8, 88});
        for (int b = 0; b < 4; ++b) {
            drums.push_back({16 * m + 4 * b, 1, 89});
            drums.push_back({16 * m + 4 * b + 2, 2, 89});
        }
    }
    writePart(0, melody);
    writePart(2, bass);
    writePart(9, drums);
    choose({0, 2, 9});
    editor.config.channelBass[2] = true;
    counts(1, 1, 1);
    for (bool proportional : {false, true}) {
        editor.config.proportionalSpacing = proportional;
        build();
        const QStringList problems = check({{0, melody}, {2, bass}, {9, drums}}, proportional ? "proportional" : "symmetrical");
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        // Each hit stands at the x of the melody's note of its step.
        const NotationPage& page = editor.page(1)->sheet;
        const Reading rd = readPage(page, e.Plan, e.wholeSteps(), NotesPerMeasure);
        int matched = 0;
        for (const auto& [k, list] : rd.symbols) {
            if (rd.staves[static_cast<size_t>(k)].kind != Kind::Percussion) continue;
            for (const Symbol& hit : list) {
                if (hit.type != Symbol::Head) continue;
                for (const auto& [k2, list2] : rd.symbols)
                    if (rd.staves[static_cast<size_t>(k2)].kind == Kind::Treble && rd.staves[static_cast<size_t>(k2)].system == hit.system)
                        for (const Symbol& n : list2)
                            if (n.type == Symbol::Head && std::abs(n.x - hit.x) <= 2) ++matched;
            }
        }
        if (qEnvironmentVariableIsSet("MELVORA_CHECK_DUMP"))
            for (const QString& o : page.describe()) std::printf("  %s\n", qPrintable(o));
        // Hits on steps 0, 4, 8, 12 of every measure meet a melody note there.
        EXPECT_GE(matched, 16) << (proportional ? "proportional" : "symmetrical");
    }
}

TEST_F(NotationCheck, OneStepHitsInThreeFourAreDrawn)
{
    meter({"3/4", 3, 4, 12});
    Part melody, drums;
    for (int m = 0; m < 4; ++m) {
        melody.push_back({12 * m, 12, 60});
        for (int b = 0; b < 4; ++b) drums.push_back({12 * m + 3 * b, 1, 89});
    }
    writePart(0, melody);
    writePart(9, drums);
    choose({0, 9});
    counts(1, 0, 1);
    build();
    const QStringList problems = check({{0, melody}, {9, drums}}, "3/4 hits");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    // Sixteenth hits, one per beat-and-a-bit, each with its sixteenth rest.
    EXPECT_EQ(glyphsOf(editor.page(1)->sheet, {GlyphId::Note16Up, GlyphId::Note16Dn}).size(), 16);
}

TEST_F(NotationCheck, LengthsOfNoSingleValueAreTiedPiecesSideBySide)
{
    meter({"4/4", 4, 4, 16});
    // 14 steps: a dotted half tied to an eighth; 8 steps from step 12 of a
    // measure: a quarter tied over the bar to a quarter.
    const Part melody = {{0, 14, 60}, {14, 2, 62}, {28, 8, 64}, {36, 12, 60}};
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    build();
    const NotationPage& page = editor.page(1)->sheet;
    const QStringList problems = check({{0, melody}}, "tied");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    const QList<GlyphOp> halves = glyphsOf(page, {GlyphId::Note2Up, GlyphId::Note2Dn});
    const QList<GlyphOp> eighths = glyphsOf(page, {GlyphId::Note8Up, GlyphId::Note8Dn});
    ASSERT_FALSE(halves.isEmpty());
    ASSERT_FALSE(eighths.isEmpty());
    // The eighth stands right of the half, clear of its head and dot.
    EXPECT_GE(eighths.first().x - halves.first().x, 18);
    int ties = 0;
    for (const NotationOp& op : page.ops()) ties += std::holds_alternative<TieOp>(op);
    // One tie joins the 14-step note's pieces, one (or a pair at a line
    // break) carries the note over the bar; the checker has matched them.
    EXPECT_GE(ties, 2);
}

TEST_F(NotationCheck, ValuesComeFromTheWholeNoteInEveryMeter)
{
    struct Case { Meter m; Part part; GlyphId want; bool dotted; };
    const Case cases[] = {
        // 3/4 with 12 steps: 3 steps are a dotted eighth, not a quarter.
        {{"3/4", 3, 4, 12}, {{0, 3, 55}, {3, 9, 57}}, GlyphId::Note8Dn, true},
        // 7/8 with 14 steps: 2 steps are an eighth, not a sixteenth.
        {{"7/8", 7, 8, 14}, {{0, 2, 55}, {2, 12, 57}}, GlyphId::Note8Dn, false},
        // 6/8 with 12 steps: a full measure is a dotted half.
        {{"6/8", 6, 8, 12}, {{0, 12, 55}}, GlyphId::Note2Dn, true},
    };
    for (const Case& c : cases) {
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter(c.m);
        writePart(0, c.part);
        choose({0});
        counts(1, 0, 0);
        build();
        const NotationPage& page = editor.page(1)->sheet;
        const QList<GlyphOp> g = glyphsOf(page, {c.want});
        ASSERT_FALSE(g.isEmpty()) << c.m.name;
        const QStringList problems = check({{0, c.part}}, QLatin1String(c.m.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    }
    // A 2-step rest in 3/4 is an eighth rest.
    resetSongState();
    meter({"3/4", 3, 4, 12});
    editor.resetToFirstPage();
    e.RenderScore();
    e.ColumnX = 200;
    e.DrawRests(2, 200, 0);
    EXPECT_EQ(glyphsOf(editor.page(1)->sheet, {GlyphId::Pause8}).size(), 1);
}

TEST_F(NotationCheck, LowNotesKeepToTheirSystemWithTheirLedgerLines)
{
    meter({"4/4", 4, 4, 16});
    // B2 and G2 on a treble staff get octave signs, A5 its ledger line; an
    // eighth ending its measure with Join Notes (A3, two ledger lines) has
    // its ledger lines through its head.
    const Part melody = {{0, 4, 127 - 47}, {4, 4, 127 - 43}, {8, 4, 127 - 81}, {12, 2, 62}, {14, 2, 127 - 57}};
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.joinNotes = true;
    build();
    const NotationPage& page = editor.page(1)->sheet;
    const QStringList problems = check({{0, melody}}, "low");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    // Every head stays within its staff's room: above the next system's top line.
    const Reading rd = readPage(page, e.Plan, e.wholeSteps(), NotesPerMeasure);
    const int nextTop = rd.staves.size() > 1 ? rd.staves[1].top : rd.staves[0].bottom + 30 + 40;
    for (const auto& [k, list] : rd.symbols)
        for (const Symbol& s : list)
            if (s.type == Symbol::Head) {
                EXPECT_LT(s.y + 4, nextTop - 6) << s.x;
                EXPECT_GT(s.y - 4, 40) << s.x;
            }
    int signs = 0;
    for (const NotationOp& op : page.ops())
        if (auto* t = std::get_if<TextOp>(&op); t && (t->text.startsWith(QLatin1String("8vb")) || t->text.startsWith(QLatin1String("8va"))))
            ++signs;
    EXPECT_EQ(signs, 2);   // B2 and G2 written an octave up
}

TEST_F(NotationCheck, BarNumbersStandClearOfSignsAndHeads)
{
    meter({"4/4", 4, 4, 16});
    Part melody;
    for (int m = 0; m < 8; ++m) {
        melody.push_back({16 * m, 12, 127 - 71});      // B4 in the staff
        melody.push_back({16 * m + 12, 4, 127 - 56});  // G#3 below the staff, with its sharp
    }
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.numberBars = true;
    build();
    const NotationPage& page = editor.page(1)->sheet;
    std::vector<QRect> marks;
    for (const NotationOp& op : page.ops())
        if (auto* g = std::get_if<GlyphOp>(&op); g && g->glyph <= GlyphId::Natural) marks.push_back(inkOf(g->glyph).translated(g->x, g->y));
    int numbers = 0;
    for (const NotationOp& op : page.ops())
        if (auto* t = std::get_if<TextOp>(&op); t && t->x > 60 && t->text.trimmed().toInt() > 0) {
            ++numbers;
            const QRect box(t->x, t->y, 8 * static_cast<int>(t->text.size()), 14);
            for (const QRect& m : marks) EXPECT_FALSE(box.intersects(m)) << qPrintable(t->text) << " at " << t->x << "," << t->y;
        }
    EXPECT_GE(numbers, 7);
}
