#include "tutorial/lessonplacement.h"

#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "framework/placement.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/tutorialops.h"

#include <QApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <tuple>

namespace melvora {

namespace {

constexpr int Gap = 8;   // between a window and what it keeps clear of
// What stays on the screen of a window placed partly off it: its title bar
// and enough of it to drag it back.
constexpr int ShownWidth = 160;
constexpr int ShownHeight = 80;
// A place is weighed against this many places of the first window of a pair.
constexpr size_t PairTries = 24;

// How far the extents [a, a + len) and [lo, hi) overlap.
long overlap(int a, int len, int lo, int hi) { return std::max(0, std::min(a + len, hi) - std::max(a, lo)); }

long coverOf(const QRect& a, const QRect& b)
{
    const QRect c = a & b;
    return c.isEmpty() ? 0L : long(c.width()) * c.height();
}

// How far `r` stands from the tutorial (0 where it touches or overlaps it).
long distanceFrom(const QRect& r, const QRect& t)
{
    if (t.isEmpty()) return 0;
    const long dx = std::max({0, t.left() - r.right() - 1, r.left() - t.right() - 1});
    const long dy = std::max({0, t.top() - r.bottom() - 1, r.top() - t.bottom() - 1});
    return dx + dy;
}

// What a place costs, part by part, the most important first: what it hides
// of the step clicked next and of the other window of its pair, what of the
// window is off the screen, what it hides of each needed area in order, of
// the other lesson windows, then of the tutorial. A cost is a row of
// `Weights::parts` numbers.
enum : int { NextPart = 0, OffScreenPart = 1, FirstNeededPart = 2 };

// The rectangles a place is weighed against, ordered by the part they add to.
struct Weights {
    std::vector<QRect> rects;
    std::vector<int> part;
    int parts = 0;
    QRect tutorial;

    Weights(const LessonNeeds& needs, const std::vector<QRect>& others)
    {
        const auto add = [this](const QRect& r, int p) {
            if (r.isEmpty()) return;
            rects.push_back(r);
            part.push_back(p);
        };
        add(needs.next, NextPart);
        int p = FirstNeededPart;
        for (const QRect& k : needs.needed) add(k, p++);
        for (const QRect& o : others) add(o.adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2), p);
        add(needs.tutorial, ++p);
        parts = p + 1;
        tutorial = needs.tutorial;
    }
};

struct Key {
    long moved = 0, nearness = 0;
    auto tie() const { return std::tuple(moved != 0, nearness, moved); }
};

// The places of one window of `size` worth weighing, and what each hides:
// what a place hides changes only where one of its edges meets an edge of a
// rectangle it may hide, or stands a gap beside one, so those coordinates
// and the ends of its range. What a place hides of rectangle k is the
// product of its overlaps along x and along y, each worked out once per
// coordinate; a sweep over the places allocates nothing.
class Sweep {
public:
    Sweep(const QSize& size, const QPoint& now, const QRect& screen, bool offScreen, const Weights& w)
        : size_(size), now_(now), screen_(screen), w_(w), offScreen_(offScreen)
    {
        // The range of the window's top left corner.
        const int shownW = offScreen ? std::min(size.width(), ShownWidth) : size.width();
        const int shownH = offScreen ? std::min(size.height(), ShownHeight) : size.height();
        minX_ = offScreen ? screen.left() - (size.width() - shownW) : screen.left();
        maxX_ = std::max(minX_, screen.right() + 1 - shownW);
        minY_ = screen.top();
        maxY_ = std::max(minY_, screen.bottom() + 1 - shownH);
        xs_ = {screen.left(), screen.right() + 1 - size.width(), now.x(), minX_, maxX_};
        ys_ = {screen.top(), screen.bottom() + 1 - size.height(), now.y(), maxY_};
        for (const QRect& r : w.rects) {
            addEdges(xs_, r.left(), r.right(), size.width());
            addEdges(ys_, r.top(), r.bottom(), size.height());
        }
        for (std::vector<int>* v : {&xs_, &ys_}) {
            for (int& c : *v) c = std::clamp(c, v == &xs_ ? minX_ : minY_, v == &xs_ ? maxX_ : maxY_);
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        baseX_ = xs_.size();
        baseY_ = ys_.size();
        // Room for the edges of a partner window.
        xs_.resize(baseX_ + 4);
        ys_.resize(baseY_ + 4);
        nx_ = baseX_;
        ny_ = baseY_;
        ox_.resize(w.rects.size() * xs_.size());
        oy_.resize(w.rects.size() * ys_.size());
        for (size_t i = 0; i < baseX_; ++i) fillX(i);
        for (size_t j = 0; j < baseY_; ++j) fillY(j);
        cost_.resize(size_t(w.parts));
        best_.resize(size_t(w.parts));
    }

    // A window that stands at `r` and is weighed as one of the others; its
    // edges join the places weighed. An empty rectangle: none.
    void setPartner(const QRect& r)
    {
        partner_ = r.isEmpty() ? QRect() : r.adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2);
        nx_ = baseX_;
        ny_ = baseY_;
        if (r.isEmpty()) return;
        for (const int x : {r.left() - Gap - size_.width(), r.left(), r.right() + 1 - size_.width(), r.right() + 1 + Gap}) {
            xs_[nx_] = std::clamp(x, minX_, maxX_);
            fillX(nx_++);
        }
        for (const int y : {r.top() - Gap - size_.height(), r.top(), r.bottom() + 1 - size_.height(), r.bottom() + 1 + Gap}) {
            ys_[ny_] = std::clamp(y, minY_, maxY_);
            fillY(ny_++);
        }
    }

