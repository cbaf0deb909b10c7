#include "songui/setupwindow.h"

#include "test_support.h"
#include "window_pointer.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/songfile.h"
#include "songui/instrumentpicker.h"
#include "song/songstate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace melvora {
namespace {

class SetupWindowTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        if (isFrmsetupLoaded()) unloadFrmsetup();
        unloadFrmInst();
        MelvoraTest::TearDown();
    }
    QString setting(const char* key) { return store().value(SettingsSection, QLatin1String(key), QStringLiteral("<none>")); }
    // Messages sent on the device, as (status, data1, data2).
    std::vector<std::array<int, 3>> sent()
    {
        std::vector<std::array<int, 3>> out;
        for (uint32_t m : midi().messages())
            out.push_back({int(m & 0xFF), int((m >> 8) & 0xFF), int((m >> 16) & 0xFF)});
        return out;
    }
};

TEST_F(SetupWindowTest, FirstStartDefaultsAndTheSettingsWrittenAtUnload)
{
    FrmSetupWindow& w = frmsetup();
    EXPECT_EQ(w.Text3->text(), QStringLiteral("8"));
    EXPECT_EQ(LineHeight, 8);
    EXPECT_EQ(w.VScroll2->value(), 4);
    EXPECT_EQ(w.VScroll1->value(), 4);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("16"));
    EXPECT_TRUE(w.ChTreble->isChecked());
    EXPECT_TRUE(w.ChBass->isChecked());
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_EQ(w.TempoLabel(), QStringLiteral("100"));
    EXPECT_EQ(w.LblInst1->text(), QStringLiteral("Nylon Guitar"));
    EXPECT_EQ(w.LblInst2->text(), QStringLiteral("Acoustic Bass Drum"));
    EXPECT_EQ(w.Combo3->currentIndex(), 1);
    EXPECT_EQ(ChordInterval1, 3);
    EXPECT_TRUE(w.TrackSel[0]->isChecked());
    EXPECT_TRUE(SetupOpen);
    EXPECT_EQ(w.frontPage(), 5);
    EXPECT_EQ(w.lblTitle->text(), QStringLiteral("Melvora SETUP"));
    EXPECT_EQ(&frmsetupValues(), static_cast<SetupValues*>(&w));

    w.move(100, 200);
    w.VScroll1->setValue(3);
    w.VScroll2->setValue(3);
    w.ChBass->setChecked(false);
    unloadFrmsetup();
    EXPECT_FALSE(SetupOpen);
    struct Kv { const char* key; const char* value; };
    const Kv expected[] = {{"frmsetup left", "1500"}, {"frmsetup top", "3000"}, {"Devices", "0"},
                           {"frmsetup", "False"},     {"Beats per measure", "3"}, {"Type of note", "3"},
                           {"Notes per measure", "12"}, {"Show Treble staff", "1"}, {"Show Bass staff", "0"}};
    for (const Kv& kv : expected) EXPECT_EQ(setting(kv.key), QLatin1String(kv.value)) << kv.key;
    // 3 beats of a quarter note: 12 steps per measure.
    EXPECT_EQ(NotesPerMeasure, 12);
    // The next load takes them back.
    FrmSetupWindow& again = frmsetup();
    EXPECT_EQ(again.VScroll1->value(), 3);
    EXPECT_EQ(again.pos(), QPoint(100, 200));
    EXPECT_FALSE(again.ChBass->isChecked());
}

