#include "tutorial/tutorialops.h"

#include "composer/composerwindow.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/wizard.h"

#include <QGuiApplication>
#include <QScreen>

#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <optional>

namespace melvora {

namespace {
bool validOption(int Index) { return Index >= 0 && Index <= 12; }

int selectedRow(const QListWidget* l)
{
    const QListWidgetItem* it = l ? l->currentItem() : nullptr;
    return it && it->isSelected() ? l->row(it) : -1;
}
} // namespace

void checkTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    if (s.TrackSel[Index]->isChecked()) {
        // The option may still show a channel that something else (a clear,
        // a click on the composer's channel bar) has left since.
        if (ActiveChannel != Index) s.TrackSel_Click(Index);
        return;
    }
    const bool melody = Index < FirstPercussionChannel;
    for (int j = melody ? 0 : FirstPercussionChannel; j <= (melody ? FirstPercussionChannel - 1 : 12); ++j) {
        if (j == Index) continue;
        const QSignalBlocker block(s.TrackSel[j]);
        s.TrackSel[j]->setChecked(false);
    }
    s.TrackSel[Index]->setChecked(true);   // runs TrackSel_Click(Index)
}

void uncheckTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    const QSignalBlocker block(s.TrackSel[Index]);
    s.TrackSel[Index]->setChecked(false);
}

void showPickerModal(const QString& hint)
{
    FrmInstWindow& picker = FrmInst();
    if (picker.isVisible() && !picker.isModal()) picker.hide();
    const PickerWait wait(hint);
    picker.showModal();
}

const QString PickerWaitHint = QStringLiteral("*Waiting: choose an instrument, then OK");
const QString PercussionPickerWaitHint = QStringLiteral("*Waiting: choose a drum sound, then OK");

QPoint placeBeside(const QRect& tutorial, const QSize& size, const QRect& screen, const std::vector<QRect>& keep)
{
    constexpr int gap = 8;
    const auto clampY = [&](int y) { return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())); };
    const auto clampX = [&](int x) { return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())); };
    const QPoint candidates[] = {
        {tutorial.right() + 1 + gap, clampY(tutorial.top())},
        {tutorial.left() - gap - size.width(), clampY(tutorial.top())},
        {clampX(tutorial.left()), tutorial.bottom() + 1 + gap},
        {clampX(tutorial.left()), tutorial.top() - gap - size.height()},
    };
    for (const QPoint& p : candidates)
        if (screen.contains(QRect(p, size))) return p;
    // No side has room: the place on the screen that covers the least of
    // the rectangles to keep clear, then the least of the tutorial. The
    // covered area changes its slope only where an edge of the window meets
    // an edge of one of them or of the screen, so those places are the ones
    // to weigh.
    const auto area = [](const QRect& a, const QRect& b) {
        const QRect cover = a & b;
        return cover.isEmpty() ? 0L : long(cover.width()) * cover.height();
    };
    std::vector<int> xs{clampX(screen.left()), clampX(screen.right() + 1 - size.width())};
    std::vector<int> ys{clampY(screen.top()), clampY(screen.bottom() + 1 - size.height())};
    const auto edgesOf = [&](const QRect& r) {
        for (const int x : {r.left() - size.width(), r.left(), r.right() + 1 - size.width(), r.right() + 1})
            xs.push_back(clampX(x));
        for (const int y : {r.top() - size.height(), r.top(), r.bottom() + 1 - size.height(), r.bottom() + 1})
            ys.push_back(clampY(y));
    };
    edgesOf(tutorial);
    for (const QRect& k : keep) edgesOf(k);
    for (std::vector<int>* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    QPoint best;
    long leastKept = -1, least = -1;
    for (const int y : ys)
        for (const int x : xs) {
            const QRect r(QPoint(x, y), size);
            long kept = 0;
            for (const QRect& k : keep) kept += area(r, k);
            const long covered = area(r, tutorial);
            if (leastKept < 0 || kept < leastKept || (kept == leastKept && covered < least)) {
                leastKept = kept;
                least = covered;
                best = r.topLeft();
            }
        }
    return best;
}