    size_t count() const { return nx_ * ny_; }
    QPoint at(size_t n) const { return {xs_[n % nx_], ys_[n / nx_]}; }
    int parts() const { return w_.parts; }

    // The cost of place `n` into `out` (parts() numbers), and its tie-breaks.
    Key costOf(size_t n, long* out) const
    {
        const size_t i = n % nx_, j = n / nx_;
        std::fill(out, out + w_.parts, 0L);
        for (size_t k = 0; k < w_.rects.size(); ++k)
            out[w_.part[k]] += ox_[k * xs_.size() + i] * oy_[k * ys_.size() + j];
        return finish(i, j, out);
    }

    // The best place (the lowest cost, then the tie-breaks); its cost in `cost`.
    QPoint best(std::vector<long>& cost, Key& key)
    {
        size_t bestN = 0;
        key = costOf(0, best_.data());
        const size_t n = count();
        for (size_t c = 1; c < n; ++c) {
            if (!below(c, key)) continue;
            bestN = c;
            std::copy(cost_.begin(), cost_.end(), best_.begin());
        }
        cost.assign(best_.begin(), best_.end());
        return at(bestN);
    }

private:
    static void addEdges(std::vector<int>& v, int lo, int hi, int len)
    {
        v.insert(v.end(), {lo - Gap - len, lo, hi + 1 - len, hi + 1 + Gap});
    }
    void fillX(size_t i)
    {
        for (size_t k = 0; k < w_.rects.size(); ++k)
            ox_[k * xs_.size() + i] = overlap(xs_[i], size_.width(), w_.rects[k].left(), w_.rects[k].right() + 1);
    }
    void fillY(size_t j)
    {
        for (size_t k = 0; k < w_.rects.size(); ++k)
            oy_[k * ys_.size() + j] = overlap(ys_[j], size_.height(), w_.rects[k].top(), w_.rects[k].bottom() + 1);
    }
    Key finish(size_t i, size_t j, long* out) const
    {
        const QRect r(xs_[i], ys_[j], size_.width(), size_.height());
        out[OffScreenPart] = long(size_.width()) * size_.height() - coverOf(r, screen_);
        if (!partner_.isEmpty()) out[NextPart] += coverOf(r, partner_);
        return {long((r.topLeft() - now_).manhattanLength()), distanceFrom(r, w_.tutorial)};
    }
    // Whether place `n` comes before the best so far (whose key is `key`);
    // then its cost is in cost_ and `key` is its key. Stops at the first part
    // that is already worse.
    bool below(size_t n, Key& key)
    {
        const size_t i = n % nx_, j = n / nx_;
        const QRect r(xs_[i], ys_[j], size_.width(), size_.height());
        long* out = cost_.data();
        std::fill(out, out + w_.parts, 0L);
        if (offScreen_) out[OffScreenPart] = long(size_.width()) * size_.height() - coverOf(r, screen_);
        if (!partner_.isEmpty()) out[NextPart] += coverOf(r, partner_);
        size_t k = 0;
        const size_t rects = w_.rects.size();
        bool decided = false;
        for (int p = 0; p < w_.parts; ++p) {
            for (; k < rects && w_.part[k] == p; ++k) out[p] += ox_[k * xs_.size() + i] * oy_[k * ys_.size() + j];
            if (decided) continue;
            if (out[p] > best_[size_t(p)]) return false;
            if (out[p] < best_[size_t(p)]) decided = true;
        }
        const Key mine{long((r.topLeft() - now_).manhattanLength()), distanceFrom(r, w_.tutorial)};
        if (!decided && !(mine.tie() < key.tie())) return false;
        key = mine;
        return true;
    }