TEST_F(SetupWindowTest, StoredScrollPositionsOutsideTheBarsAreNotApplied)
{
    struct Case { const char* key; const char* stored; int beatsPos; int notePos; const char* meter; const char* noteX; };
    const Case cases[] = {
        {"Type of note", "9", 4, 4, "4", "4"},
        {"Type of note", "0", 4, 4, "4", "4"},
        {"Type of note", "abc", 4, 4, "4", "4"},
        {"Type of note", "5", 4, 5, "4", "16"},
        {"Beats per measure", "11", 4, 4, "4", "4"},
        {"Beats per measure", "-1", 4, 4, "4", "4"},
        {"Beats per measure", "3", 3, 4, "3", "4"},
    };
    for (const Case& c : cases) {
        store().clear();
        resetFrmsetupValues();
        SaveSetting(QLatin1String(c.key), QLatin1String(c.stored));
        FrmSetupWindow& w = frmsetup();
        EXPECT_EQ(w.VScroll1->value(), c.beatsPos) << c.key << " " << c.stored;
        EXPECT_EQ(w.VScroll2->value(), c.notePos) << c.key << " " << c.stored;
        EXPECT_EQ(w.TxtMeter(), QLatin1String(c.meter)) << c.key << " " << c.stored;
        EXPECT_EQ(w.NoteX(), QLatin1String(c.noteX)) << c.key << " " << c.stored;
        unloadFrmsetup();
    }
}

TEST_F(SetupWindowTest, OnlyTheChromeAndTheMenuBarBackgroundMoveTheWindow)
{
    FrmSetupWindow& w = frmsetup();
    w.show();
    // A real press, then a release 40 pixels further: a press that starts a
    // drag moves the window by the distance, any other press leaves it in place.
    const auto pressMoves = [&w](QWidget* target) {
        const QPoint before = w.pos();
        QPointer<QWidget> t(target);
        QTimer::singleShot(0, [t] {
            if (t) QTest::mouseRelease(t, Qt::LeftButton, Qt::NoModifier, QPoint(42, 42));
        });
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QCoreApplication::processEvents();
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        const bool moved = w.pos() != before;
        w.move(before);
        return moved;
    };
    struct Case { QWidget* target; bool drags; };
    const Case cases[] = {{w.Label3, false}, {w.Label1[5], false}, {w.Fr[5], false}, {w.LblInst1, false},
                          {w.lblTitle, true}, {w.fpic, true}, {w.Image1, true}};
    for (const Case& c : cases)
        EXPECT_EQ(pressMoves(c.target), c.drags)
            << c.target->metaObject()->className() << " " << c.target->objectName().toStdString();
}

