// The polynote selector `Pic3`: one 12-pixel column per step in view on which
// the left button marks the steps of the active channel that sound as chords
// (the chord type chosen in the chord list goes into PolyArray) and the right
// button erases marks. Releasing brings the marks of held chord notes up to
// date (polynotes.cpp) and redraws the melody grid.
#include "composer/channelpanel.h"
#include "composer/composerwindow.h"
#include "composer/notestrips.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace melvora {

int selectorChordType(const ComposerWindow& w)
{
    // In chord-entry mode the setup window's chord list decides; it has no
    // single-note entry, so its entry k is chord type k + 1.
    if (RightClickMode == RightClick::PolyNote) {
        if (!isFrmsetupLoaded() || !frmsetup().Combo3) return 0;
        return std::max(0, frmsetup().Combo3->currentIndex() + 1);
    }
    return w.Combo3 ? std::max(0, w.Combo3->currentIndex()) : 0;
}

namespace {

// Stores `type` at `step` of the active channel and paints the step's box:
// in the channel's colour when `mark`, else black.
void putSelectorStep(ComposerWindow& w, long step, bool mark, int type)
{
    const int c = ActiveChannel;
    Composer& f = form1();
    if (PolyArray.contains(c + 1, step)) {
        if (PolyArray.get(c + 1, step) != type) f.SongChanged = true;
        PolyArray.set(c + 1, step, type);
    }
    if (mark && c >= 0 && c <= 7) {
        if (c >= f.HighestChordChannel) f.HighestChordChannel = static_cast<int16_t>(c + 1);
        if (c >= f.HighestChannel) f.HighestChannel = static_cast<int16_t>(c + 1);
    }
    const long n = step - f.FirstStep;
    if (n < 0 || n > f.StepSpan) return;
    const int X = static_cast<int>(n) * 12;
    QPainter p(&w.Pic3->image());
    if (mark) p.fillRect(QRect(QPoint(X + 1, 1), QPoint(X + 11, 16)), QColor::fromRgb(channelpanel::labelColour(c)));
    else p.fillRect(QRect(QPoint(X + 1, 0), QPoint(X + 11, 16)), Qt::black);
    p.end();
    w.Pic3->update(QRect(X, 0, 12, w.Pic3->height()));
}

} // namespace

void setSelectorStep(ComposerWindow& w, long step, bool mark)
{
    putSelectorStep(w, step, mark, mark ? selectorChordType(w) : 0);
}

void setSelectorStepType(ComposerWindow& w, long step, int type)
{
    putSelectorStep(w, step, type >= 1, std::max(type, 0));
}

void ComposerWindow::Pic3_MouseDown(int Button, int, double X, double Y)
{
    SelectorLastX = -1;
    Pic3_MouseMove(Button, ShiftKey::Shift, X, Y);
}

void ComposerWindow::Pic3_MouseMove(int Button, int, double X, double)
{
    if (Button != MouseButton::Left && Button != MouseButton::Right) return;
    if (!std::isfinite(X)) return;
    X = std::clamp(X, -1.0e6, 1.0e6);
    // Small moves since the last handled position change nothing; a fast
    // drag marks every column between that position and this one.
    if (SelectorLastX >= 0 && std::abs(X - SelectorLastX) < 2) return;
    const Composer& f = form1();
    auto column = [&](double x) {
        const long n = static_cast<long>(std::floor(columnEdge(x) / 12));
        return std::clamp<long>(n, 0, std::max<long>(0, f.StepSpan));
    };
    const long to = column(X);
    const long from = SelectorLastX >= 0 ? column(SelectorLastX) : to;
    SelectorLastX = std::max(0.0, X);
    for (long n = std::min(from, to); n <= std::max(from, to); ++n)
        setSelectorStep(*this, f.FirstStep + n, Button == MouseButton::Left);
}

void ComposerWindow::Pic3_MouseUp(int, int, double, double)
{
    GetNoteLength();
    DrawPolynote();
    DrawNoteArray();
}

void ComposerWindow::DrawPolySelector()
{
    Pic3->Cls();
    QImage& img = Pic3->image();
    drawStripGrid(img, img.width());
    const Composer& f = form1();
    const int c = ActiveChannel;
    const QColor badge = QColor::fromRgb(channelpanel::labelColour(LastChannelLabel));
    QPainter p(&img);
    for (long s = f.FirstStep; s <= static_cast<long>(f.FirstStep) + f.StepSpan; ++s) {
        if (PolyArray.get(c + 1, s) < 1) continue;
        const int X = static_cast<int>(s - f.FirstStep) * 12;
        p.fillRect(QRect(QPoint(X + 1, 0), QPoint(X + 11, 9)), badge);
    }
    p.end();
    Pic3->update();
}

void ComposerWindow::paintChordSelector(uint32_t rgb)
{
    // A chord type set for the whole channel: every column of the strip marked.
    QPainter p(&Pic3->image());
    const int last = Pic3->width() / 15 + 10;
    for (int k = 0; k <= last; ++k) p.fillRect(QRect(QPoint(k * 12 + 1, 0), QPoint(k * 12 + 11, 16)), QColor::fromRgb(rgb));
    p.end();
    Pic3->update();
}

} // namespace melvora