    QSize size_;
    QPoint now_;
    QRect screen_;
    const Weights& w_;
    bool offScreen_ = false;
    int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    std::vector<int> xs_, ys_;
    size_t baseX_ = 0, baseY_ = 0, nx_ = 0, ny_ = 0;
    std::vector<long> ox_, oy_;
    QRect partner_;
    std::vector<long> cost_, best_;
};

struct Placed {
    std::vector<QPoint> at;
    std::vector<long> cost;
    Key key;
};

// The best places of the windows of `sizes`, on the screen or (with
// `offScreen`) partly off it.
Placed placeOn(const std::vector<QSize>& sizes, const std::vector<QPoint>& now, const QRect& screen,
               const Weights& w, bool offScreen)
{
    Placed out;
    if (sizes.size() == 1) {
        Sweep s(sizes[0], now[0], screen, offScreen, w);
        out.at = {s.best(out.cost, out.key)};
        return out;
    }
    // Two windows: one of the good places of either, the other at its best
    // place beside it; the pair that hides least together.
    bool found = false;
    std::vector<long> costA, costB;
    for (const auto& [i, j] : {std::pair<size_t, size_t>{0, 1}, std::pair<size_t, size_t>{1, 0}}) {
        Sweep a(sizes[i], now[i], screen, offScreen, w);
        Sweep b(sizes[j], now[j], screen, offScreen, w);
        // The places of the first window, best first.
        const size_t n = a.count(), parts = size_t(a.parts());
        std::vector<long> costs(n * parts);
        std::vector<Key> keys(n);
        for (size_t c = 0; c < n; ++c) keys[c] = a.costOf(c, costs.data() + c * parts);
        std::vector<size_t> order(n);
        for (size_t c = 0; c < n; ++c) order[c] = c;
        const size_t tries = std::min(PairTries, n);
        const auto firstBefore = [&](size_t x, size_t y) {
            const long* cx = costs.data() + x * parts;
            const long* cy = costs.data() + y * parts;
            const auto m = std::mismatch(cx, cx + parts, cy);
            if (m.first != cx + parts) return *m.first < *m.second;
            return keys[x].tie() < keys[y].tie();
        };
        std::partial_sort(order.begin(), order.begin() + long(tries), order.end(), firstBefore);
        for (size_t t = 0; t < tries; ++t) {
            const size_t c = order[t];
            const QPoint atA = a.at(c);
            b.setPartner(QRect(atA, sizes[i]));
            Key keyB;
            const QPoint atB = b.best(costB, keyB);
            costA.assign(costs.begin() + long(c * parts), costs.begin() + long((c + 1) * parts));
            for (size_t p = 0; p < parts; ++p) costA[p] += costB[p];
            const Key key{keys[c].moved + keyB.moved, keys[c].nearness + keyB.nearness};
            if (!found || costA < out.cost || (costA == out.cost && key.tie() < out.key.tie())) {
                found = true;
                out.at = i == 0 ? std::vector<QPoint>{atA, atB} : std::vector<QPoint>{atB, atA};
                out.cost = costA;
                out.key = key;
            }
        }
    }
    return out;
}

// Whether windows standing at `now` hide nothing that is needed (a touch of
// a pixel along an edge is no hiding; the tutorial's frame around what is
// needed is not), stand clear of each other and of the other windows, and are
// wholly on the screen.
bool hidesNothing(const std::vector<QSize>& sizes, const std::vector<QPoint>& now, const QRect& screen,
                  const LessonNeeds& needs, const std::vector<QRect>& others)
{
    const auto hides = [](const QRect& r, const QRect& k) { return r.intersects(k.adjusted(1, 1, -1, -1)); };
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QRect r(now[i], sizes[i]);
        if (!screen.contains(r) || hides(r, needs.next)) return false;
        for (const QRect& k : needs.needed)
            if (hides(r, k)) return false;
        for (const QRect& o : others)
            if (hides(r, o)) return false;
        for (size_t j = 0; j < i; ++j)
            if (hides(r, QRect(now[j], sizes[j]))) return false;
    }
    return true;
}

} // namespace

