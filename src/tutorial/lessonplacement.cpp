#include "tutorial/lessonplacement.h"

#include "composer/composerlayout.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "composer/toolbars.h"
#include "framework/placement.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QFile>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace melvora {

namespace {

constexpr int Gap = 8;   // between a window and what it keeps clear of
// A place is weighed against this many places of the first window of a pair.
constexpr size_t PairTries = 24;

// How far the extents [a, a + len) and [lo, hi) overlap.
long overlap(int a, int len, int lo, int hi) { return std::max(0, std::min(a + len, hi) - std::max(a, lo)); }

long coverOf(const QRect& a, const QRect& b)
{
    const QRect c = a & b;
    return c.isEmpty() ? 0L : long(c.width()) * c.height();
}

long areaOf(const QRect& r) { return r.isEmpty() ? 0L : long(r.width()) * r.height(); }

// What a window hides of `k`, `hidden` pixels of it: those pixels, or (with
// `whole`, as the user sees a control partly covered) all of it where it
// hides any.
long weighed(long hidden, const QRect& k, bool whole) { return whole && hidden > 0 ? areaOf(k) : hidden; }

// How far `r` stands from the tutorial (0 where it touches or overlaps it).
long distanceFrom(const QRect& r, const QRect& t)
{
    if (t.isEmpty()) return 0;
    const long dx = std::max({0, t.left() - r.right() - 1, r.left() - t.right() - 1});
    const long dy = std::max({0, t.top() - r.bottom() - 1, r.top() - t.bottom() - 1});
    return dx + dy;
}

// What a place costs, part by part, the most important first:
// - what it hides of the step clicked next;
// - what it hides of each of `needs.inSight` (the hint, "Show Tips");
// - what it hides of the other window of its pair;
// - what it hides of each needed area in order;
// - what it hides of the other lesson windows, then of the tutorial;
// - what of the rest of the window is off the screen.
// A cost is a row of `Weights::parts` numbers, compared part by part.
constexpr int NextPart = 0;

// The rectangles a place is weighed against, ordered by the part they add to.
struct Weights {
    std::vector<QRect> rects;
    std::vector<int> part;
    int pairPart = 0, neededPart = 0, stepEnd = 0, areasEnd = 0, tutorialPart = 0, restPart = 0, parts = 0;
    QRect tutorial;

    Weights(const LessonNeeds& needs, const std::vector<QRect>& others)
    {
        // A touch of a pixel along an edge hides nothing (as hidesNothing
        // says), but of the step clicked next.
        const auto add = [this](const QRect& r, int p) {
            const QRect inner = p == NextPart ? r : r.adjusted(1, 1, -1, -1);
            if (inner.isEmpty()) return;
            rects.push_back(inner);
            part.push_back(p);
        };
        add(needs.next, NextPart);
        int p = NextPart + 1;
        for (const QRect& k : needs.inSight) add(k, p++);
        pairPart = p++;
        neededPart = p;
        stepEnd = p + int(std::min(needs.stepNeeds, needs.needed.size()));
        areasEnd = p + int(std::min(needs.composerNeeds, needs.needed.size()));
        for (const QRect& k : needs.needed) add(k, p++);
        for (const QRect& o : others) add(o.adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2), p);
        tutorialPart = ++p;
        add(needs.tutorial, tutorialPart);
        restPart = ++p;
        parts = p + 1;
        tutorial = needs.tutorial;
    }

    // Whether part `p` is what the step clicked next and the step that has
    // just run need: the next step, the hint, "Show Tips", the other window
    // of the pair and what that step teaches or draws on.
    bool ofStep(int p) const { return p < stepEnd; }
    // Whether part `p` is something the user needs after the step clicked
    // next, the hint, "Show Tips" and the other window of the pair: what the
    // steps teach and draw on, the later step labels, the tutorial's close
    // box and tabs, the other windows.
    bool ofLater(int p) const { return p >= neededPart && p < tutorialPart; }
    // Whether part `p` is a part of the composer a step teaches or draws on.
    bool ofComposer(int p) const { return p >= neededPart && p < areasEnd; }
    // Whether part `p` is something the user needs (not the tutorial's
    // frame, not what lies off the screen).
    bool ofNeeds(int p) const { return p < tutorialPart; }
};

// Which rectangles a place may hide no more of than the windows hide now:
// none; the step clicked next and what the composer shows that the steps
// teach and draw on; those and the later step labels, the tutorial's tabs
// and close box and the other windows; everything needed.
enum class Keep { Nothing, Taught, StepNeeds, AllNeeds };

// Among places of equal cost: one that keeps the window where it is, then
// the one nearest to where it is (a window does not go over to the other
// side of the tutorial while a place on its own side serves as well), then
// the one nearest the tutorial.
struct Key {
    long moved = 0, nearness = 0;
    auto tie() const { return std::tuple(moved != 0, moved, nearness); }
};

