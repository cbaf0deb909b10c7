// Notation preview: loads the composer window with settings in memory, writes
// a few bars of notes of every length (naturals, sharps and flats, on both
// staves), marks some chord steps, points the note indicator at a note and
// saves a picture of the window in notation style.
//
//   composer_notes_preview OUT.png [WIDTH HEIGHT [LINEHEIGHT]]
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/basic.h"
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: composer_notes_preview OUT.png [WIDTH HEIGHT [LINEHEIGHT]]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int W = argc > 3 ? std::atoi(argv[2]) : 1400;
    const int H = argc > 3 ? std::atoi(argv[3]) : 900;
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    setMessageService(std::make_unique<ScriptedMessageService>());
    SaveSetting(QStringLiteral("frmsetup"), QStringLiteral("False"));
    if (argc > 4) SaveSetting(QStringLiteral("Line_Height"), QString::fromLocal8Bit(argv[4]));
    resetSongState();
    resetFrameworkState();
    ComposerWindow& w = loadComposerWindow();
    w.setGeometry(20, 20, W, H);
    w.Show();
    app.processEvents();
    w.Check7->setChecked(true);
    // Treble: lengths 1..16 steps, rising, with a sharp or flat now and then.
    // Row r is MIDI key 127 - r: 67 = C4 ("5C"), 60 = G4, 53 = D5.
    struct N { int step, row, steps; };
    const N treble[] = {
        {0, 60, 1},  {1, 59, 1},  {2, 58, 2},  {4, 57, 3},  {7, 56, 4},  {11, 55, 5},
        {16, 53, 6}, {22, 52, 8}, {30, 51, 9}, {40, 67, 16}, {56, 66, 4}, {60, 64, 4},
        {64, 54, 2}, {66, 50, 2}, {68, 48, 4}, {72, 46, 12},
    };
    const N bass[] = {{0, 84, 4}, {4, 80, 4}, {8, 77, 8}, {16, 73, 16}, {32, 71, 4}, {36, 75, 4}};
    ChannelInUse[0] = ChannelInUse[1] = vbTrue;
    ChannelActive[0] = ChannelActive[1] = vbTrue;
    auto put = [](int c, const N& n) {
        NoteArray.set(c, n.step, n.row);
        for (int k = 1; k < n.steps; ++k) NoteArray.set(c, n.step + k, 1000 + n.row);
    };
    for (const N& n : treble) put(0, n);
    for (const N& n : bass) put(1, n);
    for (int s = 22; s <= 29; ++s) PolyArray.set(1, s, 1);   // a held chord
    PolyArray.set(1, 56, 3);
    form1().FindEndOfSong();
    w.Form_Resize();
    w.HScroll1->setValue(form1().HalfStepSpan);
    w.DrawNoteArray();
    w.DrawPolySelector();
    w.Pic2a_MouseMove(0, 0, 22 * 12 + 4, 3);
    for (int i = 0; i < 5; ++i) {
        app.processEvents();
        QThread::msleep(20);
    }
    const QPixmap shot = w.grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d; status: %s\n", argv[1], shot.width(), shot.height(), qPrintable(w.Label5->text()));
    delete &w;
    unloadFrmsetup();
    CloseMidiOut();
    return 0;
}
