// The note indicator `Pic2a` under the melody grid: a press picks a step
// (shown in LblNote, its column marked); a right press gives the active
// channel's note there the values the Single Note Effects toolbar shows.
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace melvora {

namespace {
// A toolbar value label as a stored effect value: its number, kept within
// what a MIDI data byte holds.
int dataByte(double v)
{
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(roundHalfEven(v), 0.0, 127.0));
}
} // namespace

void ComposerWindow::Pic2a_MouseDown(int Button, int, double X, double)
{
    Composer& f = form1();
    DrawNoteIndicator();
    if (!std::isfinite(X) || X < 0) return;
    const long column = static_cast<long>(std::floor(X / 12.0));
    const long s = column + f.FirstStep;
    LblNote->setText(QString::number(s + 1));
    {
        QPainter p(&Pic2a->image());
        p.fillRect(QRect(static_cast<int>(column) * 12, 0, 12, Pic2a->height()), QColor(255, 0, 0));
    }
    Pic2a->update();
    const int c = ActiveChannel;
    if (Button == 2 && NoteArray.contains(c, s)) {
        if (c < FirstPercussionChannel) {
            NoteInstArray.set(c, s, Instrument1);
            const int type = Combo3->currentIndex();
            if (type >= 0 && type <= 7) PolyArray.set(c + 1, s, type);
            Label7->setText(Combo3->currentText());
        } else {
            NoteInstArray.set(c, s, Instrument2);
            Label7->setText(QString());
        }
        if (Effects) {
            // The pan label counts from -64 (left) to 64 (right).
            NoteVolArray.set(c, s + 1, dataByte(Val(Effects->vol3->text())));
            NoteModArray.set(c, s + 1, dataByte(Val(Effects->T1->text())));
            NotePanArray.set(c, s + 1, dataByte(Val(Effects->T2->text()) + 64));
            NoteReverbArray.set(c, s + 1, dataByte(Val(Effects->T3->text())));
            NoteChorusArray.set(c, s + 1, dataByte(Val(Effects->T4->text())));
        }
        f.SongChanged = true;
    }
    doNotemod(static_cast<int>(std::clamp<long>(s + 1, 0, 32767)));
}

} // namespace melvora