// The places of one window of `size` worth weighing, and what each hides:
// what a place hides changes only where one of its edges meets an edge of a
// rectangle it may hide, or stands a gap beside one, so those coordinates
// and the ends of its range. What a place hides of rectangle k is the
// product of its overlaps along x and along y, each worked out once per
// coordinate; a sweep over the places allocates nothing.
class Sweep {
public:
    // `own`: the window's title, menu and buttons (frame coordinates).
    Sweep(const QSize& size, const QPoint& now, const QRect& own, const QRect& screen, bool offScreen,
          const Weights& w)
        : size_(size), now_(now), screen_(screen), w_(w)
    {
        // The range of the window's top left corner: partly off the screen
        // only below its bottom edge, its title, menu and buttons on it.
        const int ownBottom = own.isEmpty() ? size.height() : std::min(size.height(), own.bottom() + 1);
        const int shownH = offScreen ? std::max(1, ownBottom) : size.height();
        minX_ = screen.left();
        maxX_ = std::max(minX_, screen.right() + 1 - size.width());
        minY_ = screen.top();
        maxY_ = std::max(minY_, screen.bottom() + 1 - shownH);
        xs_ = {minX_, maxX_, now.x()};
        ys_ = {minY_, screen.bottom() + 1 - size.height(), now.y(), maxY_};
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
        cost_.resize(2 * size_t(w.parts));
        best_.resize(2 * size_t(w.parts));
        limit_.assign(w.rects.size(), std::numeric_limits<long>::max());
    }

    // The places weighed hide of no rectangle of the parts `keep` names more
    // than the window hides of it at `now`.
    void keepAsNow(Keep keep)
    {
        if (keep == Keep::Nothing) return;
        const QRect r(now_, size_);
        for (size_t k = 0; k < w_.rects.size(); ++k) {
            const int p = w_.part[size_t(k)];
            const bool limited = keep == Keep::AllNeeds  ? w_.ofNeeds(p)
                                 : keep == Keep::Taught ? p == NextPart || w_.ofComposer(p)
                                                        : p == NextPart || w_.ofLater(p);
            if (limited) limit_[k] = coverOf(r, w_.rects[k]);
        }
    }

    // A needed rectangle partly hidden weighs as wholly hidden; among places
    // that weigh the same, the one hiding fewer pixels is the better (what
    // keepAsNow allows is still counted in pixels).
    void countWhole() { whole_ = true; }

    // The other window of the pair, standing at `r`;
    // its edges join the places weighed. An empty rectangle: none.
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
    // The numbers of a cost: one per part; weighed whole, those and then
    // the pixels hidden, one per part.
    int parts() const { return whole_ ? 2 * w_.parts : w_.parts; }

    // The cost of place `n`, part by part, into `out` (parts() numbers).
    // False where the place hides more of a rectangle than keepAsNow allows;
    // with `bound`, also at the first part where the place is already worse
    // than `bound`; else true.
    bool costOf(size_t n, long* out, const long* bound = nullptr) const
    {
        const size_t i = n % nx_, j = n / nx_;
        const QRect r(xs_[i], ys_[j], size_.width(), size_.height());
        const size_t rects = w_.rects.size();
        size_t k = 0;
        bool below = false;
        for (int p = 0; p < w_.parts; ++p) {
            long c = 0, wholly = 0;
            for (; k < rects && w_.part[k] == p; ++k) {
                const long hidden = ox_[k * xs_.size() + i] * oy_[k * ys_.size() + j];
                if (hidden > limit_[k]) return false;
                c += hidden;
                wholly += weighed(hidden, w_.rects[k], w_.ofNeeds(p));
            }
            if (p == w_.pairPart && !partner_.isEmpty()) {
                const long hidden = coverOf(r, partner_);
                c += hidden;
                wholly += weighed(hidden, partner_, true);
            }
            if (p == w_.restPart) {
                c += areaOf(r) - coverOf(r, screen_);
                wholly += areaOf(r) - coverOf(r, screen_);
            }
            // Weighed whole: the whole weights first, then the pixels.
            if (whole_) {
                out[p] = wholly;
                out[w_.parts + p] = c;
                continue;
            }
            out[p] = c;
            if (!bound || below) continue;
            if (c > bound[p]) return false;
            if (c < bound[p]) below = true;
        }
        return true;
    }

    Key keyOf(size_t n) const
    {
        const QRect r(at(n), size_);
        return {long((r.topLeft() - now_).manhattanLength()), distanceFrom(r, w_.tutorial)};
    }