TEST_F(SetupWindowTest, TempoBoxTakesTheTypedTempoWhenLeftAndRefusesWhatLiesOutsideItsRange)
{
    FrmSetupWindow& w = frmsetup();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Lmnu_Click(2);   // the "Timing" page
    const int travel = w.LblTempo->width() - w.LblTempoPtr->width();
    const auto pointerAt = [&] { return w.LblTempoPtr->x() - w.LblTempo->x(); };
    // Where the box says 100 at load, the slider stands at a fifth of its way.
    EXPECT_EQ(pointerAt(), int(roundHalfEven(100.0 / 500 * travel)));
    // A click on the box, delivered to the window where the box is, then
    // typed digits and Enter or Tab. Nothing applies while the digits come
    // ("600" passes through "6" and "60"); a number beyond 2..500 (the
    // slowest tempo that plays, the slider's fastest) becomes the bound, an
    // emptied box goes back to the tempo in use. The beats per bar never
    // change.
    struct Case { const char* typed; Qt::Key end; const char* shown; int tempo; };
    const Case cases[] = {
        {"120", Qt::Key_Return, "120", 120}, {"600", Qt::Key_Return, "500", 500}, {"45", Qt::Key_Tab, "45", 45},
        {"0", Qt::Key_Enter, "2", 2},        {"", Qt::Key_Return, "2", 2},       {"1", Qt::Key_Tab, "2", 2},
        {"999", Qt::Key_Tab, "500", 500},
        {"7", Qt::Key_Return, "7", 7},       {"", Qt::Key_Tab, "7", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " then key " + std::to_string(c.end));
        const QPoint at = w.TempoLabelCtl->mapTo(&w, w.TempoLabelCtl->rect().center());
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(w.focusWidget(), w.TempoLabelCtl);
        const int before = Tempo;
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.windowHandle(), Qt::Key_Backspace);
        for (const char* k = c.typed; *k; ++k) {
            QTest::keyClick(w.windowHandle(), *k);
            EXPECT_EQ(Tempo, before) << "after " << *k;
        }
        QTest::keyClick(w.windowHandle(), c.end);
        EXPECT_EQ(Tempo, c.tempo);
        EXPECT_EQ(w.TempoLabel(), QLatin1String(c.shown));
        EXPECT_EQ(w.TempoLabelCtl->text(), QLatin1String(c.shown));
        EXPECT_EQ(w.TxtMeter(), QStringLiteral("4"));
        EXPECT_EQ(w.TxBeats(), QStringLiteral("16"));
        EXPECT_EQ(pointerAt(), int(roundHalfEven(c.tempo / 500.0 * travel)));
    }
    // A tempo from elsewhere (a song file, a lesson) moves the slider too.
    w.setTempoLabel(QStringLiteral("250"));
    EXPECT_EQ(w.TempoLabelCtl->text(), QStringLiteral("250"));
    EXPECT_EQ(pointerAt(), travel / 2);

    // Left without Enter or Tab: a click on blank page space, on the slider's
    // caption, or another window taking the user's attention. The typed
    // tempo is the tempo from then on: the song, the box (without its
    // cursor) and the slider all show it.
    QWidget other;
    other.setGeometry(600, 500, 80, 60);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    enum class Leave { BlankPage, Caption, OtherWindow };
    const struct { Leave leave; const char* typed; int tempo; } left[] = {
        {Leave::BlankPage, "180", 180}, {Leave::Caption, "72", 72}, {Leave::OtherWindow, "300", 300},
        {Leave::BlankPage, "900", 500}, {Leave::OtherWindow, "", 500},
    };
    for (const auto& c : left) {
        SCOPED_TRACE(std::string("typed ") + c.typed + ", leave " + std::to_string(int(c.leave)));
        w.activateWindow();
        QApplication::processEvents();
        ASSERT_TRUE(w.isActiveWindow());
        test::WindowPointer pointer;
        pointer.click(w.TempoLabelCtl);
        ASSERT_EQ(w.focusWidget(), w.TempoLabelCtl);
        test::retype(w.windowHandle(), c.typed);
        switch (c.leave) {
        case Leave::BlankPage: pointer.click(w.Fr[2], QPoint(200, 36)); break;   // right of the box, above the slider
        case Leave::Caption: pointer.click(w.Label1[6]); break;
        case Leave::OtherWindow:
            other.activateWindow();
            QApplication::processEvents();
            break;
        }
        EXPECT_FALSE(w.TempoLabelCtl->hasFocus());
        EXPECT_EQ(Tempo, c.tempo);
        EXPECT_EQ(w.TempoLabel(), QString::number(c.tempo));
        EXPECT_EQ(w.TempoLabelCtl->text(), QString::number(c.tempo));
        EXPECT_EQ(pointerAt(), int(roundHalfEven(c.tempo / 500.0 * travel)));
    }
}

