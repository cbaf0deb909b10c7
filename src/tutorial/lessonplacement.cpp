#include "tutorial/lessonplacement.h"

#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "framework/placement.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/tutorialops.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

namespace melvora {

namespace {

constexpr int Gap = 8;   // between a window and what it keeps clear of

long coverOf(const QRect& a, const QRect& b)
{
    const QRect c = a & b;
    return c.isEmpty() ? 0L : long(c.width()) * c.height();
}

// What a window at `r` costs: what it hides of the other windows, then of
// each needed area in order, then of the tutorial.
using Cost = std::vector<long>;

Cost costAt(const QRect& r, const LessonNeeds& needs, const std::vector<QRect>& others)
{
    Cost c;
    c.reserve(needs.needed.size() + 2);
    long o = 0;
    for (const QRect& k : others) o += coverOf(r, k.adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2));
    c.push_back(o);
    for (const QRect& k : needs.needed) c.push_back(coverOf(r, k));
    c.push_back(coverOf(r, needs.tutorial));
    return c;
}

void addTo(Cost& sum, const Cost& c)
{
    if (sum.size() < c.size()) sum.resize(c.size(), 0);
    for (size_t i = 0; i < c.size(); ++i) sum[i] += c[i];
}

// How far `r` stands from the tutorial (0 where it touches or overlaps it).
long distanceFrom(const QRect& r, const QRect& t)
{
    if (t.isEmpty()) return 0;
    const long dx = std::max({0, t.left() - r.right() - 1, r.left() - t.right() - 1});
    const long dy = std::max({0, t.top() - r.bottom() - 1, r.top() - t.bottom() - 1});
    return dx + dy;
}

struct Place {
    QPoint at;
    Cost cost;
    long nearness = 0;   // distance from the tutorial
    long moved = 0;      // distance from where the window stands now
};

// The order of places: what they hide, then the window's own place before
// any other, then nearness to the tutorial, then the shortest move.
auto keyOf(const Cost& cost, long moved, long nearness) { return std::tuple(cost, moved != 0, nearness, moved); }

bool better(const Place& a, const Place& b)
{
    return keyOf(a.cost, a.moved, a.nearness) < keyOf(b.cost, b.moved, b.nearness);
}

// Every place of a window of `size` on `screen` worth weighing: what it hides
// changes only where one of its edges meets an edge of a rectangle it may
// hide, or stands a gap beside one, so those places and the screen's edges.
std::vector<QPoint> candidates(const QSize& size, const QPoint& now, const QRect& screen, const LessonNeeds& needs,
                               const std::vector<QRect>& others)
{
    const auto clampX = [&](int x) { return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())); };
    const auto clampY = [&](int y) { return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())); };
    std::vector<int> xs{clampX(screen.left()), clampX(screen.right() + 1 - size.width()), clampX(now.x())};
    std::vector<int> ys{clampY(screen.top()), clampY(screen.bottom() + 1 - size.height()), clampY(now.y())};
    const auto edgesOf = [&](const QRect& r) {
        if (r.isEmpty()) return;
        for (const int x : {r.left() - Gap - size.width(), r.left(), r.right() + 1 - size.width(), r.right() + 1 + Gap})
            xs.push_back(clampX(x));
        for (const int y : {r.top() - Gap - size.height(), r.top(), r.bottom() + 1 - size.height(), r.bottom() + 1 + Gap})
            ys.push_back(clampY(y));
    };
    for (const QRect& k : needs.needed) edgesOf(k);
    edgesOf(needs.tutorial);
    for (const QRect& k : others) edgesOf(k);
    for (std::vector<int>* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::vector<QPoint> out;
    out.reserve(xs.size() * ys.size());
    for (const int y : ys)
        for (const int x : xs) out.emplace_back(x, y);
    return out;
}

std::vector<Place> weigh(const QSize& size, const QPoint& now, const QRect& screen, const LessonNeeds& needs,
                         const std::vector<QRect>& others)
{
    std::vector<Place> out;
    for (const QPoint& p : candidates(size, now, screen, needs, others)) {
        const QRect r(p, size);
        out.push_back({p, costAt(r, needs, others), distanceFrom(r, needs.tutorial), long((p - now).manhattanLength())});
    }
    std::sort(out.begin(), out.end(), better);
    return out;
}

} // namespace