    // The best place (the lowest cost, then the tie-breaks); its cost in
    // `cost`. None where keepAsNow leaves no place.
    std::optional<QPoint> best(std::vector<long>& cost, Key& key)
    {
        std::optional<size_t> bestN;
        const size_t n = count();
        for (size_t c = 0; c < n; ++c) {
            if (!costOf(c, cost_.data(), bestN ? best_.data() : nullptr)) continue;
            // (Weighed whole, costOf does not stop at the bound.)
            if (whole_ && bestN && std::lexicographical_compare(best_.begin(), best_.end(), cost_.begin(), cost_.end()))
                continue;
            const Key mine = keyOf(c);
            if (bestN && cost_ == best_ && !(mine.tie() < key.tie())) continue;
            bestN = c;
            key = mine;
            best_.swap(cost_);
        }
        if (!bestN) return std::nullopt;
        cost.assign(best_.begin(), best_.begin() + parts());
        return at(*bestN);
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

    QSize size_;
    QPoint now_;
    QRect screen_;
    const Weights& w_;
    int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    std::vector<int> xs_, ys_;
    size_t baseX_ = 0, baseY_ = 0, nx_ = 0, ny_ = 0;
    std::vector<long> ox_, oy_;
    QRect partner_;
    std::vector<long> cost_, best_, limit_;
    bool whole_ = false;
};

struct Placed {
    std::vector<QPoint> at;
    std::vector<long> cost;
    Key key;
    bool found = false;
};

// The best places of the windows of `sizes`, on the screen or (with
// `offScreen`) partly below it, each hiding of what `keep` names no more
// than it hides now (none found where no place does).
Placed placeOn(const std::vector<QSize>& sizes, const std::vector<QPoint>& now, const std::vector<QRect>& own,
               const QRect& screen, const Weights& w, bool offScreen, Keep keep, bool whole)
{
    Placed out;
    if (sizes.size() == 1) {
        Sweep s(sizes[0], now[0], own[0], screen, offScreen, w);
        if (whole) s.countWhole();
        s.keepAsNow(keep);
        if (const auto at = s.best(out.cost, out.key)) {
            out.at = {*at};
            out.found = true;
        }
        return out;
    }
    // Two windows: one of the good places of either, the other at its best
    // place beside it; the pair that hides least together.
    std::vector<long> costA, costB;
    for (const auto& [i, j] : {std::pair<size_t, size_t>{0, 1}, std::pair<size_t, size_t>{1, 0}}) {
        Sweep a(sizes[i], now[i], own[i], screen, offScreen, w);
        Sweep b(sizes[j], now[j], own[j], screen, offScreen, w);
        if (whole) {
            a.countWhole();
            b.countWhole();
        }
        a.keepAsNow(keep);
        b.keepAsNow(keep);
        // The places of the first window, best first.
        const size_t n = a.count(), parts = size_t(a.parts());
        std::vector<long> costs(n * parts);
        std::vector<Key> keys(n);
        std::vector<size_t> order;
        for (size_t c = 0; c < n; ++c) {
            if (!a.costOf(c, costs.data() + c * parts)) continue;
            keys[c] = a.keyOf(c);
            order.push_back(c);
        }
        const size_t tries = std::min(PairTries, order.size());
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
            const auto atB = b.best(costB, keyB);
            if (!atB) continue;
            costA.assign(costs.begin() + long(c * parts), costs.begin() + long((c + 1) * parts));
            for (size_t p = 0; p < parts; ++p) costA[p] += costB[p];
            const Key key{keys[c].moved + keyB.moved, keys[c].nearness + keyB.nearness};
            if (!out.found || costA < out.cost || (costA == out.cost && key.tie() < out.key.tie())) {
                out.found = true;
                out.at = i == 0 ? std::vector<QPoint>{atA, *atB} : std::vector<QPoint>{*atB, atA};
                out.cost = costA;
                out.key = key;
            }
        }
    }
    return out;
}

// Whether a window of frame `r` with its own controls at `own` (frame
// coordinates; empty: all of it) stands where the user sees it: wholly on
// the screen, or partly below it with its whole width, its top and its own
// controls on it.
bool shownEnough(const QRect& r, const QRect& own, const QRect& screen)
{
    if (screen.contains(r)) return true;
    if (own.isEmpty() || r.left() < screen.left() || r.right() > screen.right() || r.top() < screen.top()) return false;
    return r.top() + own.bottom() <= screen.bottom();
}

// Whether windows standing at `now` hide nothing that is needed (a touch of
// a pixel along an edge is no hiding, but of the step clicked next; the
// tutorial's frame around what is needed is not), stand clear of each other and of the other windows, and
// stand where the user sees them (shownEnough, `own` as there; none given:
// wholly on the screen).
bool hidesNothing(const std::vector<QSize>& sizes, const std::vector<QPoint>& now, const QRect& screen,
                  const LessonNeeds& needs, const std::vector<QRect>& others, const std::vector<QRect>& own = {})
{
    const auto hides = [](const QRect& r, const QRect& k) { return r.intersects(k.adjusted(1, 1, -1, -1)); };
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QRect r(now[i], sizes[i]);
        if (!shownEnough(r, i < own.size() ? own[i] : QRect(), screen) || r.intersects(needs.next)) return false;
        for (const std::vector<QRect>* v : {&needs.inSight, &needs.needed, &others})
            for (const QRect& k : *v)
                if (hides(r, k)) return false;
        for (size_t j = 0; j < i; ++j)
            if (hides(r, QRect(now[j], sizes[j]))) return false;
    }
    return true;
}

// The cost of windows standing at `at`, part by part, as Sweep weighs a
// place (the second window of a pair weighed against the first).
std::vector<long> costAt(const std::vector<QSize>& sizes, const std::vector<QPoint>& at, const QRect& screen,
                         const Weights& w, bool whole = false)
{
    // Weighed whole: a needed rectangle partly hidden weighs all of it, then
    // the pixels hidden follow, one number per part (as Sweep weighs).
    const size_t pixels = whole ? size_t(w.parts) : 0;
    std::vector<long> c(pixels + size_t(w.parts), 0);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QRect r(at[i], sizes[i]);
        for (size_t k = 0; k < w.rects.size(); ++k) {
            const long hidden = coverOf(r, w.rects[k]);
            c[size_t(w.part[k])] += weighed(hidden, w.rects[k], whole && w.ofNeeds(w.part[k]));
            if (whole) c[pixels + size_t(w.part[k])] += hidden;
        }
        c[size_t(w.restPart)] += areaOf(r) - coverOf(r, screen);
        if (whole) c[pixels + size_t(w.restPart)] += areaOf(r) - coverOf(r, screen);
    }
    if (sizes.size() == 2) {
        const QRect partner = QRect(at[0], sizes[0]).adjusted(-Gap / 2, -Gap / 2, Gap / 2, Gap / 2);
        const long hidden = coverOf(QRect(at[1], sizes[1]), partner);
        c[size_t(w.pairPart)] += weighed(hidden, partner, whole);
        if (whole) c[pixels + size_t(w.pairPart)] += hidden;
    }
    return c;
}

} // namespace