TEST_F(SetupWindowTest, StepsChosenOnTheSliderStayAsTheUserSetThem)
{
    // The scroll bars' arrows and the notes-per-measure slider, clicked
    // where the user clicks them.
    const auto openTiming = [](test::WindowPointer& pointer) -> FrmSetupWindow& {
        FrmSetupWindow& w = frmsetup();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        pointer.click(w.Lmnu[2]);   // the "Timing" page
        EXPECT_TRUE(w.Fr[2]->isVisible());
        return w;
    };
    const auto arrow = [](test::WindowPointer& pointer, QScrollBar* bar, bool down) {
        pointer.click(bar, QPoint(bar->width() / 2, down ? bar->height() - 3 : 2));
    };
    // Clicks the arrows until the bar stands at `position`; a bar already
    // there goes up one and back, so its value is written into its box.
    const auto setBar = [&arrow](test::WindowPointer& pointer, QScrollBar* bar, int position) {
        if (bar->value() == position) {
            arrow(pointer, bar, false);
            arrow(pointer, bar, true);
        }
        for (int i = 0; i < 12 && bar->value() != position; ++i) arrow(pointer, bar, bar->value() < position);
        ASSERT_EQ(bar->value(), position);
    };
    const auto slider = [](test::WindowPointer& pointer, FrmSetupWindow& w, int k) {
        const int travel = w.LblBeats->height() - w.LblBeatsPtr->height();
        pointer.click(w.LblBeats, QPoint(w.LblBeats->width() / 2,
                                         travel * (2 * k + 1) / 20 + w.LblBeatsPtr->height() / 2));
    };
    struct Case {
        int beatsPosition, notePosition;
        const char* meter;
        const char* noteValue;
        const char* ruleSteps;   // what the setup's rule gives the meter
        int k;                   // the slider's tenth
        const char* steps;       // what the user's choice makes of it
    };
    const Case cases[] = {
        {6, 4, "6", "8", "16", 9, "12"},    // 6/8: two dotted quarters
        {6, 5, "6", "16", "16", 9, "12"},
        {3, 3, "3", "4", "12", 6, "6"},
        {4, 3, "4", "4", "16", 8, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.meter << "/" << c.noteValue << " at " << c.steps);
        store().clear();
        resetFrmsetupValues();
        {
            test::WindowPointer pointer;
            FrmSetupWindow& w = openTiming(pointer);
            setBar(pointer, w.VScroll1, c.beatsPosition);
            setBar(pointer, w.VScroll2, c.notePosition);
            // A meter chosen in the window gets the setup's rule.
            EXPECT_EQ(w.TxtMeter(), QLatin1String(c.meter));
            EXPECT_EQ(w.NoteX(), QLatin1String(c.noteValue));
            EXPECT_EQ(w.TxBeats(), QLatin1String(c.ruleSteps));
            slider(pointer, w, c.k);
            EXPECT_EQ(w.TxBeats(), QLatin1String(c.steps));
            EXPECT_EQ(w.TxBeatsCtl->text(), QLatin1String(c.steps));
            EXPECT_EQ(NotesPerMeasure, QByteArray(c.steps).toInt());
        }
        // The next start of the program loads the window from the settings.
        unloadFrmsetup();
        resetFrmsetupValues();
        NotesPerMeasure = 16;
        FrmSetupWindow& again = frmsetup();
        EXPECT_EQ(again.TxtMeter(), QLatin1String(c.meter));
        EXPECT_EQ(again.TxBeats(), QLatin1String(c.steps));
        EXPECT_EQ(again.TxBeatsCtl->text(), QLatin1String(c.steps));
        EXPECT_EQ(NotesPerMeasure, QByteArray(c.steps).toInt());
        unloadFrmsetup();
    }

    // A song saved at 6/8 in 12 steps, opened while the window holds 4/8 at
    // 16: it comes back at 12, and the window shows it.
    store().clear();
    resetFrmsetupValues();
    test::WindowPointer pointer;
    FrmSetupWindow& w = openTiming(pointer);
    setBar(pointer, w.VScroll1, 6);
    setBar(pointer, w.VScroll2, 4);
    slider(pointer, w, 9);
    ASSERT_EQ(w.TxBeats(), QStringLiteral("12"));
    for (int st = 0; st < 36; st += 6) NoteArray(0, st) = 60;
    CurrentFileName = folder() + QStringLiteral("/six-eight.sng");
    form1().SavePoliFile();
    setBar(pointer, w.VScroll1, 4);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("16"));
    ASSERT_TRUE(form1().OpenPoliFile(CurrentFileName));
    EXPECT_EQ(w.TxtMeterCtl->text(), QStringLiteral("6"));
    EXPECT_EQ(w.NoteXCtl->text(), QStringLiteral("8"));
    EXPECT_EQ(w.TxBeatsCtl->text(), QStringLiteral("12"));
    EXPECT_EQ(NotesPerMeasure, 12);
    EXPECT_EQ(NoteArray(0, 30), 60);
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(SetupWindowTest, DeviceListFollowsTheMidiLayerAndTheSetting)
{
    midi().setDeviceCount(3);
    FrmSetupWindow& w = frmsetup();
    ASSERT_EQ(w.Combo2->count(), 4);
    EXPECT_EQ(w.Combo2->itemText(0), QStringLiteral("MIDI Mapper"));
    for (int d = 0; d < 3; ++d) EXPECT_EQ(w.Combo2->itemText(d + 1), midi().deviceName(d));
    EXPECT_EQ(w.Combo2->currentIndex(), 1);   // "Devices" 0
    w.Combo2->setCurrentIndex(2);
    EXPECT_EQ(setting("Devices"), QStringLiteral("1"));
    w.Combo2->setCurrentIndex(0);
    EXPECT_EQ(setting("Devices"), QStringLiteral("-1"));
    unloadFrmsetup();

    // A stored device that no longer exists: the list keeps its own choice.
    midi().setDeviceCount(2);
    SaveSetting(QStringLiteral("Devices"), QStringLiteral("5"));
    FrmSetupWindow& w2 = frmsetup();
    EXPECT_EQ(w2.Combo2->currentIndex(), 0);
    EXPECT_EQ(setting("Devices"), QStringLiteral("-1"));
}

