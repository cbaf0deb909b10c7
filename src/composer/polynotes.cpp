// The polynote passes: after work on the polynote selector or the note
// indicator, every note of the active channel in view gets the marks of its
// held steps brought in line with the step where it starts, whose chord type
// is the note's chord (playback, the MIDI export and the score all take it
// from there). GetNoteLength marks the held steps of a chord note with its
// chord type and erases the marks left on the held steps of a single note;
// DrawPolynote marks the held steps of every chord note. The start of each
// note worked on is circled on the melody grid until the next redraw: red for
// a chord, white for a note whose marks were erased.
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
        if (v < 0 || v > 999) continue;   // no note starts here
        const int type = PolyArray.get(c + 1, s);
        const bool chord = type >= 1;
        long t = s + 1;
        for (; NoteArray.get(c, t) >= 1000; ++t) {
            const int held = PolyArray.get(c + 1, t);
            if (chord ? pass == PolyPass::Length && held == type : held < 1 || pass == PolyPass::Mark) continue;
            p.setPen(chord ? QColor(255, 0, 0) : QColor(255, 255, 255));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPoint(static_cast<int>(s - f.FirstStep) * 12 + 5, (v - w.FirstRow) * LineHeight + 5), 7, 7);
            drawn = true;
            setSelectorStepType(w, t, chord ? type : 0);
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