namespace {
// One round of placeLessonWindows: the places the windows at `out` go to.
std::vector<QPoint> placeOnce(const std::vector<QSize>& sizes, const std::vector<QPoint>& out, const QRect& screen,
                              const LessonNeeds& needs, const std::vector<QRect>& others, const std::vector<QRect>& owns)
{
    if (hidesNothing(sizes, out, screen, needs, others, owns)) return out;
    const Weights w(needs, others);
    bool seen = true;
    for (size_t i = 0; i < sizes.size(); ++i) seen = seen && shownEnough(QRect(out[i], sizes[i]), owns[i], screen);
    // What a cost says of the needs alone: more of the tutorial's frame or
    // of a window on the screen alone moves nothing (the user would chase
    // the window).
    const auto needed = [&w](std::vector<long> c) {
        for (size_t p = 0; p < c.size(); ++p)
            if (!w.ofNeeds(int(p % size_t(w.parts)))) c[p] = 0;
        return c;
    };
    // What a cost says of the step's needs: the step clicked next, the hint,
    // what the two steps teach and draw on, the other window and "Show
    // Tips" (the last of what stays in sight), in that order.
    const auto ofStep = [&w](const std::vector<long>& c) {
        std::vector<long> out;
        for (int p = NextPart; p < w.pairPart - 1; ++p) out.push_back(c[size_t(p)]);
        for (int p = w.neededPart; p < w.stepEnd; ++p) out.push_back(c[size_t(p)]);
        out.push_back(c[size_t(w.pairPart)]);
        if (w.pairPart - 1 > NextPart) out.push_back(c[size_t(w.pairPart - 1)]);
        return out;
    };
    const auto clear = [](const std::vector<long>& c) { return std::all_of(c.begin(), c.end(), [](long v) { return v == 0; }); };
    const auto ofNext = [&w](const std::vector<long>& c) { return std::vector<long>(c.begin(), c.begin() + w.pairPart); };
    // Places partly below the screen are weighed where a window stands
    // there now, or where no place on the screen keeps the step clicked
    // next, the hint and "Show Tips" clear.
    bool below = false;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QRect r(out[i], sizes[i]);
        below = below || (shownEnough(r, owns[i], screen) && !screen.contains(r));
    }
    if (!below) {
        const Placed any = placeOn(sizes, out, owns, screen, w, false, Keep::Nothing, false);
        below = !any.found || !clear(ofNext(any.cost));
    }
    // The best places keeping `keep`: on the screen, or partly below it
    // where that hides less of what is needed; with `whole`, what they hide
    // of a rectangle weighed as all of it.
    const auto bestPlaces = [&](Keep keep, bool whole) {
        Placed best = placeOn(sizes, out, owns, screen, w, false, keep, whole);
        if (below) {
            Placed off = placeOn(sizes, out, owns, screen, w, true, keep, whole);
            if (off.found && (!best.found || needed(off.cost) < needed(best.cost))) best = std::move(off);
        }
        // Weighed as the places now are (a pair's overlap the same way round).
        if (best.found) best.cost = costAt(sizes, best.at, screen, w, whole);
        return best;
    };
    // A window the user would not see where it stands goes to the best place.
    if (!seen)
        if (const Placed p = bestPlaces(Keep::Nothing, false); p.found) return p.at;
    // What the windows hide now; a move weighs what it uncovers wholly (a
    // control partly hidden is hidden: a move that shaves a few rows off it
    // gains nothing).
    const std::vector<long> nowCost = costAt(sizes, out, screen, w);
    const std::vector<long> nowWhole = costAt(sizes, out, screen, w, true);
    // A move uncovers something needed and hides nothing the windows leave
    // clear now.
    if (const Placed p = bestPlaces(Keep::AllNeeds, true); p.found && needed(p.cost) < needed(nowWhole)) return p.at;
    // Where the windows hide what the step clicked next or the step that has
    // run needs (the next step, the hint, "Show Tips", the other window,
    // what the two steps teach or draw on): a move that uncovers some of it
    // and hides no more of the next step, nor of anything the later steps
    // need (what they teach and draw on, their labels, the tutorial's tabs
    // and close box, the other windows), than now: a window does not leave
    // "Show Tips" for a place over the tabs or a later step. Where the two
    // windows of a pair lie over each other and no such move parts them, one
    // that hides no more of the next step nor of what the steps teach and
    // draw on (it may hide later step labels). Where they hide the
    // step clicked next or the hint, rather the places that hide least of
    // these, whatever else they hide, where such a move leaves more of them
    // hidden.
    if (!clear(ofStep(nowCost))) {
        const Placed kept = bestPlaces(Keep::StepNeeds, true);
        // The step clicked next and the hint (not "Show Tips").
        const auto ofFirst = [&w](const std::vector<long>& c) {
            return std::vector<long>(c.begin(), c.begin() + std::max(NextPart + 1, w.pairPart - 1));
        };
        if (!clear(ofFirst(nowCost)))
            if (const Placed p = bestPlaces(Keep::Nothing, false);
                p.found && ofFirst(p.cost) < ofFirst(nowCost) &&
                (!kept.found || ofFirst(p.cost) < ofFirst(costAt(sizes, kept.at, screen, w))))
                return p.at;
        if (kept.found && ofStep(kept.cost) < ofStep(nowWhole)) return kept.at;
        if (nowCost[size_t(w.pairPart)] > 0)
            if (const Placed apart = bestPlaces(Keep::Taught, true); apart.found && ofStep(apart.cost) < ofStep(nowWhole))
                return apart.at;
    }
    // No place is clearly better: the windows stay where the user sees them.
    return out;
}
} // namespace