std::vector<QPoint> placeLessonWindows(const std::vector<QSize>& sizes, const std::vector<QPoint>& now,
                                       const QRect& screen, const LessonNeeds& needs,
                                       const std::vector<QRect>& others)
{
    std::vector<QPoint> out(now.begin(), now.end());
    out.resize(sizes.size());
    if (sizes.empty() || screen.isEmpty()) return out;
    if (sizes.size() == 1) {
        out[0] = weigh(sizes[0], out[0], screen, needs, others).front().at;
        return out;
    }
    // Two windows: one of the good places of either, the other at its best
    // place clear of it; the pair that hides least together.
    constexpr size_t Tried = 40;
    std::optional<std::pair<QPoint, QPoint>> best;
    Cost bestCost;
    long bestMoved = 0, bestNear = 0;
    for (const auto& [i, j] : {std::pair<size_t, size_t>{0, 1}, std::pair<size_t, size_t>{1, 0}}) {
        const std::vector<Place> firsts = weigh(sizes[i], out[i], screen, needs, others);
        for (size_t k = 0; k < std::min(Tried, firsts.size()); ++k) {
            const Place& a = firsts[k];
            std::vector<QRect> withA = others;
            withA.emplace_back(a.at, sizes[i]);
            const Place b = weigh(sizes[j], out[j], screen, needs, withA).front();
            Cost c = a.cost;
            addTo(c, b.cost);
            const long moved = a.moved + b.moved;
            const long near = a.nearness + b.nearness;
            if (!best || keyOf(c, moved, near) < keyOf(bestCost, bestMoved, bestNear)) {
                best = i == 0 ? std::pair{a.at, b.at} : std::pair{b.at, a.at};
                bestCost = c;
                bestMoved = moved;
                bestNear = near;
            }
        }
    }
    out[0] = best->first;
    out[1] = best->second;
    return out;
}

// ----------------------------------------------------------- what is needed

namespace {

// The grid's rows a chord adds above a demo note: the highest chord tone the
// lessons choose (a major chord's fifth) with a row to spare.
constexpr int ChordRows = 8;

// The melody grid's rectangle (screen) that the demo melody's points take,
// with `rowsAbove` rows over its highest note; the grid as it stands and as
// the routine lays it out (its percussion grid 12 pixels high) both.
QRect demoMelodyArea(const ComposerWindow& f, int rowsAbove)
{
    const QWidget* grid = f.MusicBox;
    if (!grid || !grid->isVisibleTo(&f)) return {};
    const int row = std::max<int>(2, LineHeight);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const QPointF& p : demoMelodyPoints()) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The notes' columns from the first one, a column past the last one for
    // the note's own width; a row below the lowest, the chord above the highest.
    const QRect inGrid(QPoint(0, int(top) - row * (rowsAbove + 1)), QPoint(int(right) + 2 * 12, int(bottom) + 2 * row));
    QRect area(grid->mapToGlobal(inGrid.topLeft()), inGrid.size());
    if (f.Beatbox && f.Beatbox->isVisibleTo(&f)) {
        const int shift = f.Beatbox->height() - 12;   // where the grid moves when the percussion grid shrinks
        area |= area.translated(0, -shift);
    }
    // What of it the window shows.
    const QRect shown(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
    return area & shown;
}

QRect percussionGridArea(const ComposerWindow& f)
{
    if (!f.Beatbox || !f.Picmain) return {};
    const QRect grid(f.Beatbox->mapToGlobal(QPoint(0, 0)), QSize(f.Beatbox->width(), std::max(36, f.Beatbox->height())));
    return grid & QRect(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
}

// The main toolbar's Play button (#5), which the hints of the testing steps name.
QRect playButton(const ComposerWindow& f)
{
    const QWidget* b = f.toolbars ? f.toolbars->Btnbc[5] : nullptr;
    if (!b || !b->isVisibleTo(&f)) return {};
    return {b->mapToGlobal(QPoint(0, 0)), b->size()};
}

} // namespace

std::vector<QRect> composerAreasOfStep(Lesson lesson, int index)
{
    std::vector<QRect> out;
    const ComposerWindow* f = composerForm();
    if (!f || !f->isVisible()) return out;
    enum Use { Nothing, Melody, Chords, ChordsPlayed, Beats, BeatsPlayed };
    Use use = Nothing;
    switch (lesson) {
    case Lesson::Polyphonics:
        if (index == 2) use = Melody;
        else if (index == 4 || index == 5) use = Chords;
        else if (index == 6 || index == 7) use = ChordsPlayed;
        break;
    case Lesson::Setup:
        if (index == 6) use = Melody;
        else if (index == 7) use = ChordsPlayed;   // the notes, and Play
        break;
    case Lesson::Editing:
        if (index == 1) use = Melody;
        break;
    case Lesson::Percussion:
        if (index == 3 || index == 6 || index == 9 || index == 10) use = Beats;
        else if (index == 11) use = BeatsPlayed;
        break;
    default: break;
    }
    const auto add = [&out](const QRect& r) {
        if (!r.isEmpty()) out.push_back(r);
    };
    switch (use) {
    case Nothing: break;
    case Melody: add(demoMelodyArea(*f, 0)); break;
    case Chords: add(demoMelodyArea(*f, ChordRows)); break;
    case ChordsPlayed:
        add(demoMelodyArea(*f, lesson == Lesson::Polyphonics ? ChordRows : 0));
        add(playButton(*f));
        break;
    case Beats: add(percussionGridArea(*f)); break;
    case BeatsPlayed:
        add(percussionGridArea(*f));
        add(playButton(*f));
        break;
    }
    return out;
}

LessonNeeds lessonNeeds(Lesson lesson, int current)
{
    LessonNeeds needs;
    WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible()) return needs;
    needs.tutorial = wiz->frameGeometry();
    const auto global = [wiz](const QWidget* c) {
        return c && c->isVisibleTo(wiz) ? QRect(c->mapToGlobal(QPoint(0, 0)), c->size()) : QRect();
    };
    const auto add = [&needs](const QRect& r) {
        if (!r.isEmpty()) needs.needed.push_back(r);
    };
    // The step clicked next, the hint line (which tells what a waiting step
    // waits for), the later steps in order, and "Show Tips".
    const auto& steps = wiz->steps(lesson);
    const auto next = steps.upper_bound(current);
    if (next != steps.end()) add(global(next->second));
    for (const auto& [i, hint] : wiz->Label4) add(global(hint));
    for (const QLabel* hint : {wiz->Label5, wiz->Label6}) add(global(hint));
    if (next != steps.end())
        for (auto it = std::next(next); it != steps.end(); ++it) add(global(it->second));
    add(global(wiz->Check1));
    // What those steps draw on or point at in the composer.
    for (const auto& [i, label] : wiz->steps(lesson))
        if (i >= current)
            for (const QRect& r : composerAreasOfStep(lesson, i)) add(r);
    // The tutorial's close button and its tabs.
    add(global(wiz->imgTitleClose));
    if (wiz->SSTab1) {
        const LessonTabs& tabs = *wiz->SSTab1;
        QRect row;
        for (int t = 0; t < tabs.count(); ++t) row |= tabs.tabRect(t);
        if (!row.isEmpty()) add(QRect(tabs.mapToGlobal(row.topLeft()), row.size()));
    }
    return needs;
}

