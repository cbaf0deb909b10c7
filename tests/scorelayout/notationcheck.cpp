// The score checker of the notation check tests (see notationcheck.h): how
// a page is read back from its display list and how the reading is checked.
#include "notationcheck.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>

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

} // namespace

void readPage(Reading& rd, int pageNo, const NotationPage& page, const ScoreEngine::StaffPlan& plan, double whole, int measure,
              int lineStart)
{
    const auto& ops = page.ops();
    const size_t firstStaff = rd.staves.size();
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
    auto staffOf = [&](int y) {
        int best = -1, dist = 1 << 30;
        for (size_t i = firstStaff; i < rd.staves.size(); ++i) {
            const Staff& s = rd.staves[i];
            const int d = y < s.top ? s.top - y : y > s.bottom ? y - s.bottom : 0;
            if (d < dist) { dist = d; best = static_cast<int>(i); }
        }
        return best;
    };
    auto systemOfY = [&](int y) {
        const int k = staffOf(y);
        return k < 0 ? -1 : rd.staves[static_cast<size_t>(k)].system;
    };

    // Beams and stems.
    std::vector<LineOp> beams, uprights;
    for (const NotationOp& op : ops)
        if (auto* l = std::get_if<LineOp>(&op); l && l->y1 == l->y2 && (l->width == 2 || l->width == 3)) beams.push_back(*l);
        else if (l && l->x1 == l->x2 && l->width == 1) uprights.push_back(*l);

    std::vector<Symbol> heads, rests;
    std::vector<std::pair<int, int>> dots;
    struct Sign { GlyphId g; int x, y; };
    std::vector<Sign> signs;
    std::vector<TextOp> octaveTexts;
    std::vector<LineOp> hooks;
    static const QRegularExpression octaveText(QStringLiteral("^(8|15|22|29)(va|vb|ma|mb)$"));
    for (const NotationOp& op : ops) {
        if (auto* g = std::get_if<GlyphOp>(&op)) {
            if (isNote(g->glyph)) {
                const bool up = isUp(g->glyph);
                Symbol h;
                h.type = Symbol::Head;
                h.x = g->x + (up ? NoteHeadUp.x() : NoteHeadDn.x());
                h.y = g->y + (up ? NoteHeadUp.y() : NoteHeadDn.y());
                int value = noteValue(g->glyph);
                if (value == 4) {
                    // A beamed note is a stemmed head under one or two beams
                    // (which its stem may reach some way off).
                    const int stemX = g->x + (up ? StemColumnUp : StemColumnDn);
                    const int stemEnd = up ? g->y : g->y + 30;
                    auto reaches = [&](const LineOp& b) {
                        if (up ? b.y1 >= g->y - 2 && b.y1 <= g->y + 6 : b.y1 >= g->y + 24 && b.y1 <= g->y + 33) return true;
                        return std::any_of(uprights.begin(), uprights.end(), [&](const LineOp& v) {
                            const int lo = std::min(v.y1, v.y2), hi = std::max(v.y1, v.y2);
                            return std::abs(v.x1 - stemX) <= 1 && lo <= b.y1 + 2 && hi >= b.y1 - 2 && lo <= stemEnd + 12
                                && hi >= stemEnd - 12;
                        });
                    };
                    int beamLines = 0;
                    for (const LineOp& b : beams)
                        if ((up ? b.y1 >= g->y - 80 && b.y1 <= g->y + 12 : b.y1 >= g->y + 20 && b.y1 <= g->y + 110)
                            && std::min(b.x1, b.x2) - 2 <= stemX && std::max(b.x1, b.x2) + 2 >= stemX && reaches(b))
                            ++beamLines;
                    if (beamLines >= 4) value = 16;
                    else if (beamLines >= 2) value = 8;
                }
                h.steps = whole / value;
                h.box = QRect(h.x - 4, h.y - 3, 9, 7);
                heads.push_back(h);
            } else if (g->glyph == GlyphId::Pause4 || g->glyph == GlyphId::Pause8 || g->glyph == GlyphId::Pause16) {
                const int v = g->glyph == GlyphId::Pause4 ? 4 : g->glyph == GlyphId::Pause8 ? 8 : 16;
                Symbol r;
                r.type = Symbol::Rest;
                r.box = inkOf(g->glyph).translated(g->x, g->y);
                r.x = r.box.left() + r.box.width() / 2;
                r.y = g->y + 16;
                r.steps = whole / v;
                rests.push_back(r);
            } else if (g->glyph == GlyphId::Sharp || g->glyph == GlyphId::Flat || g->glyph == GlyphId::Natural) {
                signs.push_back({g->glyph, g->x, g->y});
                rd.marks.push_back({staffOf(g->y + 16), inkOf(g->glyph).translated(g->x, g->y)});
            }
        } else if (auto* e = std::get_if<EllipseOp>(&op)) {
            if (e->rx == 5 && !e->filled) {
                Symbol h;
                h.type = Symbol::Head;
                h.x = e->cx;
                h.y = e->cy;
                h.steps = whole;
                h.box = QRect(e->cx - 5, e->cy - 3, 11, 7);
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
                const int fromTop = l->y1 - (st.kind == Kind::Percussion ? st.top - 14 : st.top);
                Symbol r;
                r.type = Symbol::Rest;
                r.x = l->x1 + 5;
                r.y = l->y1;
                r.measureRest = fromTop == 11;
                r.steps = fromTop == 11 ? double(measure) : whole / 2;
                r.box = QRect(l->x1, l->y1 - 2, 11, 4);
                rests.push_back(r);
            } else if (l->width == 1 && l->y1 == l->y2 && l->x2 - l->x1 == 15) {
                rd.ledgers.push_back({pageNo, *l});
                rd.marks.push_back({staffOf(l->y1), QRect(QPoint(l->x1, l->y1), QPoint(l->x2, l->y1))});
            } else if (l->x1 == l->x2 && l->x1 > 20) {
                const int lo = std::min(l->y1, l->y2), hi = std::max(l->y1, l->y2);
                bool bar = false;
                for (size_t sy = 0; sy < rd.systems.size(); ++sy) {
                    SystemBox& sb = rd.systems[sy];
                    if (sb.page != pageNo) continue;
                    if (std::abs(lo - sb.top) <= 1 && std::abs(hi - sb.bottom) <= 1) {
                        bar = true;
                        // The lines of a double bar are one bar, at its right line.
                        if (sb.bars.empty() || l->x1 - sb.bars.back() > 4) sb.bars.push_back(l->x1);
                        else sb.bars.back() = l->x1;
                        if (l->x1 > sb.right + 1 || l->x1 < 3) rd.problem(QStringLiteral("page %1: bar at x %2 beyond its staff (ends %3)").arg(pageNo).arg(l->x1).arg(sb.right));
                    } else if ((lo < sb.top - 1 && std::abs(hi - sb.bottom) <= 1) || (std::abs(lo - sb.top) <= 1 && hi > sb.bottom + 1)) {
                        rd.problem(QStringLiteral("page %1: bar at x %2 from %3 to %4 runs past its system (%5..%6)").arg(pageNo).arg(l->x1).arg(lo).arg(hi).arg(sb.top).arg(sb.bottom));
                    }
                }
                if (!bar) {
                    // A stem or hook: it must not reach from one staff's lines into another's.
                    int crossed = 0;
                    for (size_t i = firstStaff; i < rd.staves.size(); ++i)
                        if (lo <= rd.staves[i].bottom && hi >= rd.staves[i].top) ++crossed;
                    if (crossed >= 2)
                        rd.problem(QStringLiteral("page %1: line at x %2 from y %3 to %4 reaches from one staff into another").arg(pageNo).arg(l->x1).arg(lo).arg(hi));
                    if (hi - lo == 5) hooks.push_back(*l);
                }
            } else if (l->y1 == l->y2 && (l->width == 2 || l->width == 3)) {
                rd.marks.push_back({staffOf(l->y1), QRect(QPoint(std::min(l->x1, l->x2), l->y1 - 1), QPoint(std::max(l->x1, l->x2), l->y1 + 1))});
            }
        } else if (auto* t = std::get_if<TieOp>(&op)) {
            rd.ties.push_back({pageNo, *t});
        } else if (auto* t = std::get_if<TextOp>(&op)) {
            if (octaveText.match(t->text).hasMatch()) {
                octaveTexts.push_back(*t);
                rd.marks.push_back({staffOf(t->y + 5), textBox(*t)});
            } else if (t->x > lineStart && t->text.trimmed().toInt() > 0) {
                // (Line numbers and time signatures stand before a line's notes.)
                rd.numbers.push_back({pageNo, *t});
            }
        }
    }
    // A head between two staves belongs to the one its ledger lines reach.
    auto headStaff = [&](const Symbol& h) {
        const int nearest = staffOf(h.y);
        if (nearest < 0) return nearest;
        auto ledgersReach = [&](const Staff& st) {
            if (st.kind == Kind::Percussion) return std::abs(h.y - st.top) <= 6;
            for (int y = st.top - 8; y >= h.y; y -= 8)
                if (!std::any_of(rd.ledgers.begin(), rd.ledgers.end(), [&](const auto& pl) {
                        return pl.first == pageNo && pl.second.y1 == y && pl.second.x1 <= h.x && pl.second.x2 >= h.x; }))
                    return false;
            for (int y = st.bottom + 8; y <= h.y; y += 8)
                if (!std::any_of(rd.ledgers.begin(), rd.ledgers.end(), [&](const auto& pl) {
                        return pl.first == pageNo && pl.second.y1 == y && pl.second.x1 <= h.x && pl.second.x2 >= h.x; }))
                    return false;
            return true;
        };
        if (ledgersReach(rd.staves[static_cast<size_t>(nearest)])) return nearest;
        for (size_t i = firstStaff; i < rd.staves.size(); ++i)
            if (static_cast<int>(i) != nearest && std::abs(h.y - rd.staves[i].top) <= 80 && ledgersReach(rd.staves[i]))
                return static_cast<int>(i);
        return nearest;
    };
    for (Symbol& h : heads) h.staff = headStaff(h);
    // Octave signs: the text, a dashed line and a hook at its end; a sign above
    // belongs to the staff below it, one below to the staff above it.
    for (const TextOp& t : octaveTexts) {
        const int lineY = t.y + NotationPage::textLineHeight(t.font) / 2;
        int hookX = -1;
        for (const LineOp& h : hooks)
            if (h.x1 > t.x && (std::min(h.y1, h.y2) == lineY || std::max(h.y1, h.y2) == lineY) && (hookX < 0 || h.x1 < hookX)) hookX = h.x1;
        if (hookX < 0) {
            rd.problem(QStringLiteral("page %1: octave sign at (%2,%3) has no end").arg(pageNo).arg(t.x).arg(t.y));
            continue;
        }
        const int n = t.text.startsWith(QLatin1String("8")) ? 1 : t.text.startsWith(QLatin1String("15")) ? 2
                      : t.text.startsWith(QLatin1String("22")) ? 3 : 4;
        const bool up = t.text.endsWith(QLatin1String("a"));
        int staff = -1;
        for (size_t i = firstStaff; i < rd.staves.size(); ++i) {
            const Staff& st = rd.staves[i];
            if (up && st.top > lineY && (staff < 0 || st.top < rd.staves[static_cast<size_t>(staff)].top)) staff = static_cast<int>(i);
            if (!up && st.bottom < lineY && (staff < 0 || st.bottom > rd.staves[static_cast<size_t>(staff)].bottom)) staff = static_cast<int>(i);
        }
        for (Symbol& h : heads)
            if (h.x >= t.x && h.x <= hookX && h.staff == staff) {
                if (h.octaveShift != 0) rd.problem(QStringLiteral("page %1: head at x %2 under two octave signs").arg(pageNo).arg(h.x));
                h.octaveShift = up ? n : -n;
            }
    }
    // Signs before heads; key signatures at a line's start.
    for (const Sign& sg : signs) {
        const int hx = sg.x + 25, hy = sg.y + (sg.g == GlyphId::Flat ? 17 : 16);
        bool found = false;
        for (Symbol& h : heads)
            if (std::abs(h.x - hx) <= 1 && std::abs(h.y - hy) <= 1) {
                h.sign = sg.g;
                found = true;
            }
        if (found) continue;
        const int k = staffOf(sg.y + 16);
        if (k < 0 || sg.x > 60) {
            rd.problem(QStringLiteral("page %1: sign at (%2,%3) before no head").arg(pageNo).arg(sg.x).arg(sg.y));
            continue;
        }
        const Staff& st = rd.staves[static_cast<size_t>(k)];
        const int pos = static_cast<int>(std::lround((sg.y + 16.5 - st.top) / 4.0));
        const int ref = st.kind == Kind::Bass ? 26 : 38;
        const int letter = (((ref - pos) % 7) + 7) % 7;
        rd.keyOf[k][static_cast<size_t>(letter)] = sg.g == GlyphId::Sharp ? 1 : -1;
    }
    // A dot lengthens the head just left of it by half.
    std::vector<bool> dotted(heads.size(), false);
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
            const int k = s.type == Symbol::Head ? s.staff : staffOf(s.y);
            if (k < 0) continue;
            s.page = pageNo;
            s.staff = k;
            s.system = rd.staves[static_cast<size_t>(k)].system;
            rd.symbols[k].push_back(s);
        }
    // Bars belong to every staff of their system.
    for (size_t k = firstStaff; k < rd.staves.size(); ++k) {
        const SystemBox& sb = rd.systems[static_cast<size_t>(rd.staves[k].system)];
        for (int x : sb.bars) {
            Symbol b;
            b.type = Symbol::Bar;
            b.x = x;
            b.page = pageNo;
            b.staff = static_cast<int>(k);
            b.system = rd.staves[k].system;
            rd.symbols[static_cast<int>(k)].push_back(b);
        }
        auto& list = rd.symbols[static_cast<int>(k)];
        std::stable_sort(list.begin(), list.end(), [](const Symbol& a, const Symbol& b) {
            if (a.x != b.x) return a.x < b.x;
            return a.type == Symbol::Bar && b.type != Symbol::Bar ? false : b.type == Symbol::Bar && a.type != Symbol::Bar;
        });
    }
    (void)systemOfY;
}