std::vector<QPoint> placeLessonWindows(const std::vector<QSize>& sizes, const std::vector<QPoint>& now,
                                       const QRect& screen, const LessonNeeds& needs,
                                       const std::vector<QRect>& others, const std::vector<QRect>& own)
{
    std::vector<QPoint> out(now.begin(), now.end());
    out.resize(sizes.size());
    if (sizes.empty() || sizes.size() > 2 || screen.isEmpty()) return out;
    std::vector<QRect> owns(own.begin(), own.end());
    owns.resize(sizes.size());
    // From the place a move reaches, the windows are weighed again, until
    // they would stay: the next placement with the same needs keeps them.
    for (int round = 0; round < 4; ++round) {
        std::vector<QPoint> to = placeOnce(sizes, out, screen, needs, others, owns);
        if (to == out) break;
        out = std::move(to);
    }
    return out;
}

// ----------------------------------------------------------- what is needed

std::span<const StepUse> stepUses(Lesson lesson)
{
    switch (lesson) {
    case Lesson::Composition: return compositionUses();
    case Lesson::Polyphonics: return polyphonicsUses();
    case Lesson::Percussion: return percussionUses();
    case Lesson::Editing: return editingUses();
    case Lesson::Recording: return recordingUses();
    case Lesson::Midi: return midiUses();
    case Lesson::Setup: return setupUses();
    case Lesson::DudorAduvo: break;
    }
    return dudorAduvoUses();
}

StepUse stepUse(Lesson lesson, int index)
{
    for (const StepUse& u : stepUses(lesson))
        if (u.index == index) return u;
    return StepUse{index};
}

namespace {

// The grid's rows a chord adds above a demo note: the highest chord tone the
// lessons choose (a major chord's fifth) with a row to spare.
constexpr int ChordRows = 8;

// How high the Composition and Percussion lessons open the percussion grid.
constexpr int OpenedPercussionHeight = 36;

int rowHeight() { return std::max<int>(composersize::MinRowHeight, LineHeight); }

// What of `r` (screen) the composer's grid area shows.
QRect shownOfGrid(const ComposerWindow& f, const QRect& r)
{
    if (!f.Picmain) return {};
    return r & QRect(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
}

// What of `c` the window shows, in screen coordinates: `c` cut to every
// widget it lies in up to `window`, so that a control of a closed panel or
// scrolled out of its box is nothing. A control hidden behind another
// toolbar of its panel counts where it stands (the step brings its toolbar
// to the front), as long as its panel and the window show that place.
QRect screenRect(const QWidget* c, const QWidget& window)
{
    if (!c) return {};
    QRect r(c->pos(), c->size());
    const QWidget* p = c->parentWidget();
    for (; p && p != &window; p = p->parentWidget()) {
        r &= QRect(QPoint(0, 0), p->size());
        r.translate(p->pos());
    }
    if (!p || r.isEmpty()) return {};
    r &= QRect(QPoint(0, 0), window.size());
    return r.isEmpty() ? QRect() : QRect(window.mapToGlobal(r.topLeft()), r.size());
}

// The controls of a toolbar that the window shows, in screen coordinates:
// the part of the bar that holds them, not the empty rest of its strip.
QRect controlsOf(const QWidget* bar, const QWidget& window)
{
    if (!bar) return {};
    QRect controls;
    for (const QWidget* c : bar->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisibleTo(bar)) controls |= screenRect(c, window);
    return controls.isEmpty() ? screenRect(bar, window) : controls;
}

// The Single Note Effects the steps teach, in screen coordinates: its
// heading, the volume slider, the four tone sliders and their graphs (not
// the undo button and check boxes beside them), as far as the window shows
// them.
QRect effectControls(const ComposerWindow& f)
{
    if (!f.Effects) return controlsOf(f.TB2, f);
    QRect controls;
    for (const QWidget* c : {static_cast<const QWidget*>(f.Effects->Label12_1), static_cast<const QWidget*>(f.Effects->PB9),
                             static_cast<const QWidget*>(f.Effects->PB10)})
        if (c && c->isVisibleTo(&f)) controls |= screenRect(c, f);
    return controls;
}

// The melody grid's rectangle (screen) that the demo melody's points take,
// with `rowsAbove` rows over its highest note; the grid as it stands and as
// the routine lays it out (its percussion grid 12 pixels high) both.
QRect demoMelodyArea(const ComposerWindow& f, int rowsAbove)
{
    const QWidget* grid = f.MusicBox;
    if (!grid || !grid->isVisibleTo(&f)) return {};
    const int row = rowHeight();
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const QPointF& p : demoMelodyPoints()) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The notes' columns from the first one, a column past the last one for
    // the note's own width; a row below the lowest, the chord above the highest.
    const QRect inGrid(QPoint(0, int(top) - row * (rowsAbove + 1)),
                       QPoint(int(right) + 2 * composersize::ColumnWidth, int(bottom) + 2 * row));
    QRect area(grid->mapToGlobal(inGrid.topLeft()), inGrid.size());
    if (f.Beatbox && f.Beatbox->isVisibleTo(&f)) {
        const int shift = f.Beatbox->height() - 12;   // where the grid moves when the percussion grid shrinks
        area |= area.translated(0, -shift);
    }
    return shownOfGrid(f, area);
}

// The steps and rows a demo song's melody channels take, read from the demo
// song itself (a note line and an instrument line for each channel): steps
// [0, width), rows [top, bottom]. Empty when it cannot be read.
struct SongExtent {
    int width = 0, top = 0, bottom = -1;
    int beats = 0;   // the steps [0, beats) its percussion channels take
};
SongExtent demoSongExtent(const char* name)
{
    static std::map<std::string, SongExtent> read;
    if (const auto it = read.find(name); it != read.end()) return it->second;
    SongExtent e;
    e.top = 1 << 30;
    QFile file(QStringLiteral(":/demo/") + QLatin1String(name));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int c = 0; c < 16 && 2 * c < lines.size(); ++c) {
            const QList<QByteArray> notes = lines[2 * c].trimmed().split(',');
            for (int s = 0; s < notes.size(); ++s) {
                bool ok = false;
                const int note = notes[s].trimmed().toInt(&ok);
                if (!ok || note < 0) continue;
                if (c >= FirstPercussionChannel) {
                    e.beats = std::max(e.beats, s + 1);
                    continue;
                }
                e.width = std::max(e.width, s + 1);
                e.top = std::min(e.top, note % 1000);
                e.bottom = std::max(e.bottom, note % 1000);
            }
        }
    }
    if (e.bottom < 0) e = SongExtent{0, 0, -1, e.beats};
    read[name] = e;
    return e;
}