LessonNeeds currentLessonNeeds()
{
    const WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible() || !wiz->SSTab1) return {};
    // The lesson in front, and the step of it that runs now.
    const int tab = wiz->SSTab1->Tab();
    for (const Lesson l : {Lesson::Composition, Lesson::Polyphonics, Lesson::Percussion, Lesson::Editing,
                           Lesson::Recording, Lesson::Midi, Lesson::Setup, Lesson::DudorAduvo}) {
        if (WizardWindow::tabOf(l) != tab) continue;
        int current = -1;
        for (const auto& r : wiz->runningSteps())
            if (r.lesson == l) current = r.index;
        return lessonNeeds(l, current);
    }
    LessonNeeds needs;
    needs.tutorial = wiz->frameGeometry();
    return needs;
}

namespace {
QRect& screenAreaOverride()
{
    static QRect area;
    return area;
}

// The lesson windows shown now.
std::vector<QWidget*> shownLessonWindows()
{
    std::vector<QWidget*> out;
    if (isFrmsetupLoaded() && frmsetup().isVisible()) out.push_back(&frmsetup());
    if (isFrmInstLoaded() && FrmInst().isVisible()) out.push_back(&FrmInst());
    if (RecordStudio* s = studioIfLoaded(); s && s->isVisible()) out.push_back(s);
    return out;
}

// The lesson window that owns `w` or that `w` owns, when it is shown.
QWidget* partnerOf(QWidget* w, const std::vector<QWidget*>& shown)
{
    for (QWidget* o : shown) {
        if (o == w) continue;
        const QWidget* ownerOfO = o->parentWidget() ? o->parentWidget()->window() : nullptr;
        const QWidget* ownerOfW = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        if (ownerOfO == w || ownerOfW == o) return o;
    }
    return nullptr;
}

void moveFrameTo(QWidget& w, QPoint frameAt)
{
    const QRect frame = w.frameGeometry();
    PlaceByProgram(w, frameAt + (w.pos() - frame.topLeft()));
}
} // namespace

QRect tutorialScreenArea()
{
    if (!screenAreaOverride().isEmpty()) return screenAreaOverride();
    const WizardWindow* wiz = wizForm();
    const QScreen* screen = wiz && wiz->screen() ? wiz->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void setTutorialScreenArea(const QRect& area) { screenAreaOverride() = area; }

void placeForLesson(QWidget* w)
{
    const WizardWindow* wiz = wizForm();
    if (!w || w == wiz || !wiz || !wiz->isVisible()) return;
    const QRect screen = tutorialScreenArea();
    if (screen.isEmpty()) return;
    const LessonNeeds needs = currentLessonNeeds();
    const std::vector<QWidget*> shown = shownLessonWindows();
    QWidget* partner = partnerOf(w, shown);
    std::vector<QRect> others;
    for (QWidget* o : shown)
        if (o != w && o != partner) others.push_back(o->frameGeometry());
    std::vector<QWidget*> windows{w};
    if (partner) windows.push_back(partner);
    std::vector<QSize> sizes;
    std::vector<QPoint> now;
    for (QWidget* x : windows) {
        sizes.push_back(x->frameGeometry().size());
        now.push_back(x->frameGeometry().topLeft());
    }
    const std::vector<QPoint> to = placeLessonWindows(sizes, now, screen, needs, others);
    for (size_t i = 0; i < windows.size(); ++i)
        if (to[i] != now[i]) moveFrameTo(*windows[i], to[i]);
}

} // namespace melvora