TEST_F(SetupWindowTest, SliderAndScrollMappings)
{
    FrmSetupWindow& w = frmsetup();
    // Tempo: travel 258 (270 - 12); X is the pointer's centre.
    struct T { double x; int tempo; };
    const T tempos[] = {{258 + 6, 500}, {129 + 6, 248}, {6, 4}, {-50, 4}};
    for (const T& t : tempos) {
        w.LblTempo_MouseDown(1, 0, t.x, 0);
        w.LblTempo_MouseUp(1, 0, t.x, 0);
        EXPECT_EQ(Tempo, t.tempo) << t.x;
        EXPECT_EQ(w.TempoLabel(), QString::number(t.tempo));
    }
    // Beats per measure and note value from the scroll positions.
    const int beats[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
    for (int p = 1; p <= 10; ++p) {
        w.VScroll1->setValue(p);
        EXPECT_EQ(w.TxtMeter(), QString::number(beats[p - 1])) << p;
    }
    const int notes[] = {1, 2, 4, 8, 16, 32, 32};
    for (int p = 1; p <= 7; ++p) {
        w.VScroll2->setValue(p);
        EXPECT_EQ(w.NoteX(), QString::number(notes[p - 1])) << p;
    }
    // Notes per measure from the time signature.
    w.VScroll2->setValue(3);   // 4
    w.VScroll1->setValue(4);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("16"));
    w.VScroll1->setValue(3);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("12"));
    EXPECT_EQ(NotesPerMeasure, 12);
    // Notes-per-measure slider with 3 beats: travel 218; k = 9 gives 16 -> 15, k = 1 gives 2 -> 3.
    w.LblBeats_MouseDown(1, 0, 0, 200 + 6);
    w.LblBeats_MouseUp(1, 0, 0, 0);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("15"));
    w.LblBeats_MouseDown(1, 0, 0, 30 + 6);
    w.LblBeats_MouseUp(1, 0, 0, 0);
    EXPECT_EQ(w.TxBeats(), QStringLiteral("3"));
    // Drag spinners step their scroll bars and never leave the range.
    w.VScroll3->setValue(16);
    w.Image3_MouseMove(1, 0, 0, 10);
    w.Image3_MouseMove(1, 0, 0, 20);
    EXPECT_EQ(w.VScroll3->value(), 16);
    EXPECT_EQ(LineHeight, 16);
    w.Image3_MouseMove(1, 0, 0, 5);
    EXPECT_EQ(w.VScroll3->value(), 15);
    EXPECT_EQ(setting("Line_Height"), QStringLiteral("15"));
}