// The grid's part that the demo song's notes take, a column and a row to
// spare around them, in screen coordinates: what of it the window shows.
QRect demoSongArea(const ComposerWindow& f, const char* name)
{
    const QWidget* grid = f.MusicBox;
    const SongExtent e = demoSongExtent(name);
    if (!grid || !grid->isVisibleTo(&f) || e.width == 0) return {};
    const int row = rowHeight(), column = composersize::ColumnWidth;
    const QRect inGrid(QPoint(int(0 - form1().FirstStep) * column, (e.top - 1 - f.FirstRow) * row),
                       QPoint(int(e.width + 1 - form1().FirstStep) * column - 1, (e.bottom + 3 - f.FirstRow) * row - 1));
    QRect area(grid->mapToGlobal(inGrid.topLeft()), inGrid.size());
    // Where the melody grid moves down when a lesson opens the percussion
    // grid above it.
    if (f.Beatbox && !f.Beatbox->isVisibleTo(&f)) area |= area.translated(0, OpenedPercussionHeight);
    return shownOfGrid(f, area);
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
    const int row = rowHeight(), column = composersize::ColumnWidth;
    const long first = form1().FirstStep, columns = shown.width() / column + 1;
    for (int c = 0; c < FirstPercussionChannel; ++c)
        for (long step = first; step < first + columns; ++step) {
            const int note = NoteArray(c, step);
            if (note < 0) continue;
            const QRect r =
                QRect(origin.x() + int(step - first) * column, origin.y() + (note % 1000 - f.FirstRow) * row, column, row) & shown;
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

// The note indicator under the melody grid where it marks the notes of
// `lesson`: the columns its demo songs take (the notes its steps change),
// a column to spare on each side; where the lesson loads none, the notes
// shown now.
QRect noteIndicatorArea(const ComposerWindow& f, Lesson lesson)
{
    const QRect bar = screenRect(f.Pic2a, f);
    QRect notes;
    for (const StepUse& u : stepUses(lesson))
        if (u.demoSong) notes |= demoSongArea(f, u.demoSong);
    if (notes.isEmpty())
        for (const QRect& r : notesNowAreas(f)) notes |= r;
    if (bar.isEmpty() || notes.isEmpty()) return bar;
    const int column = composersize::ColumnWidth;
    return bar & QRect(notes.left() - column, bar.top(), notes.width() + 2 * column, bar.height());
}

// Where a step's own presses fall on the melody grid (grid pixels), with the
// note each press draws.
QRect pressedArea(const ComposerWindow& f, const QRect& pressed)
{
    if (pressed.isNull() || !f.MusicBox || !f.MusicBox->isVisibleTo(&f)) return {};
    const QRect r = pressed.adjusted(0, 0, composersize::ColumnWidth, rowHeight());
    return shownOfGrid(f, QRect(f.MusicBox->mapToGlobal(r.topLeft()), r.size()));
}

// The percussion grid's columns [first, end) (song steps) over its whole
// height, in screen coordinates: what of it the window shows.
QRect beatColumns(const ComposerWindow& f, long first, long end)
{
    const QWidget* grid = f.Beatbox;
    if (!grid || !grid->isVisibleTo(&f) || end <= first) return {};
    const int column = composersize::ColumnWidth;
    const QRect inGrid(int(first - form1().FirstStep) * column, 0, int(end - first) * column, grid->height());
    return screenRect(grid, f) & QRect(grid->mapToGlobal(inGrid.topLeft()), inGrid.size());
}

// Where the beat goes on the percussion grid: the columns that hold the
// percussion channels' notes now, those the step's own presses fall on
// (grid pixels) and those of the demo song it loads; on an empty grid and
// none of these, its first bar, where a user draws a beat.
QRect beatArea(const ComposerWindow& f, const StepUse& use)
{
    const QWidget* grid = f.Beatbox;
    if (!grid || !grid->isVisibleTo(&f)) return {};
    const int column = composersize::ColumnWidth;
    long first = -1, end = -1;
    const auto take = [&first, &end](long a, long b) {
        if (b <= a) return;
        first = first < 0 ? a : std::min(first, a);
        end = std::max(end, b);
    };
    const long shownFirst = form1().FirstStep, shownEnd = shownFirst + grid->width() / column + 1;
    for (int c = FirstPercussionChannel; c < 16; ++c)
        for (long step = shownFirst; step < shownEnd; ++step)
            if (NoteArray(c, step) >= 0) take(step, step + 1);
    if (!use.beats.isNull())
        take(shownFirst + use.beats.left() / column, shownFirst + use.beats.right() / column + 1);
    if (use.demoSong) take(0, demoSongExtent(use.demoSong).beats);
    if (first < 0) take(shownFirst, shownFirst + 16);
    // A column to spare on each side.
    return beatColumns(f, std::max(shownFirst, first - 1), end + 1);
}

// A button of the main toolbar.
QRect toolbarButton(const ComposerWindow& f, int number)
{
    const QWidget* b = f.toolbars ? f.toolbars->Btnbc[size_t(number)] : nullptr;
    if (!b || !b->isVisibleTo(&f)) return {};
    return screenRect(b, f);
}

// The main toolbar's buttons the tips name by number, and the studio's.
constexpr std::pair<unsigned, int> NamedButtons[] = {
    {Draws::ClearButton, 1}, {Draws::OpenButton, 2}, {Draws::SaveButton, 3}, {Draws::PlayButton, 7},
    {Draws::RecordingButton, 12},
};

// The part of a label or check box that shows something, in its own
// coordinates: a label's text where its alignment puts it (a label without
// text: nothing), a check box's box and text; another widget: all of it.
QRect drawnPartOf(const QWidget& c)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(&c)) {
        QStyleOptionButton o;
        o.initFrom(box);
        o.text = box->text();
        o.iconSize = box->iconSize();
        return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &o, box) & box->rect();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&c)) {
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) return label->rect();
        if (label->text().trimmed().isEmpty()) return {};
        const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        return label->fontMetrics().boundingRect(inside, flags, label->text()) & label->rect();
    }
    return c.rect();
}

} // namespace