void checkStaff(Reading& rd, const std::vector<int>& instances, const Part& part, const CheckSetup& cs, int songEnd,
                const QString& what)
{
    if (instances.empty()) return;
    const Staff& first = rd.staves[static_cast<size_t>(instances.front())];
    std::vector<Symbol*> drawn;
    for (int k : instances)
        for (Symbol& s : rd.symbols[k]) drawn.push_back(&s);
    int end = 0;
    for (const SongNote& n : part) end = std::max(end, n.start + n.length);
    end = std::min(end, songEnd);
    const std::vector<Expected> want = expectedEvents(part, cs.measure, end);
    auto problem = [&](const QString& p) { rd.problem(what + QStringLiteral(" staff %1: ").arg(first.planIndex) + p); };
    std::map<int, std::vector<Symbol*>> piecesOf;
    std::map<int, int> alterOf;     // song note -> alteration read at its first head
    std::map<int, int> altered;     // written position -> alteration, in the measure being read
    size_t d = 0;
    double barSum = 0;
    // A drum hit may be written on over the rests after it (drummers read
    // hits, not how long they are held), never into the next hit or bar.
    const bool hits = first.kind == Kind::Percussion;
    double carry = 0;
    for (size_t w = 0; w < want.size(); ++w) {
        Expected ex = want[w];
        if (carry > 1e-6 && ex.type != Expected::Rest) {
            problem(QStringLiteral("a hit is written %1 steps into the %2 after it").arg(carry).arg(ex.type == Expected::Bar ? "bar" : "next hit"));
            carry = 0;
        }
        if (ex.type == Expected::Rest && carry > 1e-6) {
            const double covered = std::min<double>(carry, ex.length);
            carry -= covered;
            barSum += covered;
            ex.length -= static_cast<int>(std::lround(covered));
            ex.start += static_cast<int>(std::lround(covered));
            if (ex.length <= 0) continue;
        }
        if (ex.type == Expected::Bar) {
            if (d >= drawn.size() || drawn[d]->type != Symbol::Bar) {
                problem(QStringLiteral("no bar after %1 steps of the measure (event %2): next mark at (%3,%4)")
                            .arg(barSum).arg(w).arg(d < drawn.size() ? drawn[d]->x : -1).arg(d < drawn.size() ? drawn[d]->y : -1));
                return;
            }
            if (std::abs(barSum - cs.measure) > 1e-6)
                problem(QStringLiteral("measure before bar at x %1 holds %2 steps").arg(drawn[d]->x).arg(barSum));
            barSum = 0;
            altered.clear();
            ++d;
            continue;
        }
        double sum = 0;
        const Symbol::Type t = ex.type == Expected::Note ? Symbol::Head : Symbol::Rest;
        while (sum < ex.length - 1e-6) {
            // A measure wider than a whole line goes on on the next line
            // after the bar that ends this one.
            if (d + 1 < drawn.size() && drawn[d]->type == Symbol::Bar && drawn[d + 1]->system != drawn[d]->system
                && drawn[d]->x == rd.systems[static_cast<size_t>(drawn[d]->system)].bars.back()) {
                rd.cutSystems.insert(drawn[d]->system);
                ++d;
                continue;
            }
            // A bar that ends a line inside nothing: only a measure wider than the line is split.
            if (d >= drawn.size() || drawn[d]->type != t) {
                if (qEnvironmentVariableIsSet("W52DBG"))
                    for (size_t q = d >= 6 ? d - 6 : 0; q < d + 2 && q < drawn.size(); ++q)
                        std::printf("  drawn %d type %d at %d,%d steps %g page %d\n", int(q), drawn[q]->type, drawn[q]->x, drawn[q]->y, drawn[q]->steps, drawn[q]->page);
                problem(QStringLiteral("%1 of %2 steps (song note %3, step %6): drawn %4 steps, then %5")
                            .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(ex.note).arg(sum)
                            .arg(d >= drawn.size() ? QStringLiteral("nothing")
                                 : drawn[d]->type == Symbol::Bar ? QStringLiteral("a bar at x %1").arg(drawn[d]->x)
                                 : QStringLiteral("a %1 at x %2").arg(drawn[d]->type == Symbol::Head ? "head" : "rest").arg(drawn[d]->x)).arg(ex.start));
                return;
            }
            Symbol& s = *drawn[d];
            s.step = ex.start + static_cast<int>(std::lround(sum));
            if (t == Symbol::Head) {
                auto& pieces = piecesOf[ex.note];
                const bool continuation = !pieces.empty();
                pieces.push_back(&s);
                const Staff& st = rd.staves[static_cast<size_t>(s.staff)];
                if (st.kind != Kind::Percussion) {
                    // The written pitch: line, clef, key, signs of the measure, octave sign.
                    const int dy = s.y - st.top;
                    if (dy % 4 != 0) {
                        problem(QStringLiteral("head at (%1,%2) on no line or space").arg(s.x).arg(s.y));
                    } else {
                        const int ref = st.kind == Kind::Bass ? 26 : 38;
                        const int written = ref - dy / 4;
                        int alter;
                        if (continuation) {
                            if (s.sign) problem(QStringLiteral("tied head at (%1,%2) repeats its sign").arg(s.x).arg(s.y));
                            alter = alterOf[ex.note];
                        } else if (s.sign) {
                            alter = *s.sign == GlyphId::Sharp ? 1 : *s.sign == GlyphId::Flat ? -1 : 0;
                        } else {
                            const auto it = altered.find(written);
                            const auto key = rd.keyOf.find(s.staff);
                            alter = it != altered.end() ? it->second
                                    : key != rd.keyOf.end() ? key->second[static_cast<size_t>(((written % 7) + 7) % 7)] : 0;
                        }
                        altered[written] = alter;
                        if (!continuation) alterOf[ex.note] = alter;
                        const int sounding = written + 7 * s.octaveShift;
                        const int letter = ((sounding % 7) + 7) % 7;
                        const int octave = (sounding - letter) / 7;
                        const int key = 12 * (octave + 1) + NaturalOf[letter] + alter;
                        if (key != 127 - ex.row)
                            problem(QStringLiteral("head at (%1,%2) reads key %3, the song has %4").arg(s.x).arg(s.y).arg(key).arg(127 - ex.row));
                    }
                } else if (std::abs(s.y - st.top) > 6) {
                    problem(QStringLiteral("drum head at y %1 off its line %2").arg(s.y).arg(st.top));
                }
            }
            sum += s.steps;
            ++d;
        }
        if (hits && ex.type == Expected::Note && sum > ex.length) {
            carry = sum - ex.length;
            sum = ex.length;
        }
        if (std::abs(sum - ex.length) > 1e-6)
            problem(QStringLiteral("%1 of %2 steps drawn as %3 steps, ending at (%4,%5)")
                        .arg(ex.type == Expected::Note ? "note" : "rest").arg(ex.length).arg(sum)
                        .arg(drawn[d - 1]->x).arg(drawn[d - 1]->y));
        barSum += sum;
    }

    // Ties: between consecutive pieces of one note, a tie from just right of
    // one head to just left of the next, on their page, on both sides of a
    // line or page break.
    auto tieNear = [&](const Symbol& h, bool right) {
        for (const auto& [pg, t] : rd.ties) {
            if (pg != h.page) continue;
            const int dx = right ? t.x1 - h.x : h.x - t.x2;
            if (dx >= 2 && dx <= 10 && std::abs(t.y - h.y) <= 7) return true;
        }
        return false;
    };
    for (const auto& [note, pieces] : piecesOf)
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            if (!tieNear(*pieces[i], true)) problem(QStringLiteral("no tie leaves the head at x %1 page %2 (note %3)").arg(pieces[i]->x).arg(pieces[i]->page).arg(note));
            if (!tieNear(*pieces[i + 1], false)) problem(QStringLiteral("no tie reaches the head at x %1 page %2 (note %3)").arg(pieces[i + 1]->x).arg(pieces[i + 1]->page).arg(note));
        }
}