namespace {
QRect& screenAreaOverride()
{
    static QRect area;
    return area;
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

std::vector<QRect> tutorialStepAreas()
{
    std::vector<QRect> areas;
    const WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible()) return areas;
    const auto add = [&](const QWidget* c) {
        if (c && c->isVisibleTo(wiz)) areas.emplace_back(c->mapToGlobal(QPoint(0, 0)), c->size());
    };
    for (const StepLabel* l : wiz->findChildren<StepLabel*>()) add(l);
    add(wiz->Check1);
    return areas;
}

void moveBesideTutorial(QWidget& w)
{
    // The tutorial stays where the user put it: where no side of it has room,
    // the window covers the least of its steps instead.
    const WizardWindow* wiz = wizForm();
    const QRect screen = tutorialScreenArea();
    if (!wiz || !wiz->isVisible() || screen.isEmpty()) return;
    const QRect frame = w.frameGeometry();
    const QPoint at = placeBeside(wiz->frameGeometry(), frame.size(), screen, tutorialStepAreas());
    w.move(at + (w.pos() - frame.topLeft()));
}

void keepClearOfTutorial(QWidget* w)
{
    const WizardWindow* wiz = wizForm();
    if (!w || w == wiz || !w->isVisible() || !wiz || !wiz->isVisible()) return;
    if (w->frameGeometry().intersects(wiz->frameGeometry())) moveBesideTutorial(*w);
    // The window's owner (a dialog, not the composer or the tutorial that
    // own the lesson's windows), and the windows it owns, stay in view beside it.
    if (QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (owner != wiz && !qobject_cast<ComposerWindow*>(owner) && owner->isVisible()) keepApart(*owner, *w);
    }
    for (QWidget* owned : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (owned->isWindow() && owned->isVisible()) keepApart(*w, *owned);
}

OwnerAndOwned placeApart(const QRect& owner, const QSize& owned, const QRect& screen, const QRect& tutorial,
                         const std::vector<QRect>& keep)
{
    constexpr int gap = 8;
    const auto clampTo = [&screen](QPoint p, QSize size) {
        return QPoint(std::clamp(p.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
                      std::clamp(p.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    };
    const auto area = [](const QRect& a, const QRect& b) {
        const QRect cover = a & b;
        return cover.isEmpty() ? 0L : long(cover.width()) * cover.height();
    };
    const auto sides = [&](const QRect& o) {
        const auto x = [&](int v) { return clampTo(QPoint(v, o.top()), owned).x(); };
        const auto y = [&](int v) { return clampTo(QPoint(o.left(), v), owned).y(); };
        // Right, left, below, above.
        return std::array<QPoint, 4>{QPoint(o.right() + 1 + gap, y(o.top())),
                                     QPoint(o.left() - gap - owned.width(), y(o.top())),
                                     QPoint(x(o.left()), o.bottom() + 1 + gap),
                                     QPoint(x(o.left()), o.top() - gap - owned.height())};
    };
    const QPoint at = owner.topLeft();
    const QPoint owners[] = {at,
                             clampTo(QPoint(at.x(), screen.top()), owner.size()),
                             clampTo(QPoint(at.x(), screen.bottom() + 1 - owner.height()), owner.size()),
                             clampTo(QPoint(screen.left(), at.y()), owner.size()),
                             clampTo(QPoint(screen.right() + 1 - owner.width(), at.y()), owner.size()),
                             // the screen's corners
                             clampTo(screen.topLeft(), owner.size()),
                             clampTo(QPoint(screen.right() + 1 - owner.width(), screen.top()), owner.size()),
                             clampTo(QPoint(screen.left(), screen.bottom() + 1 - owner.height()), owner.size()),
                             clampTo(QPoint(screen.right() + 1 - owner.width(), screen.bottom() + 1 - owner.height()),
                                     owner.size())};
    std::optional<OwnerAndOwned> best;
    std::array<long, 3> bestScore{};
    for (const QPoint& o : owners) {
        const QRect ownerRect(o, owner.size());
        for (const QPoint& p : sides(ownerRect)) {
            const QRect r(p, owned);
            if (!screen.contains(r) || r.intersects(ownerRect)) continue;
            long kept = 0;
            for (const QRect& k : keep) kept += area(r, k) + area(ownerRect, k);
            const std::array<long, 3> score{kept, area(r, tutorial) + area(ownerRect, tutorial),
                                            long((o - at).manhattanLength())};
            if (!best || score < bestScore) {
                best = OwnerAndOwned{o, p};
                bestScore = score;
            }
        }
    }
    if (best) return *best;
    // No room to keep them apart: the owned window covers the least of the owner.
    OwnerAndOwned least{at, QPoint()};
    long leastCover = -1;
    for (const QPoint& p : sides(owner)) {
        const QPoint q = clampTo(p, owned);
        const long cover = area(QRect(q, owned), owner);
        if (leastCover < 0 || cover < leastCover) {
            leastCover = cover;
            least.owned = q;
        }
    }
    return least;
}

void keepApart(QWidget& owner, QWidget& owned)
{
    const QRect ownerFrame = owner.frameGeometry();
    const QRect ownedFrame = owned.frameGeometry();
    if (!ownerFrame.intersects(ownedFrame)) return;
    const WizardWindow* wiz = wizForm();
    const bool tutorialShown = wiz && wiz->isVisible();
    const OwnerAndOwned to = placeApart(ownerFrame, ownedFrame.size(), tutorialScreenArea(),
                                        tutorialShown ? wiz->frameGeometry() : QRect(),
                                        tutorialShown ? tutorialStepAreas() : std::vector<QRect>{});
    owner.move(to.owner + (owner.pos() - ownerFrame.topLeft()));
    owned.move(to.owned + (owned.pos() - ownedFrame.topLeft()));
}

PickerWait::PickerWait(const QString& hint)
{
    WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible()) return;
    moveBesideTutorial(FrmInst());
    for (auto& [i, l] : wiz->Label4) {
        if (!l) continue;
        hints_.emplace_back(l, l->text());
        l->setText(hint);
    }
}

PickerWait::~PickerWait()
{
    for (auto& [l, text] : hints_)
        if (l) l->setText(text);
}

int pickerProgramIndex() { return selectedRow(FrmInst().LstInstruments); }
int pickerPercussionIndex() { return selectedRow(FrmInst().LstInstruments2); }

void sendProgramChange(int channel, int program)
{
    if (channel < 0 || channel > 15 || program < 0 || program > 127) return;
    midiOutShortMsg(hMidiOut, packShortMsg(0xC0 + channel, program, 0));
}

void applyPickerToSteps(int lastStep)
{
    const long last = std::min<long>(lastStep, NumNotes);
    for (long i = 0; i <= last; ++i) {
        // Read again on every pass: the user may change the choice meanwhile.
        const int c = ActiveChannel;
        if (c >= 0 && c < FirstPercussionChannel) {
            const int program = pickerProgramIndex();
            if (program >= 0 && program <= 127) NoteInstArray.set(c, i, program);
        } else if (c >= FirstPercussionChannel && c < ChannelCount) {
            const int sound = pickerPercussionIndex();
            if (sound >= 0) NoteInstArray.set(c, i, 128 + sound);
        }
        YieldIfInput();
    }
}

QString melodyInstrumentName()
{
    if (!InstrumentName.isEmpty()) return InstrumentName;
    return Instrument1 >= 0 && Instrument1 <= 127 ? LoadResString(100 + Instrument1) : QString();
}

} // namespace melvora
