// Grids preview: loads the composer window with settings in memory, opens a
// song file (e.g. one of resources/demo, copied somewhere writable), scrolls
// to a step and saves a picture of the window.
//
//   composer_grids_preview OUT.png SONG [FIRSTSTEP [NOTATION [WIDTH HEIGHT]]]
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <cstdio>

using namespace melvora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: composer_grids_preview OUT.png SONG [FIRSTSTEP [NOTATION [WIDTH HEIGHT]]]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString song = QString::fromLocal8Bit(argv[2]);
    const int first = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool notation = argc > 4 && std::atoi(argv[4]) == 1;
    const int W = argc > 6 ? std::atoi(argv[5]) : 1400;
    const int H = argc > 6 ? std::atoi(argv[6]) : 900;
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    setMessageService(std::make_unique<ScriptedMessageService>());
    SaveSetting(QStringLiteral("frmsetup"), QStringLiteral("False"));
    resetSongState();
    resetFrameworkState();
    ComposerWindow& w = loadComposerWindow();
    w.setGeometry(20, 20, W, H);
    w.Show();
    app.processEvents();
    w.Check7->setChecked(notation);
    if (!form1().OpenPoliFile(song)) std::fprintf(stderr, "cannot open %s\n", argv[2]);
    w.Form_Resize();
    w.HScroll1->setValue(first + form1().HalfStepSpan);
    w.DrawNoteArray();
    for (int i = 0; i < 5; ++i) {
        app.processEvents();
        QThread::msleep(20);
    }
    const QPixmap shot = w.grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d, song length %d\n", argv[1], shot.width(), shot.height(), SongLength);
    delete &w;
    unloadFrmsetup();
    CloseMidiOut();
    return 0;
}