void checkPages(Reading& rd, const QString& what, int lineStart)
{
    auto problem = [&](const QString& p) { rd.problem(what + QLatin1Char(' ') + p); };
    // No two marks of a staff touch: heads, rests, signs, ledger lines, beams, texts.
    for (auto& [k, list] : rd.symbols) {
        std::vector<QRect> boxes;
        for (const Symbol& s : list)
            if (s.type != Symbol::Bar) boxes.push_back(s.box);
        const size_t heads = boxes.size();
        for (const auto& [staff, box] : rd.marks)
            if (staff == k) boxes.push_back(box);
        for (size_t i = 0; i < heads; ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].intersects(boxes[j]) && !(j >= heads && boxes[j].height() <= 1 && boxes[j].width() == 16))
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
            if (need.size() > 4 && std::abs(s.octaveShift) < 4) problem(QStringLiteral("staff %1: head at (%2,%3) needs %4 ledger lines").arg(k).arg(s.x).arg(s.y).arg(need.size()));
            for (int y : need) {
                const bool through = std::any_of(rd.ledgers.begin(), rd.ledgers.end(), [&](const auto& pl) {
                    return pl.first == s.page && pl.second.y1 == y && pl.second.x1 <= s.x - 3 && pl.second.x2 >= s.x + 3;
                });
                if (!through) problem(QStringLiteral("staff %1: head at (%2,%3) lacks its ledger line at y %4").arg(k).arg(s.x).arg(s.y).arg(y));
            }
        }
    }
    // What sounds together stands together: one x per song step in a system.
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
    // Systems end at a bar at their lines' end; all but the last are filled.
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
    // Bar numbers: just above their own bar, in their own system's band,
    // clear of the marks; numbered by the measure that ends there.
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
        const int n = firstMeasureOf[sy] + best + 1;
        if (t.text.trimmed().toInt() != n)
            problem(QStringLiteral("bar number %1 over the bar that ends measure %2").arg(t.text.trimmed()).arg(n));
        // (Over an octave sign over four ledger lines on both sides of its bar
        // a number stands some 62 px up.)
        if (sb.top - box.bottom() > 64) problem(QStringLiteral("bar number %1 stands %2 px above its system").arg(t.text.trimmed()).arg(sb.top - box.bottom()));
        for (const auto& [k, list] : rd.symbols)
            for (const Symbol& s : list)
                if (s.type != Symbol::Bar && s.page == pg && s.box.intersects(box))
                    problem(QStringLiteral("bar number %1 at (%2,%3) touches a mark").arg(t.text.trimmed()).arg(t.x).arg(t.y));
        for (const auto& [k, m] : rd.marks)
            if (k >= 0 && rd.staves[static_cast<size_t>(k)].page == pg && m.intersects(box))
                problem(QStringLiteral("bar number %1 at (%2,%3) touches a sign, ledger line or beam").arg(t.text.trimmed()).arg(t.x).arg(t.y));
    }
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
        lines << pg->sheet.describe() << QStringLiteral("-- trace") << editor.trace;
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    }
}

} // namespace melvora::notationcheck
