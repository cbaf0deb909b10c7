// Pictures of the keyboard window for looking at: docked under the composer
// and floating, in two skins, with keys held. Runs only when MELVORA_SHOTS
// names a folder to write them to (under a real display server).
#include "synth_test_support.h"

#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/skinstore.h"
#include "platform/settings.h"
#include "platform/basic.h"
#include "song/neighbours.h"
#include "song/mididevice.h"
#include "songui/opener.h"
#include "synth/synthwindow.h"

#include <QApplication>
#include <QPainter>

namespace melvora {
namespace {

class SynthShots : public test::KeyboardTest {};

// Joins the windows' frame rectangles into one canvas and pastes each grab at its offset from the
// canvas's top left, so their relative placement survives. Windows are painted in list order, a
// later one covering an earlier one where they overlap, and gaps keep the fill colour.
void shoot(const QString& file, std::initializer_list<QWidget*> windows)
{
    // Starts as a null rectangle, which a union ignores, so the canvas does not stretch to the
    // screen origin.
    QRect all;
    for (QWidget* w : windows) all |= w->frameGeometry();
    QImage img(all.size(), QImage::Format_RGB32);
    img.fill(QColor(0x30, 0x40, 0x50));
    QPainter p(&img);
    for (QWidget* w : windows) p.drawPixmap(w->pos() - all.topLeft(), w->grab());
    p.end();
    img.save(file);
}

TEST_F(SynthShots, DockedAndFloatingInTwoSkins)
{
    const QByteArray dir = qgetenv("MELVORA_SHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SHOTS not set";
    // SetUp left device 0 open in hMidiOut; it is closed before any window loads.
    midiOutClose(hMidiOut);
    registerKeyboardWindow();
    for (int skin : {1, 3}) {
        // The skin number must be stored before the composer and keyboard are built further down.
        SaveSetting(SettingsSection, SkinTypeKey, QString::number(skin));
        frmskins().clear();
        resetFrameworkState();
        InstrumentName.clear();
        ComposerWindow& c = loadComposerWindow();
        c.Show();
        c.setGeometry(40, 30, 980, 460);
        // Lets the new geometry take effect before c's position and size are read for docking.
        QApplication::processEvents();
        SaveSetting(SettingsSection, "Synthup", "True");
        OpenSynthesizer();
        auto* k = dynamic_cast<FrmSynth*>(&frmsynth().get());
        ASSERT_NE(k, nullptr);
        // Puts the keyboard directly below the composer at the same width: without a window frame,
        // x 40, y 30 + 460 = 490 and width 980 pixels, each converted because moveTwips takes
        // twips.
        k->moveTwips(pixelsToTwips(c.x()), pixelsToTwips(c.y() + c.height()), pixelsToTwips(c.width()));
        k->Picture1->onKeyDown(12, 1, 0, 0, 0);   // a C held by the mouse
        k->engine.NoteDown3(16);
        k->engine.NoteDown3(19);
        // Handling an event can post further ones, such as layout and then paint, so several
        // passes run before the grab.
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_docked_skin%1.png").arg(skin), {&c, k});
        // Floating, page area open on "Sound 1".
        k->setGeometry(120, 200, 860, k->height());
        k->showToolPage(3);
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_floating_skin%1.png").arg(skin), {k});
        k->showToolPage(4);
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_sound2_skin%1.png").arg(skin), {k});
        k->close();
        // Work posted by the close runs while the composer and opener still exist; both are then
        // deleted so the next skin starts with new ones.
        QApplication::processEvents();
        delete composerForm();
        delete openerF();
    }
}

TEST_F(SynthShots, RecordingMetronomeAndKeyEditing)
{
    const QByteArray dir = qgetenv("MELVORA_SHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SHOTS not set";
    midiOutClose(hMidiOut);
    InstrumentName.clear();
    // Built directly, with no composer or opener, so the test calls Form_Load itself and deletes
    // the window at the end. The same window serves all three pictures, so state set for one
    // carries into the next unless undone.
    auto* k = new FrmSynth();
    k->Form_Load();
    k->show();
    k->setGeometry(60, 60, 900, k->height());
    // Recording: lamp on, a PC key held.
    k->Lb1_Click(4);
    k->engine.NoteDown3(7);
    k->showToolPage(2);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_recording.png"), {k});
    k->Lb1_Click(4);
    // Metronome on with tone, beat 3 lit.
    k->Check9->setChecked(true);
    k->chkRunning->setChecked(true);
    // Calls the beat handler by hand, so the picture need not wait for the metronome to reach beat
    // 3.
    k->cMetronome1_onBeat(3);
    k->showToolPage(4);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_metronome.png"), {k});
    k->chkRunning->setChecked(false);
    // Key editing, the box of key 9 selected.
    k->Lb1_Click(3);
    k->NoteX_MouseMove(9);
    k->showToolPage(1);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    shoot(QString::fromUtf8(dir) + QStringLiteral("/keyboard_key_editing.png"), {k});
    k->close();
    delete k;
}

} // namespace
} // namespace melvora