std::vector<QRect> composerAreasOfStep(Lesson lesson, int index)
{
    std::vector<QRect> out;
    const ComposerWindow* f = composerForm();
    if (!f || !f->isVisible()) return out;
    const StepUse use = stepUse(lesson, index);
    // Only what stands on the screen is seen.
    const QRect screen = tutorialScreenArea();
    const auto add = [&out, &screen](const QRect& r) {
        const QRect seen = screen.isEmpty() ? r : r & screen;
        if (!seen.isEmpty()) out.push_back(seen);
    };
    const unsigned d = use.draws;
    // The controls the step teaches first, then what it draws on.
    if (d & Draws::ChordList) add(screenRect(f->Combo3, *f));
    if (d & Draws::EffectsToolbar) add(effectControls(*f));
    if (d & Draws::NoteIndicator) add(noteIndicatorArea(*f, lesson));
    if (d & Draws::ChannelButtons) {
        QRect buttons;
        for (const QLabel* l : f->Label8)
            if (l && l->isVisibleTo(f)) buttons |= screenRect(l, *f);
        add(buttons);
    }
    for (const auto& [bit, number] : NamedButtons)
        if (d & bit) add(toolbarButton(*f, number));
    if (d & Draws::DemoMelody) add(demoMelodyArea(*f, 0));
    if (d & Draws::MelodyChords) add(demoMelodyArea(*f, ChordRows));
    if (use.demoSong) add(demoSongArea(*f, use.demoSong));
    add(pressedArea(*f, use.pressed));
    if (d & Draws::NotesShown)
        for (const QRect& r : notesNowAreas(*f)) add(r);
    if (d & Draws::PercussionGrid) add(beatArea(*f, use));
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
    // A label and "Show Tips" are what they draw: the text (and the box).
    const auto drawn = [wiz](const QWidget* c) {
        if (!c || !c->isVisibleTo(wiz)) return QRect();
        const QRect r = drawnPartOf(*c);
        return r.isEmpty() ? QRect() : QRect(c->mapToGlobal(r.topLeft()), r.size());
    };
    const auto add = [&needs](std::vector<QRect>& to, const QRect& r) {
        if (r.isEmpty()) return;
        for (const std::vector<QRect>* v : {&needs.inSight, &needs.needed})
            if (std::find(v->begin(), v->end(), r) != v->end()) return;
        to.push_back(r);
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
    // waiting step waits for) and "Show Tips"; what the steps from this one
    // on draw on or point at in the composer; the later steps in order; the
    // close button and the tabs.
    const auto& steps = wiz->steps(lesson);
    const auto next = steps.upper_bound(current);
    needs.next = next != steps.end() ? drawn(next->second) : tabsRow;
    for (const auto& [i, hint] : wiz->Label4) add(needs.inSight, drawn(hint));
    for (const QLabel* hint : {wiz->Label5, wiz->Label6}) add(needs.inSight, drawn(hint));
    add(needs.inSight, drawn(wiz->Check1));
    const int coming = next != steps.end() ? next->first : current;
    for (const auto& [i, label] : steps) {
        if (i < current) continue;
        for (const QRect& r : composerAreasOfStep(lesson, i)) add(needs.needed, r);
        if (i <= coming) needs.stepNeeds = needs.needed.size();
    }
    needs.composerNeeds = needs.needed.size();
    if (next != steps.end())
        for (auto it = std::next(next); it != steps.end(); ++it) add(needs.needed, drawn(it->second));
    add(needs.needed, global(wiz->imgTitleClose));
    if (tabsRow != needs.next) add(needs.needed, tabsRow);
    return needs;
}

namespace {
// The lesson on the tutorial's front tab and the step of it running now (-1:
// none).
std::optional<std::pair<Lesson, int>> frontLesson()
{
    const WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible() || !wiz->SSTab1) return std::nullopt;
    const int tab = wiz->SSTab1->Tab();
    for (int l = 0; l < LessonCount; ++l) {
        const Lesson lesson = static_cast<Lesson>(l);
        if (WizardWindow::tabOf(lesson) != tab) continue;
        int current = -1;
        for (const auto& r : wiz->runningSteps())
            if (r.lesson == lesson) current = r.index;
        return std::pair{lesson, current};
    }
    return std::nullopt;
}
} // namespace