TEST_F(SetupWindowTest, EffectSlidersSendDataBytesAndWriteTheArraysOnlyWhenMoved)
{
    FrmSetupWindow& w = frmsetup();
    NoteModArray(0, 5) = 33;
    NotePanArray(0, 5) = 20;
    w.Form_Activate();
    w.Form_Deactivate();
    w.UpdateEffectSliders();
    EXPECT_EQ(NoteModArray(0, 5), 33);
    EXPECT_EQ(NotePanArray(0, 5), 20);

    // Reverb at the bottom: 127 on controller 91; a right press: 0.
    midi().clear();
    w.Effect_MouseDown(FrmSetupWindow::Reverb, 1, 0, 0, 1000);
    EXPECT_EQ(w.LReverb->text(), QStringLiteral("127"));
    w.Effect_MouseUp(FrmSetupWindow::Reverb, 1, 0, 0, 1000);
    EXPECT_EQ(NoteReverbArray(0, 0), 127);
    EXPECT_EQ(NoteReverbArray(0, NumNotes), 127);
    // Only the moved effect is written: the reset record's centre pan (64)
    // must not reach the song as a slider value (+64 = hard right).
    EXPECT_EQ(NoteModArray(0, 5), 33);
    EXPECT_EQ(NotePanArray(0, 5), 20);
    EXPECT_EQ(NotePanArray(0, 6), 64);
    w.Effect_MouseDown(FrmSetupWindow::Reverb, 2, 0, 0, 0);
    w.Effect_MouseUp(FrmSetupWindow::Reverb, 2, 0, 0, 0);
    EXPECT_EQ(w.LReverb->text(), QStringLiteral("0"));
    const auto msgs1 = sent();
    ASSERT_EQ(msgs1.size(), 2u);
    EXPECT_EQ(msgs1[0], (std::array<int, 3>{0xB0, 91, 127}));
    EXPECT_EQ(msgs1[1], (std::array<int, 3>{0xB0, 91, 0}));

    // Pan: the slider's -64..64 goes out as value + 64, at most 127.
    struct P { double y; int shown; int byte; };
    const P pans[] = {{0, -64, 0}, {1000, 64, 127}, {64 + 6, 0, 64}};
    for (const P& p : pans) {
        midi().clear();
        w.Effect_MouseDown(FrmSetupWindow::Pan, 1, 0, 0, p.y);
        w.Effect_MouseUp(FrmSetupWindow::Pan, 1, 0, 0, p.y);
        EXPECT_EQ(w.LPan->text(), QString::number(p.shown)) << p.y;
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0], (std::array<int, 3>{0xB0, 10, p.byte})) << p.y;
        EXPECT_EQ(ChannelSettings[0].Pan, p.shown);
        EXPECT_EQ(NotePanArray(0, 7), p.byte);
    }

    // Volume: a right press puts every note of the active channel at 127.
    NoteVolArray(0, 9) = 30;
    w.lblVolume_MouseDown(2, 0, 0, 0);
    w.lblVolume_MouseUp(2, 0, 0, 0);
    EXPECT_EQ(ChannelVolume[0], 127);
    EXPECT_EQ(NoteVolArray(0, 9), 127);
    EXPECT_EQ(w.Label15->text(), QStringLiteral("Ch #1 Volume"));
}

