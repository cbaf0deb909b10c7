// The score's systems as an engraver sets them.
//
// Every measure is read for every staff of the system and cut into notes and
// rests of plain (or dotted) values, grouped by the beats of the meter. The
// time positions where any staff starts a note or rest make one column grid
// for the whole system: heads that sound together stand above one another and
// a measure is as wide as its busiest staff needs. A system takes the whole
// measures that fit the line and is spread over it; each staff is drawn on
// its own scratch sheet first, so that the staves and systems can be set as
// far apart as their marks reach before they go onto the page.
#include "scorelayout/engraving.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace melvora {

using namespace engraving;

namespace {

// Columns of one staff stand at least this far apart; a tied pair further.
constexpr int MinColumnGap = 12;
constexpr int TiedColumnGap = 16;

// Where a staff's drawing of a system stands: each mark's column.
struct PlacedMark {
    const Mark* mark;
    int x;
    int measureSlot;            // index of its measure in the system
};

} // namespace

// ------------------------------------------------------------ the page

ScoreEngine::WalkEnd ScoreEngine::engravePage(const StaffPlan& plan)
{
    NotationPage* page = sheet();
    if (!page) return WalkEnd::NothingWalked;
    const ScoreSettings s = port_.settings();
    const int W = page->width();
    const int H = page->height();
    const int right = W - 6;
    const int npm = NotesPerMeasure;
    if (npm < 1 || plan.staves.empty()) return WalkEnd::NothingWalked;

    EngraveContext cx;
    const int beats = static_cast<int>(roundHalfEven(Val(frmsetupValues().TxtMeter())));
    const int value = static_cast<int>(roundHalfEven(Val(frmsetupValues().NoteX())));
    cx.meter = meterGrid(npm, wholeSteps(), beats, value);
    cx.staves = plan.staves;
    cx.keyAlter = keyAlterations(s.key);
    cx.flats = keyLayout(s.key).flats;
    cx.join = s.joinNotes;
    cx.joinSize = joinSize() > 0 ? joinSize() : 4;
    cx.songEnd = SongLength;
    const auto cellFn = [this](int c, long st) { return cell(c, st); };

    const int measureCount = SongLength / npm;
    const int firstMeasure = std::clamp(BeatCount / npm, 0, std::max(0, measureCount));
    std::map<int, MeasureContent> contents;
    auto content = [&](int m) -> const MeasureContent& {
        auto it = contents.find(m);
        if (it != contents.end()) return it->second;
        MeasureContent mc;
        mc.index = m;
        std::vector<int> cols;
        for (const PlannedStaff& st : cx.staves) {
            StaffMeasure sm;
            if (st.channel >= 0) {
                sm = readStaffMeasure(cx, st.channel, st.kind, int32_t(m) * npm, cellFn);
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
        return contents.emplace(m, std::move(mc)).first->second;
    };
    // The steps [from, to) of a measure, to be set on a line of their own:
    // `to` is a column where every staff starts a note or rest, so nothing
    // sounds over the cut; beams across it are broken into flags.
    std::map<std::pair<int, int>, MeasureContent> parts;
    auto part = [&](int m, int from, int to) -> const MeasureContent& {
        const MeasureContent& whole = content(m);
        if (from == 0 && to == npm) return whole;
        auto it = parts.find({m, from});
        if (it != parts.end() && it->second.to == to) return it->second;
        MeasureContent mc;
        mc.index = m;
        mc.from = from;
        mc.to = to;
        mc.endsMeasure = to == npm;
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
                if (nb.marks.size() != bg.marks.size()) continue;
                for (int i : nb.marks) sm.marks[static_cast<size_t>(i)].beam = static_cast<int>(sm.beams.size());
                sm.beams.push_back(nb);
            }
            for (Mark& mk : sm.marks) measureMark(mk, cx.staves[k].kind == StaffKind::Percussion);
            mc.staves.push_back(std::move(sm));
        }
        parts[{m, from}] = std::move(mc);
        return parts[{m, from}];
    };
    // Columns of a measure where every staff starts something.
    auto sharedColumns = [&](const MeasureContent& mc) {
        std::vector<int> out;
        for (int c : mc.columns) {
            bool all = c > mc.from;
            for (const StaffMeasure& sm : mc.staves)
                all = all && std::any_of(sm.marks.begin(), sm.marks.end(), [&](const Mark& mk) { return mk.piece.at == c; });
            if (all) out.push_back(c);
        }
        return out;
    };

    // Room between columns: the same for every column (symmetrical) or
    // growing with the time to the next one from the shortest in the system
    // (proportional); never less than the marks need.
    const double MW = MeasureWidth;
    const double baseRoom = std::clamp(MW / 8, 10.0, 40.0);
    auto shortestIn = [&](const MeasureContent& mc) {
        int shortest = npm;
        for (size_t i = 0; i < mc.columns.size(); ++i) {
            const int next = i + 1 < mc.columns.size() ? mc.columns[i + 1] : npm;
            shortest = std::min(shortest, next - mc.columns[i]);
        }
        return std::max(1, shortest);
    };
    auto room = [&](int delta, int shortest) {
        if (!s.proportionalSpacing) return baseRoom;
        return baseRoom * std::sqrt(double(std::max(1, delta)) / shortest);
    };
    // Column positions of a measure from its opening bar, and its width.
    struct Geometry {
        std::vector<double> x;
        double width = 0;
    };
    auto geometry = [&](const MeasureContent& mc, int shortest) {
        Geometry g;
        const size_t n = mc.columns.size();
        g.x.assign(n, 0);
        std::vector<int> lastCol(mc.staves.size(), -1);
        std::vector<const Mark*> lastMark(mc.staves.size(), nullptr);
        for (size_t i = 0; i < n; ++i) {
            double x = i == 0 ? 0 : g.x[i - 1] + room(mc.columns[i] - mc.columns[i - 1], shortest);
            for (size_t k = 0; k < mc.staves.size(); ++k)
                for (const Mark& mk : mc.staves[k].marks) {
                    if (mk.piece.at != mc.columns[i]) continue;
                    x = std::max(x, double(mk.left + 3));
                    if (lastMark[k]) {
                        const Mark& a = *lastMark[k];
                        int need = a.measureRest || mk.measureRest ? a.right + mk.left + 2 : distanceBetween(a, mk);
                        // Heads keep a head's room apart, tied ones room for their tie.
                        need = std::max(need, MinColumnGap);
                        if (a.tieOut && !mk.rest && a.note == mk.note) need = std::max(need, TiedColumnGap);
                        x = std::max(x, g.x[static_cast<size_t>(lastCol[k])] + need);
                    }
                }
            for (size_t k = 0; k < mc.staves.size(); ++k)
                for (const Mark& mk : mc.staves[k].marks)
                    if (mk.piece.at == mc.columns[i]) {
                        lastCol[k] = static_cast<int>(i);
                        lastMark[k] = &mk;
                    }
            g.x[i] = x;
        }
        double w = n ? g.x[n - 1] + room(mc.to - mc.columns[n - 1], shortest) : 40;
        for (size_t k = 0; k < mc.staves.size(); ++k)
            if (lastMark[k] && lastCol[k] >= 0)
                w = std::max(w, g.x[static_cast<size_t>(lastCol[k])] + lastMark[k]->right + 2);
        // The song's closing double bar (or repeat) stands 4 px into its measure.
        if (mc.endsMeasure && mc.index + 1 >= measureCount) w += 4;
        // A measure of rests only keeps room for them.
        g.width = std::max(w, 44.0);
        return g;
    };

    const int lineStart = LineIndentX + 2;
    const int available = right - lineStart;
    const NotationFont numberFont{false, 10, s.titleFont.name};
    // The first system keeps below the title.
    int nextTopLimit = std::max<int>(StaffRef2, 44);
    int systemsHere = 0;
    int m = firstMeasure;
    // A page may go on inside a measure that was set in parts.
    int partFrom = 0;
    if (resume_ && resume_->readStep > resume_->measureStart && resume_->measureStart == int32_t(m) * npm && m < measureCount) {
        const std::vector<int> shared = sharedColumns(content(m));
        const int at = resume_->readStep - resume_->measureStart;
        if (std::find(shared.begin(), shared.end(), at) != shared.end()) partFrom = at;
    }
    while (m < measureCount) {
        // ---- the measures of the system
        std::vector<const MeasureContent*> ms{&part(m, partFrom, npm)};
        int shortest = shortestIn(*ms.front());
        auto total = [&](const std::vector<const MeasureContent*>& list, int sh) {
            double t = 0;
            for (const MeasureContent* mc : list) t += geometry(*mc, sh).width;
            return t;
        };
        while (ms.back()->index + 1 < measureCount) {
            const int next = ms.back()->index + 1;
            const int sh = std::min(shortest, shortestIn(content(next)));
            std::vector<const MeasureContent*> more = ms;
            more.push_back(&content(next));
            if (total(more, sh) > available) break;
            ms = more;
            shortest = sh;
        }
        // A measure wider than the whole line is cut at the furthest column
        // where every staff starts something and that still fits; the rest
        // goes on on the next line, both parts closed by a bar line.
        if (ms.size() == 1 && total(ms, shortest) > available) {
            const MeasureContent& mc = *ms.front();
            int cut = -1;
            for (int c : sharedColumns(mc))
                if (total({&part(m, mc.from, c)}, shortest) <= available) cut = c;
            if (cut > 0) ms.front() = &part(m, mc.from, cut);
        }
        std::vector<Geometry> geo;
        double natural = 0;
        for (const MeasureContent* mc : ms) {
            geo.push_back(geometry(*mc, shortest));
            natural += geo.back().width;
        }
        const bool lastSystem = ms.back()->endsMeasure && ms.back()->index + 1 >= measureCount;
        double f = natural > 0 ? available / natural : 1;
        // The score's last system stays as set unless it nearly fills the line;
        // a measure wider than the line is pressed into it.
        if (lastSystem && natural < 0.8 * available) f = 1;
        std::vector<double> barX{double(lineStart)};
        for (const Geometry& g : geo) barX.push_back(barX.back() + g.width * f);
        const int systemRight = lastSystem && f == 1 ? static_cast<int>(std::lround(barX.back())) : right;
        barX.back() = systemRight;

        // ---- each staff on its own sheet, its top line at y 0
        const size_t nStaves = cx.staves.size();
        std::vector<NotationPage> sheets(nStaves, NotationPage(page->size()));
        for (size_t k = 0; k < nStaves; ++k) {
            NotationPage& sh = sheets[k];
            const PlannedStaff& st = cx.staves[k];
            const bool perc = st.kind == StaffKind::Percussion;
            // Clef, key and (on a page's first system) time signature.
            if (st.kind == StaffKind::Treble) sh.PaintGlyph(GlyphId::TrebleClef, 10, -5);
            else if (st.kind == StaffKind::Bass) sh.PaintGlyph(GlyphId::BassClef, 10, 0);
            if (!perc)
                for (const KeyAccidental& a : keyLayout(s.key).accidentals)
                    sh.PaintGlyph(a.glyph, a.x, a.dy + (st.kind == StaffKind::Bass ? 8 : 0));
            if (systemsHere == 0) {
                NotationFont f = page->Font;
                f.size = std::min(f.size, MaxTimeSignatureSize);
                f.bold = false;
                sh.Font = f;
                const int top = perc ? -12 : 0;
                sh.CurrentX = timeSigX_;
                sh.CurrentY = top - 2;
                sh.PrintNumber(beatsPerMeasure_);
                sh.CurrentX = timeSigX_;
                sh.CurrentY = top + 10;
                sh.PrintNumber(noteValue_);
            }
            // The marks at their columns.
            std::vector<PlacedMark> placed;
            for (size_t slot = 0; slot < ms.size(); ++slot) {
                const MeasureContent& mc = *ms[slot];
                const StaffMeasure& sm = mc.staves[k];
                for (const Mark& mk : sm.marks) {
                    int x;
                    if (mk.measureRest) {
                        x = static_cast<int>(std::lround((barX[slot] + barX[slot + 1]) / 2));
                    } else {
                        const auto ci = std::find(mc.columns.begin(), mc.columns.end(), mk.piece.at) - mc.columns.begin();
                        x = static_cast<int>(std::lround(barX[slot] + geo[slot].x[static_cast<size_t>(ci)] * f));
                    }
                    placed.push_back(PlacedMark{&mk, x, static_cast<int>(slot)});
                }
            }
            const int restTop = perc ? -14 : 0;
            for (const PlacedMark& pm : placed) {
                const Mark& mk = *pm.mark;
                const int x = pm.x;
                if (mk.rest) {
                    sh.DrawWidth = 4;
                    if (mk.measureRest || mk.piece.value == 1) sh.Line(x - 5, restTop + 11, x + 5, restTop + 11);
                    else if (mk.piece.value == 2) sh.Line(x - 5, restTop + (perc ? 12 : 14), x + 5, restTop + (perc ? 12 : 14));
                    sh.DrawWidth = 1;
                    if (!mk.measureRest && mk.piece.value > 2) {
                        const GlyphId g = restGlyph(mk.piece.value);
                        sh.PaintGlyph(g, x + restGlyphDx(g), restTop + (g == GlyphId::Pause16 ? -2 : -1));
                    }
                    continue;
                }
                const int hy = mk.headY;
                if (mk.piece.value == 1) {
                    sh.DrawWidth = 1;
                    sh.Circle(x, hy, 5, 0.63, true);
                    sh.Circle(x, hy, 4, 0.8, true);
                    sh.Circle(x + 1, hy, 4, 0.8, true);
                    sh.Circle(x - 1, hy, 4, 0.8, true);
                } else {
                    const GlyphPlace gp = noteGlyph(mk.beam >= 0 ? 4 : mk.piece.value, mk.stemUp);
                    sh.PaintGlyph(gp.g, x + gp.dx, hy + gp.dy);
                }
                if (mk.piece.dotted) {
                    const int dotY = ((hy % 8) + 8) % 8 == 0 ? hy - 3 : hy;
                    sh.FillStyle = Fill::Solid;
                    sh.FillColor = 0;
                    sh.Circle(x + 9, dotY, 1);
                }
                if (mk.sign) {
                    const GlyphPlace sp = signGlyph(*mk.sign);
                    sh.PaintGlyph(sp.g, x + sp.dx, hy + sp.dy);
                }
                if (!perc) {
                    for (int ly = -8; ly >= hy; ly -= 8) sh.Line(x - 7, ly, x + 8, ly);
                    for (int ly = 40; ly <= hy; ly += 8) sh.Line(x - 7, ly, x + 8, ly);
                }
            }
            // Beams over the stems of their group.
            for (size_t slot = 0; slot < ms.size(); ++slot) {
                const StaffMeasure& sm = ms[slot]->staves[k];
                for (const BeamGroup& bg : sm.beams) {
                    std::vector<const PlacedMark*> notes;
                    for (int idx : bg.marks)
                        for (const PlacedMark& pm : placed)
                            if (pm.mark == &sm.marks[static_cast<size_t>(idx)]) notes.push_back(&pm);
                    if (notes.size() < 2) continue;
                    int beamY = bg.up ? 1 << 20 : -(1 << 20);
                    for (const PlacedMark* pm : notes)
                        beamY = bg.up ? std::min(beamY, pm->mark->headY - 24) : std::max(beamY, pm->mark->headY + 25);
                    const int dx = bg.up ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x();
                    const int x1 = notes.front()->x + dx, x2 = notes.back()->x + dx;
                    sh.DrawWidth = 1;
                    for (const PlacedMark* pm : notes) {
                        const int stemEnd = bg.up ? pm->mark->headY - 24 : pm->mark->headY + 25;
                        if (stemEnd != beamY) sh.Line(pm->x + dx, beamY, pm->x + dx, stemEnd);
                    }
                    sh.DrawWidth = bg.sixteenths ? 2 : 3;
                    const int in = bg.up ? 1 : -1;
                    sh.Line(x1, beamY, x2, beamY);
                    sh.Line(x1, beamY + in, x2, beamY + in);
                    if (bg.sixteenths) {
                        sh.Line(x1, beamY + 4 * in, x2, beamY + 4 * in);
                        sh.Line(x1, beamY + 5 * in, x2, beamY + 5 * in);
                    }
                    sh.DrawWidth = 1;
                }
            }
            // Ties between the pieces of a note, and out of and into the system.
            for (size_t i = 0; i < placed.size(); ++i) {
                const Mark& a = *placed[i].mark;
                if (a.rest) continue;
                const int ty = a.stemUp ? a.headY + 5 : a.headY - 5;
                if (i == 0 && a.tieIn) sh.Tie(std::max(lineStart - 4, placed[i].x - 22), placed[i].x - 6, ty, a.stemUp);
                if (!a.tieOut) continue;
                if (i + 1 < placed.size() && !placed[i + 1].mark->rest) {
                    sh.Tie(placed[i].x + 4, placed[i + 1].x - 4, ty, a.stemUp);
                } else if (i + 1 == placed.size()) {
                    sh.Tie(placed[i].x + 6, std::min(systemRight - 1, placed[i].x + 22), ty, a.stemUp);
                }
            }
            // Octave signs over the notes written away from their sound.
            if (!perc) {
                size_t i = 0;
                while (i < placed.size()) {
                    const Mark& a = *placed[i].mark;
                    if (a.rest || a.octaves == 0) {
                        ++i;
                        continue;
                    }
                    size_t last = i, j = i + 1;
                    for (; j < placed.size(); ++j) {
                        const Mark& n = *placed[j].mark;
                        if (n.rest) continue;
                        if (n.octaves != a.octaves) break;
                        last = j;
                    }
                    const int k2 = std::abs(a.octaves);
                    static const char* const names[] = {"", "8", "15", "22", "29"};
                    const QString text = QString::fromLatin1(names[std::min(k2, 4)])
                        + (a.octaves > 0 ? (k2 == 1 ? QStringLiteral("va") : QStringLiteral("ma"))
                                         : (k2 == 1 ? QStringLiteral("vb") : QStringLiteral("mb")));
                    const NotationFont small{false, 7, numberFont.name};
                    const int th = NotationPage::textLineHeight(small);
                    const int tw = textWidth(small, text);
                    const int x0 = placed[i].x - 5, x1 = placed[last].x + 8;
                    const bool above = a.octaves > 0;
                    const int reach = std::max(x1, x0 + tw) + 2;
                    const int lineY = above ? std::min(-10, topOfInk(sh, x0, reach, 0) - 8)
                                            : std::max(42, bottomOfInk(sh, x0, reach, 32) + 8);
                    sh.Font = small;
                    sh.CurrentX = x0;
                    sh.CurrentY = lineY - th / 2;
                    sh.Print(text);
                    sh.DrawWidth = 1;
                    for (int dx = x0 + tw + 2; dx < x1; dx += 9) sh.Line(dx, lineY, std::min(x1, dx + 5), lineY);
                    sh.Line(x1, lineY, x1, lineY + (above ? 5 : -5));
                    i = j;
                }
            }
            // Numbers over the first staff: the line's at its start, each bar's
            // above it, clear of what the staff holds there.
            if (k == 0 && s.numberBars) {
                sh.Font = numberFont;
                const int th = NotationPage::textLineHeight(numberFont);
                auto number = [&](int centreX, double n) {
                    const QString text = printedNumber(n);
                    const int tw = textWidth(numberFont, text);
                    // Over its bar, or a little aside where the marks let it stand lower.
                    int x = 0, top = -(1 << 20);
                    for (const int shift : {0, -4, 4, -8, 8, -11, 11}) {
                        const int cx0 = std::clamp(centreX + shift - tw / 2, 0, std::max(0, W - tw - 1));
                        const int t = topOfInk(sh, cx0 - 1, cx0 + tw + 1, perc ? -8 : 0);
                        if (t > top) {
                            top = t;
                            x = cx0;
                        }
                    }
                    sh.CurrentX = x;
                    sh.CurrentY = std::min(top, perc ? -8 : 0) - 2 - th;
                    sh.PrintNumber(n);
                };
                number(14, systemsHere + 1);
                for (size_t slot = 0; slot < ms.size(); ++slot) {
                    if (!ms[slot]->endsMeasure) continue;
                    const bool songEnd = ms[slot]->index + 1 >= measureCount;
                    number(static_cast<int>(std::lround(barX[slot + 1])) - (songEnd ? 2 : 0), ms[slot]->index + 1);
                }
            }
        }

        // ---- stacking the staves as far apart as their marks reach
        std::vector<int> tops(nStaves), above(nStaves), below(nStaves), heights(nStaves);
        for (size_t k = 0; k < nStaves; ++k) {
            const bool perc = cx.staves[k].kind == StaffKind::Percussion;
            heights[k] = perc ? 0 : 32;
            const int topEdge = perc ? -8 : 0, bottomEdge = perc ? 8 : 32;
            const int t = topOfInk(sheets[k], -100000, 100000, topEdge);
            const int b = bottomOfInk(sheets[k], -100000, 100000, bottomEdge);
            above[k] = std::max(0, -std::min(t, topEdge));
            below[k] = std::max(0, b - heights[k]);
        }
        // Heads written above or below a staff stay nearer to it than to its
        // neighbour: the gap is at least twice as deep as they reach into it.
        std::vector<int> headAbove(nStaves, 0), headBelow(nStaves, 0);
        for (size_t k = 0; k < nStaves; ++k)
            for (const MeasureContent* mc : ms)
                for (const Mark& mk : mc->staves[k].marks)
                    if (!mk.rest) {
                        headAbove[k] = std::max(headAbove[k], -mk.headY + 4);
                        headBelow[k] = std::max(headBelow[k], mk.headY - heights[k] + 4);
                    }
        const int gap = std::max<int>(StaffRef3, 8);
        tops[0] = nextTopLimit + above[0];
        if (systemsHere == 0) tops[0] = std::max<int>(tops[0], StaffRef2 + 40);
        for (size_t k = 1; k < nStaves; ++k)
            tops[k] = tops[k - 1] + heights[k - 1]
                + std::max({gap, below[k - 1] + above[k] + 8, 2 * headBelow[k - 1] + 6, 2 * headAbove[k] + 6});
        const int inkBottom = tops[nStaves - 1] + heights[nStaves - 1] + below[nStaves - 1];
        if (systemsHere > 0 && inkBottom > H - 4) {
            stoppedAt_.measureStart = int32_t(m) * npm;
            stoppedAt_.readStep = stoppedAt_.measureStart + partFrom;
            stoppedAt_.stepsLeft = 0;
            return WalkEnd::PageFull;
        }

        // ---- onto the page
        trace(QStringLiteral("Line %1").arg(systemsHere + 1));
        // The lead staff's notes and rests as the trace list has them: a
        // note where it begins (or where a line, page or the score takes it
        // up), a run of rests by its length in the measure.
        if (plan.leadStaff >= 1) {
            const size_t lead = static_cast<size_t>(plan.leadStaff - 1);
            for (size_t slot = 0; slot < ms.size(); ++slot) {
                int restRun = 0;
                for (const Mark& mk : ms[slot]->staves[lead].marks) {
                    if (mk.rest) {
                        restRun += mk.piece.len;
                        continue;
                    }
                    if (restRun > 0) trace(QStringLiteral("Pause: %1").arg(restRun));
                    restRun = 0;
                    const bool takenUp = mk.tieIn && mk.piece.at == 0 && slot == 0;
                    if (!mk.tieIn || takenUp) trace(QStringLiteral("Beat: %1").arg(ms[slot]->index * npm + mk.piece.at));
                }
                if (restRun > 0) trace(QStringLiteral("Pause: %1").arg(restRun));
            }
        }
        page->DrawWidth = 1;
        const bool firstPerc = cx.staves.front().kind == StaffKind::Percussion;
        const bool lastPerc = cx.staves.back().kind == StaffKind::Percussion;
        const int sysTop = tops.front() - (firstPerc ? 8 : 0);
        const int sysBottom = tops.back() + heights.back() + (lastPerc ? 8 : 0);
        for (size_t k = 0; k < nStaves; ++k) {
            const int lines = cx.staves[k].kind == StaffKind::Percussion ? 1 : 5;
            for (int l = 0; l < lines; ++l) page->Line(3, tops[k] + 8 * l, systemRight, tops[k] + 8 * l);
        }
        page->Line(3, sysTop, 3, sysBottom);
        const bool startRepeat = s.repeatSigns && m == 0;
        if (startRepeat)
            for (int x : {4, 5, 7}) page->Line(x, sysTop, x, sysBottom);
        for (size_t slot = 0; slot < ms.size(); ++slot) {
            const int x = static_cast<int>(std::lround(barX[slot + 1]));
            if (ms[slot]->endsMeasure && ms[slot]->index + 1 >= measureCount) {
                // The song's end: a double bar, or the closing repeat.
                if (s.repeatSigns) {
                    for (int dx : {-4, -2, -1, 0}) page->Line(x + dx, sysTop, x + dx, sysBottom);
                } else {
                    page->Line(x - 4, sysTop, x - 4, sysBottom);
                    page->DrawWidth = 3;
                    page->Line(x - 1, sysTop, x - 1, sysBottom);
                    page->DrawWidth = 1;
                }
            } else {
                page->Line(x, sysTop, x, sysBottom);
            }
        }
        for (size_t k = 0; k < nStaves; ++k) page->append(sheets[k], 0, tops[k]);
        page->DrawWidth = 1;
        nextTopLimit = inkBottom + gap;
        LastBuild.systemMeasures.push_back(static_cast<int>(ms.size()));
        ++systemsHere;
        partFrom = ms.back()->endsMeasure ? 0 : ms.back()->to;
        m = ms.back()->index + (ms.back()->endsMeasure ? 1 : 0);
    }
    return WalkEnd::Finished;
}

} // namespace melvora
