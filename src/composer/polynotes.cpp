// The polynote passes: after work on the polynote selector or the note
// indicator, every chord note of the active channel in view gets the marks of
// its held steps brought up to date. A note counts as a chord note when its
// first held step is marked; GetNoteLength then marks the held steps with the
// chosen chord type, or erases them once that first held step holds a single
// note, and DrawPolynote marks them. The start of each note worked on is
// circled on the melody grid until the next redraw.
#include "composer/composerwindow.h"
#include "composer/notestrips.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>

namespace melvora {

namespace {

enum class PolyPass { Length, Mark };

void polyPass(ComposerWindow& w, PolyPass pass)
{
    const int c = ActiveChannel;
    if (c < 0 || c > 7) return;   // held percussion notes carry no chords
    const Composer& f = form1();
    // Steps in view, from the start of a note held into the view.
    long s = f.FirstStep;
    while (s > 0 && NoteArray.get(c, s) >= 1000) --s;
    const long last = f.LastStep;
    QPainter p(&w.MusicBox->image());
    bool drawn = false;
    for (; s <= last; ++s) {
        const int v = NoteArray.get(c, s);
        if (v < 1 || v > 999 || PolyArray.get(c + 1, s + 1) < 1) continue;
        const QPoint head(static_cast<int>(s - f.FirstStep) * 12 + 5, (v - w.FirstRow) * LineHeight + 5);
        long t = s + 1;
        for (; NoteArray.get(c, t) > 1000; ++t) {
            const bool mark = pass == PolyPass::Mark || PolyArray.get(c + 1, s + 1) >= 1;
            p.setPen(mark ? QColor(255, 0, 0) : QColor(255, 255, 255));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(head, 7, 7);
            drawn = true;
            setSelectorStep(w, t, mark);
        }
        s = t - 1;
    }
    p.end();
    if (drawn) w.MusicBox->update();
}

} // namespace

void ComposerWindow::GetNoteLength() { polyPass(*this, PolyPass::Length); }

void ComposerWindow::DrawPolynote() { polyPass(*this, PolyPass::Mark); }

} // namespace melvora