TEST_F(SetupWindowTest, ResetAndPercussionChoiceSendNoProgramForDrums)
{
    FrmSetupWindow& w = frmsetup();
    midi().clear();
    w.ResetChannels();
    int programs = 0;
    for (const auto& m : sent()) {
        if ((m[0] & 0xF0) != 0xC0) continue;
        ++programs;
        EXPECT_NE(m[0] & 0x0F, 9);
        EXPECT_EQ(m[1], Instrument1);
    }
    EXPECT_EQ(programs, 12);
    EXPECT_EQ(sent().size(), 12u + 13u * 4u);
    // A percussion code is never sent as a program.
    ActiveChannel = 10;
    Instrument2 = 132;
    Instrument2Name = QStringLiteral("Hand Clap");
    midi().clear();
    w.LblInst2_DblClick();
    for (const auto& m : sent()) EXPECT_NE(m[0] & 0xF0, 0xC0);
    EXPECT_EQ(w.LblInst2->text(), QStringLiteral("Hand Clap"));
    EXPECT_EQ(view().Text5, QStringLiteral("Hand Clap"));
    FrmInst().hide();
}

TEST_F(SetupWindowTest, SongLengthResizesEveryArrayWithClearedValues)
{
    FrmSetupWindow& w = frmsetup();
    NoteArray(1, 1000) = 60;
    NoteVolArray(1, 1000) = 90;
    w.Text2->setText(QStringLiteral("100"));
    w.Command1_Click();
    ASSERT_EQ(NumNotes, 1100);
    EXPECT_EQ(setting("NumNotes"), QStringLiteral("1100"));
    EXPECT_EQ(w.Text1->text(), QStringLiteral("1100"));
    EXPECT_EQ(NoteArray(1, 1000), 60);
    EXPECT_EQ(NoteVolArray(1, 1000), 90);
    struct F { SongArray* a; int fill; };
    const F fills[] = {{&NoteArray, -1}, {&NoteInstArray, 0}, {&NoteVolArray, 127}, {&NoteModArray, 0},
                       {&NotePanArray, 64}, {&NoteReverbArray, 0}, {&NoteChorusArray, 0}, {&PolyArray, 0},
                       {&ClipNoteArray, 0}, {&ClipInstArray, 0}, {&ClipPolyArray, 0}};
    for (const F& f : fills) {
        EXPECT_EQ(f.a->lastStep(), 1100);
        EXPECT_EQ(f.a->get(15, 1100), f.fill);
    }
    // The amount spinner: three moves right add 30 on release.
    w.Image2_MouseDown(1, 0, 10, 0);
    for (double x : {12.0, 14.0, 16.0}) w.Image2_MouseMove(1, 0, x, 0);
    EXPECT_EQ(w.Text2->text(), QStringLiteral("30"));
    w.Image2_MouseUp(1, 0, 16, 0);
    EXPECT_EQ(NumNotes, 1130);
    // Shrinking drops the notes beyond the end.
    w.Text2->setText(QStringLiteral("200"));
    w.Command4_Click();
    EXPECT_EQ(NumNotes, 930);
    EXPECT_EQ(NoteArray(1, 1000), -1);

    // Refused: while playing, and beyond what the step fields hold.
    struct R { bool playing; const char* amount; bool add; };
    const R refused[] = {{true, "10", true}, {false, "40000", true}, {false, "900", false}};
    for (const R& r : refused) {
        msgs().clear();
        msgs().queueAnswer(vbOK);
        IsPlaying = r.playing;
        w.Text2->setText(QLatin1String(r.amount));
        if (r.add) {
            w.Command1_Click();
        } else {
            w.Command4_Click();
        }
        EXPECT_EQ(NumNotes, 930) << r.amount;
        EXPECT_EQ(msgs().shown().size(), 1u) << r.amount;
        EXPECT_EQ(w.Text1->text(), QStringLiteral("930"));
    }
    IsPlaying = false;
}