LessonNeeds currentLessonNeeds()
{
    if (const auto front = frontLesson()) return lessonNeeds(front->first, front->second);
    LessonNeeds needs;
    if (const WizardWindow* wiz = wizForm(); wiz && wiz->isVisible()) needs.tutorial = wiz->frameGeometry();
    return needs;
}

namespace {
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

// Where the lessons last put a window (its frame's top left).
constexpr const char* LessonPlaceProperty = "melvoraLessonPlace";

void moveFrameTo(QWidget& w, QPoint frameAt)
{
    const QRect frame = w.frameGeometry();
    PlaceByProgram(w, frameAt + (w.pos() - frame.topLeft()));
    w.setProperty(LessonPlaceProperty, w.frameGeometry().topLeft());
}

// Whether `w` stands where the user put it: moved by the user since the
// program placed it, and not where the lessons last put it. (A window
// manager may tell of a window it restacks, as when a step's tip closes,
// as if it had been moved; a window still where the lessons put it is
// theirs to place.)
bool placedByUser(const QWidget& w)
{
    if (!MovedByUser(w)) return false;
    const QVariant lessons = w.property(LessonPlaceProperty);
    return !lessons.isValid() || lessons.toPoint() != w.frameGeometry().topLeft();
}

// The tutorial whose opening last forgot the places the user chose.
QPointer<WizardWindow>& openedTutorial()
{
    static QPointer<WizardWindow> tutorial;
    return tutorial;
}

// A new opening of the tutorial forgets the places the user chose before it
// (where the opening itself did not, at the first placement it makes).
void forgetEarlierDrags()
{
    if (WizardWindow* now = wizForm(); openedTutorial() != now) tutorialOpened(now);
}
} // namespace

void tutorialOpened(WizardWindow* tutorial)
{
    if (openedTutorial() == tutorial) return;
    openedTutorial() = tutorial;
    for (QWidget* w : loadedLessonWindows()) ForgetUserMove(*w);
}

QRect tutorialScreenArea()
{
    // The tutorial's screen; before it shows, the composer's, where it opens.
    const WizardWindow* wiz = wizForm();
    const QWidget* on = wiz && wiz->isVisible() ? static_cast<const QWidget*>(wiz) : composerForm();
    const QScreen* screen = on && on->screen() ? on->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect ownControlsOf(const QWidget& w)
{
    const QRect frame = w.frameGeometry();
    const auto inFrame = [&w, &frame](const QWidget* c) {
        return c ? QRect(c->mapTo(&w, QPoint(0, 0)) + w.geometry().topLeft() - frame.topLeft(), c->size()) : QRect();
    };
    // The studio: its title, its menu and its column of buttons; below them
    // its options, messages and player, which a user can drag into view.
    if (const auto* s = dynamic_cast<const RecordStudio*>(&w)) {
        QRect own(0, 0, frame.width(), inFrame(s->Picture21).bottom() + 1);
        for (const QWidget* b : s->PicBtn)
            if (b && b->isVisibleTo(s)) own |= inFrame(b);
        return own;
    }
    // The setup window and the picker: their buttons and lists fill them.
    return QRect(QPoint(0, 0), frame.size());
}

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
        if (x && !placedByUser(*x)) windows.push_back(x);
    if (windows.empty()) return;
    std::vector<QRect> others;
    for (QWidget* o : shown)
        if (std::find(windows.begin(), windows.end(), o) == windows.end()) others.push_back(o->frameGeometry());
    std::vector<QSize> sizes;
    std::vector<QPoint> now;
    std::vector<QRect> own;
    for (QWidget* x : windows) {
        sizes.push_back(x->frameGeometry().size());
        now.push_back(x->frameGeometry().topLeft());
        own.push_back(ownControlsOf(*x));
    }
    // Of a window and the one it owns or that owns it, one that stands where
    // it hides nothing stays, where the other finds a place beside it that
    // hides nothing either.
    if (windows.size() == 2) {
        for (const size_t kept : {size_t(1), size_t(0)}) {
            const size_t moved = 1 - kept;
            if (!hidesNothing({sizes[kept]}, {now[kept]}, screen, needs, others, {own[kept]})) continue;
            std::vector<QRect> besideKept = others;
            besideKept.push_back(windows[kept]->frameGeometry());
            const std::vector<QPoint> to =
                placeLessonWindows({sizes[moved]}, {now[moved]}, screen, needs, besideKept, {own[moved]});
            if (!hidesNothing({sizes[moved]}, to, screen, needs, besideKept, {own[moved]})) continue;
            if (to[0] != now[moved]) moveFrameTo(*windows[moved], to[0]);
            return;
        }
    }
    const std::vector<QPoint> to = placeLessonWindows(sizes, now, screen, needs, others, own);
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
    if (const auto front = frontLesson()) placeAfterStep(front->first, front->second);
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
    // Windows that hide something the user needs go first; a window that
    // only lies over another one then finds it moved away, and stays.
    std::vector<QWidget*> order = shown;
    const QRect screen = tutorialScreenArea();
    std::stable_partition(order.begin(), order.end(), [&](const QWidget* w) {
        const QRect f = w->frameGeometry();
        return !hidesNothing({f.size()}, {f.topLeft()}, screen, needs, {}, {ownControlsOf(*w)});
    });
    std::vector<QWidget*> placed;
    for (QWidget* w : order) {
        if (std::find(placed.begin(), placed.end(), w) != placed.end()) continue;
        placeFor(w, needs);
        placed.push_back(w);
        if (QWidget* partner = partnerOf(w, shown)) placed.push_back(partner);
    }
}

} // namespace melvora