std::vector<QPoint> placeLessonWindows(const std::vector<QSize>& sizes, const std::vector<QPoint>& now,
                                       const QRect& screen, const LessonNeeds& needs,
                                       const std::vector<QRect>& others)
{
    std::vector<QPoint> out(now.begin(), now.end());
    out.resize(sizes.size());
    if (sizes.empty() || sizes.size() > 2 || screen.isEmpty()) return out;
    if (hidesNothing(sizes, out, screen, needs, others)) return out;
    const Weights w(needs, others);
    Placed best = placeOn(sizes, out, screen, w, false);
    // No place on the screen keeps the step clicked next clear: the window
    // stands partly off the screen rather than over it.
    if (best.cost.at(NextPart) > 0) {
        Placed off = placeOn(sizes, out, screen, w, true);
        if (off.cost.at(NextPart) < best.cost.at(NextPart)) best = std::move(off);
    }
    return best.at;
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

// The grid's columns and rows that the demo songs' notes take (steps 0 to
// 36, rows 58 to 75 of the melody channels), with a column and a row to
// spare, in screen coordinates: what of it the window shows.
QRect demoSongArea(const ComposerWindow& f)
{
    const QWidget* grid = f.MusicBox;
    if (!grid || !grid->isVisibleTo(&f) || !f.Picmain) return {};
    constexpr int FirstStep = 0, LastStep = 36, TopRow = 58, BottomRow = 75;
    const int row = std::max<int>(2, LineHeight);
    const QRect inGrid(QPoint(int(FirstStep - form1().FirstStep) * 12, (TopRow - 1 - f.FirstRow) * row),
                       QPoint(int(LastStep + 2 - form1().FirstStep) * 12 - 1, (BottomRow + 2 - f.FirstRow) * row - 1));
    const QRect area(grid->mapToGlobal(inGrid.topLeft()), inGrid.size());
    return area & QRect(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
}

// The melody grid's parts that hold the notes of the melody channels shown
// now, in screen coordinates: one box for each band of rows the notes take
// (a note far above or below the others gets a box of its own).
std::vector<QRect> notesNowAreas(const ComposerWindow& f)
{
    std::vector<QRect> notes;
    const QWidget* grid = f.MusicBox;
    if (!grid || !grid->isVisibleTo(&f) || !f.Picmain) return notes;
    const QRect shown(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
    const QPoint origin = grid->mapToGlobal(QPoint(0, 0));
    const int row = std::max<int>(2, LineHeight);
    const long first = form1().FirstStep, columns = shown.width() / 12 + 1;
    for (int c = 0; c < FirstPercussionChannel; ++c)
        for (long step = first; step < first + columns; ++step) {
            const int note = NoteArray(c, step);
            if (note < 0) continue;
            const QRect r = QRect(origin.x() + int(step - first) * 12, origin.y() + (note % 1000 - f.FirstRow) * row, 12, row) & shown;
            if (!r.isEmpty()) notes.push_back(r);
        }
    std::sort(notes.begin(), notes.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<QRect> bands;
    for (const QRect& n : notes) {
        if (!bands.empty() && n.top() <= bands.back().bottom() + 3 * row) bands.back() |= n;
        else bands.push_back(n);
    }
    return bands;
}

// Where the Editing lesson's selections and pastes fall: the demo melody's
// rows from the grid's first column to a column past the farthest paste.
QRect editArea(const ComposerWindow& f)
{
    const QRect melody = demoMelodyArea(f, 0);
    if (melody.isEmpty() || !f.MusicBox) return {};
    constexpr int PastedTo = 140 + 76 + 2 * 12;   // the last paste's start, the cut's width, a note to spare
    const QRect wide(QPoint(f.MusicBox->mapToGlobal(QPoint(0, 0)).x(), melody.top()),
                     QPoint(f.MusicBox->mapToGlobal(QPoint(PastedTo, 0)).x(), melody.bottom()));
    return (melody | wide) & QRect(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
}

QRect percussionGridArea(const ComposerWindow& f)
{
    if (!f.Beatbox || !f.Picmain) return {};
    const QRect grid(f.Beatbox->mapToGlobal(QPoint(0, 0)), QSize(f.Beatbox->width(), std::max(36, f.Beatbox->height())));
    return grid & QRect(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
}

// A button of the main toolbar that a hint names: #3 Save, #5 Play.
QRect toolbarButton(const ComposerWindow& f, int number)
{
    const QWidget* b = f.toolbars ? f.toolbars->Btnbc[size_t(number)] : nullptr;
    if (!b || !b->isVisibleTo(&f)) return {};
    return {b->mapToGlobal(QPoint(0, 0)), b->size()};
}

} // namespace

std::vector<QRect> composerAreasOfStep(Lesson lesson, int index)
{
    std::vector<QRect> out;
    const ComposerWindow* f = composerForm();
    if (!f || !f->isVisible()) return out;
    // What a step draws on or points at.
    enum Use : unsigned { Melody = 1, Chords = 2, DemoSong = 4, Beats = 8, Play = 16, Save = 32, NotesNow = 64, Edits = 128 };
    unsigned use = 0;
    const auto in = [index](int first, int last) { return index >= first && index <= last; };
    switch (lesson) {
    case Lesson::Composition:
        // Demo songs 101, 102 and 104 (its beat from step 4 on), then Play and Save.
        if (in(1, 7)) use |= DemoSong;
        if (in(4, 7)) use |= Beats;
        if (index == 6) use |= Play;
        if (index == 7) use |= Save;
        break;
    case Lesson::Polyphonics:
        if (index == 2) use = Melody;
        else if (index == 4 || index == 5) use = Chords;
        else if (index == 6 || index == 7) use = Chords | Play;
        break;
    case Lesson::Percussion:
        if (in(1, 11)) use = Beats;
        if (index == 11) use |= Play;
        break;
    case Lesson::Editing:
        // The drawn melody, then the demo song the editing toolbar works on,
        // the notes as the edits left them, and where the edits paste.
        if (in(1, 5)) use = Melody | NotesNow;
        else if (in(6, 12)) use = DemoSong | NotesNow;
        if (in(1, 12)) use |= Edits;
        break;
    case Lesson::Recording:
        if (in(4, 9)) use = DemoSong;   // recorded from the composer, and shown on
        break;
    case Lesson::Midi:
        if (in(1, 5)) use = DemoSong;
        if (index == 2) use |= Save;
        break;
    case Lesson::Setup:
        if (index == 6) use = Melody;
        else if (index == 7) use = Melody | Play;
        break;
    case Lesson::DudorAduvo:
        if (in(1, 8)) use = DemoSong;
        if (index == 8) use |= Play;
        break;
    }
    const auto add = [&out](const QRect& r) {
        if (!r.isEmpty()) out.push_back(r);
    };
    if (use & Melody) add(demoMelodyArea(*f, 0));
    if (use & Chords) add(demoMelodyArea(*f, ChordRows));
    if (use & DemoSong) add(demoSongArea(*f));
    if (use & NotesNow)
        for (const QRect& r : notesNowAreas(*f)) add(r);
    if (use & Edits) add(editArea(*f));
    if (use & Beats) add(percussionGridArea(*f));
    if (use & Play) add(toolbarButton(*f, 5));
    if (use & Save) add(toolbarButton(*f, 3));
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
        if (!r.isEmpty() && std::find(needs.needed.begin(), needs.needed.end(), r) == needs.needed.end())
            needs.needed.push_back(r);
    };
    // The tutorial's tabs.
    QRect tabsRow;
    if (wiz->SSTab1) {
        const LessonTabs& tabs = *wiz->SSTab1;
        QRect row;
        for (int t = 0; t < tabs.count(); ++t) row |= tabs.tabRect(t);
        if (!row.isEmpty()) tabsRow = QRect(tabs.mapToGlobal(row.topLeft()), row.size());
    }
    // The step clicked next (after the lesson's last step, the tabs, where
    // the user turns to another lesson); the hint line (which tells what a
    // waiting step waits for); what the steps from this one on draw on or
    // point at in the composer; the later steps in order, and "Show Tips".
    const auto& steps = wiz->steps(lesson);
    const auto next = steps.upper_bound(current);
    needs.next = next != steps.end() ? global(next->second) : tabsRow;
    for (const auto& [i, hint] : wiz->Label4) add(global(hint));
    for (const QLabel* hint : {wiz->Label5, wiz->Label6}) add(global(hint));
    for (const auto& [i, label] : steps)
        if (i >= current)
            for (const QRect& r : composerAreasOfStep(lesson, i)) add(r);
    if (next != steps.end())
        for (auto it = std::next(next); it != steps.end(); ++it) add(global(it->second));
    add(global(wiz->Check1));
    // The tutorial's close button and its tabs.
    add(global(wiz->imgTitleClose));
    if (tabsRow != needs.next) add(tabsRow);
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

// The lesson windows loaded now, shown or not.
std::vector<QWidget*> loadedLessonWindows()
{
    std::vector<QWidget*> out;
    if (isFrmsetupLoaded()) out.push_back(&frmsetup());
    if (isFrmInstLoaded()) out.push_back(&FrmInst());
    if (RecordStudio* s = studioIfLoaded()) out.push_back(s);
    return out;
}

void moveFrameTo(QWidget& w, QPoint frameAt)
{
    const QRect frame = w.frameGeometry();
    PlaceByProgram(w, frameAt + (w.pos() - frame.topLeft()));
}

// A new opening of the tutorial forgets the places the user chose before.
void forgetEarlierDrags()
{
    static QPointer<WizardWindow> tutorial;
    WizardWindow* now = wizForm();
    if (tutorial == now) return;
    tutorial = now;
    for (QWidget* w : loadedLessonWindows()) ForgetUserMove(*w);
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

namespace {
// Places `w` and its partner for `needs`.
void placeFor(QWidget* w, const LessonNeeds& needs)
{
    const QRect screen = tutorialScreenArea();
    if (screen.isEmpty()) return;
    forgetEarlierDrags();
    const std::vector<QWidget*> shown = shownLessonWindows();
    QWidget* partner = partnerOf(w, shown);
    // A window the user moved stays where the user put it, weighed as one
    // of the others.
    std::vector<QWidget*> windows;
    for (QWidget* x : {w, partner})
        if (x && !MovedByUser(*x)) windows.push_back(x);
    if (windows.empty()) return;
    std::vector<QRect> others;
    for (QWidget* o : shown)
        if (std::find(windows.begin(), windows.end(), o) == windows.end()) others.push_back(o->frameGeometry());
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
} // namespace

void placeForLesson(QWidget* w)
{
    const WizardWindow* wiz = wizForm();
    if (!w || w == wiz || !wiz || !wiz->isVisible()) return;
    placeFor(w, currentLessonNeeds());
}

void placeForFrontLesson()
{
    const WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible() || !wiz->SSTab1) return;
    for (const Lesson l : {Lesson::Composition, Lesson::Polyphonics, Lesson::Percussion, Lesson::Editing,
                           Lesson::Recording, Lesson::Midi, Lesson::Setup, Lesson::DudorAduvo}) {
        if (WizardWindow::tabOf(l) != wiz->SSTab1->Tab()) continue;
        int current = -1;
        for (const auto& r : wiz->runningSteps())
            if (r.lesson == l) current = r.index;
        placeAfterStep(l, current);
    }
}

void placeAfterStep(Lesson lesson, int index)
{
    const WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible() || !wiz->SSTab1) return;
    const std::vector<QWidget*> shown = shownLessonWindows();
    if (shown.empty()) return;
    // The lesson in front now: this one, or the one the user turned to.
    const LessonNeeds needs =
        wiz->SSTab1->Tab() == WizardWindow::tabOf(lesson) ? lessonNeeds(lesson, index) : currentLessonNeeds();
    std::vector<QWidget*> placed;
    for (QWidget* w : shown) {
        if (std::find(placed.begin(), placed.end(), w) != placed.end()) continue;
        placeFor(w, needs);
        placed.push_back(w);
        if (QWidget* partner = partnerOf(w, shown)) placed.push_back(partner);
    }
}

} // namespace melvora