// Shortening the song over steps that hold notes asks first; No keeps the
// length and every note, Yes drops them. Steps without notes go unasked.
TEST_F(SetupWindowTest, ShorteningTheSongOverNotesAsksFirst)
{
    FrmSetupWindow& w = frmsetup();
    ASSERT_EQ(NumNotes, 1000);
    NoteArray(4, 950) = 60;
    NoteArray(9, 870) = 40;
    w.Text2->setText(QStringLiteral("100"));
    msgs().clear();
    msgs().queueAnswer(vbNo);
    w.Command4_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].style & 7, vbYesNo);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QStringLiteral("up to step 950"))) << qPrintable(msgs().shown()[0].text);
    EXPECT_EQ(NumNotes, 1000);
    EXPECT_EQ(NoteArray(4, 950), 60);
    EXPECT_EQ(w.Text1->text(), QStringLiteral("1000"));

    msgs().queueAnswer(vbYes);
    w.Command4_Click();
    EXPECT_EQ(NumNotes, 900);
    EXPECT_EQ(NoteArray(4, 950), -1);
    EXPECT_EQ(NoteArray(9, 870), 40);
    EXPECT_EQ(setting("NumNotes"), QStringLiteral("900"));

    // Down to 880: step 870 stays, nothing after it goes, nothing is asked.
    msgs().clear();
    w.Text2->setText(QStringLiteral("20"));
    w.Command4_Click();
    EXPECT_EQ(NumNotes, 880);
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_EQ(NoteArray(9, 870), 40);
}

TEST_F(SetupWindowTest, ChordChannelsAndPages)
{
    FrmSetupWindow& w = frmsetup();
    ActiveChannel = 2;
    w.Combo3->setCurrentIndex(0);
    w.Ch[2]->setChecked(true);
    EXPECT_EQ(RightClickMode, 2);
    EXPECT_EQ(PolyArray(3, 0), 1);
    EXPECT_EQ(PolyArray(3, NumNotes), 1);
    EXPECT_EQ(view().chordSelectorColour, 0x00FF00u);
    EXPECT_EQ(w.ChValue(2), 1);
    w.Combo3->setCurrentIndex(1);
    EXPECT_EQ(PolyArray(3, 500), 2);
    EXPECT_EQ(ChordInterval1, 3);
    w.setChValue(2, 0);
    EXPECT_EQ(PolyArray(3, 500), 0);
    EXPECT_EQ(view().chordSelectorColour, 0x000000u);
    w.Combo3->setCurrentIndex(6);
    EXPECT_EQ(ChordInterval1, -12);
    EXPECT_EQ(ChordInterval2, 12);
    EXPECT_EQ(w.Combo3->itemText(6), QStringLiteral("3 Octave combo (3 notes: 5C 4C 6C )"));

    // Headings that name no page are ignored; menu labels bring their page.
    for (int heading : {0, 7, 8, 9}) {
        w.Lmnu_Click(heading);
        EXPECT_EQ(w.frontPage(), 5);
    }
    w.Lmnu_Click(3);
    EXPECT_EQ(w.frontPage(), 3);
    EXPECT_TRUE(w.Fr[3]->isVisibleTo(&w));
    EXPECT_FALSE(w.Fr[5]->isVisibleTo(&w));

    // Channel selection and hiding.
    w.TrackSel_MouseDown(3, 1, 0, 0, 0);
    EXPECT_EQ(ActiveChannel, 3);
    EXPECT_EQ(w.setupChannel(), 3);
    EXPECT_FALSE(w.TrackHide[3]->isEnabled());
    EXPECT_TRUE(w.TrackHide[0]->isEnabled());
    EXPECT_FALSE(w.TrackSel[0]->isChecked());
    w.TrackHide[5]->setChecked(true);
    EXPECT_EQ(TrackHidden[5], vbTrue);
    w.TrackSel_MouseMove(10, 0, 0, 0, 0);
    EXPECT_EQ(w.TrackSel[10]->toolTip(), QStringLiteral("Percussion Channel 3"));
    w.TrackSel_MouseMove(3, 0, 0, 0, 0);
    EXPECT_EQ(w.TrackSel[3]->toolTip(), QStringLiteral("Channel 4 (Active)"));
}

} // namespace
} // namespace melvora
