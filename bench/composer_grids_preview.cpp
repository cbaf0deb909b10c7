// Grids preview: loads the composer window with settings in memory, opens a
// song file (e.g. one of resources/demo, copied somewhere writable), scrolls
// to a step and saves a picture of the window.
//
//   composer_grids_preview OUT.png SONG [FIRSTSTEP [NOTATION [WIDTH HEIGHT]]]
//
// With MELVORA_PREVIEW_DRAW=1 in the environment, a note is drawn with real
// mouse events on the melody grid (press at step 2, drag to step 8) and a
// right click erases the song's first note before the picture is taken.
#include "composerpreview.h"

#include "song/composer.h"

#include <QMouseEvent>

using namespace melvora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: composer_grids_preview OUT.png SONG [FIRSTSTEP [NOTATION [WIDTH HEIGHT]]]\n");
        return 2;
    }
    const QString song = QString::fromLocal8Bit(argv[2]);
    const int first = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool notation = argc > 4 && std::atoi(argv[4]) == 1;
    const int W = argc > 6 ? std::atoi(argv[5]) : 1400;
    const int H = argc > 6 ? std::atoi(argv[6]) : 900;
    ComposerWindow& w = preview::loadComposer(app, W, H);
    w.Check7->setChecked(notation);
    if (!form1().OpenPoliFile(song)) std::fprintf(stderr, "cannot open %s\n", argv[2]);
    w.Form_Resize();
    w.HScroll1->setValue(first + form1().HalfStepSpan);
    w.DrawNoteArray();
    if (qgetenv("MELVORA_PREVIEW_DRAW") == "1") {
        auto send = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
            QMouseEvent e(t, at, w.MusicBox->mapToGlobal(at), b, held, Qt::NoModifier);
            QApplication::sendEvent(w.MusicBox, &e);
        };
        const double y = 20 * LineHeight + 3;
        send(QEvent::MouseButtonPress, {2 * 12 + 4, y}, Qt::LeftButton, Qt::LeftButton);
        for (int x = 3; x <= 8; ++x) send(QEvent::MouseMove, {x * 12 + 4.0, y}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {8 * 12 + 4, y}, Qt::LeftButton, Qt::NoButton);
        int first = -1;
        for (int s = form1().FirstStep; s <= form1().LastStep && first < 0; ++s)
            if (NoteArray(ActiveChannel, s) >= 0 && NoteArray(ActiveChannel, s) < 1000 && s != form1().FirstStep + 2) first = s;
        if (first >= 0) {
            const QPointF at((first - form1().FirstStep) * 12 + 4.0, (NoteArray(ActiveChannel, first) - w.FirstRow) * LineHeight + 3.0);
            send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
            send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        }
        std::printf("drawn at step %d: %d, erased step %d\n", form1().FirstStep + 2, static_cast<int>(NoteArray.get(ActiveChannel, form1().FirstStep + 2)), first);
    }
    return preview::saveAndUnload(app, w, argv[1], QStringLiteral(", song length %1").arg(SongLength));
}
