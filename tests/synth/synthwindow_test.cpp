// The keyboard window: load and unload, toolbar dispatcher and looks, panels
// that silence the keys, grips and docking, the value sliders.
#include "synth_test_support.h"
#include "window_pointer.h"

#include "platform/settings.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "synth/synthwindow.h"
#include "framework/framework.h"
#include "framework/tooltip.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace melvora {
namespace {

using test::KeyboardTest;

class SynthWindowTest : public KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        composerWindow().install(&composer);
    }
    void TearDown() override
    {
        delete w;
        composerWindow().forget(&composer);
        KeyboardTest::TearDown();
    }
    FrmSynth& open()
    {
        w = openKeyboard();
        w->Form_Resize();
        midi().clear();
        return *w;
    }
    FrmSynth* w = nullptr;
    test::ComposerStandIn composer;
};

TEST_F(SynthWindowTest, LoadInstallsSendsVolumeAndPlacesFromTheSettings)
{
    SaveSetting(SettingsSection, "formS width", "1000");   // below 30 % of 19200
    SaveSetting(SettingsSection, "Volume", "90");
    w = new FrmSynth();
    w->screenWidthTwips = [] { return 19200; };
    w->screenHeightTwips = [] { return 14400; };
    w->Form_Load();
    EXPECT_TRUE(SynthOpen);
    EXPECT_EQ(&frmsynth().get(), static_cast<SynthWindow*>(w));
    const QStringList s = sent();
    EXPECT_TRUE(s.contains("C9 00 00"));
    EXPECT_TRUE(s.contains("B0 07 5A"));
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS left"), QString()), "500");
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS top"), QString()), "500");
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS Width"), QString()), "18200");
    const int loadHeight = (w->Picture6->y() + 51 + 107 + 11) * 15;   // 2955 with the page area's top at 28
    EXPECT_EQ(w->heightTwips(), loadHeight);
    EXPECT_FALSE(w->Picture2->isVisible());

    w->close();
    EXPECT_FALSE(SynthOpen);
    EXPECT_FALSE(frmsynth().loaded());
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS Height"), QString()), QString::number(loadHeight));
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("keyfile"), QString()), "None");
}

TEST_F(SynthWindowTest, ResizeLaysOutOnceAndFillsTheKeyBox)
{
    FrmSynth& f = open();
    const int before = f.layoutRuns();
    f.resize(900, f.height());
    EXPECT_EQ(f.layoutRuns(), before + 1);
    const QRect box = f.Picture1->geometry();
    EXPECT_EQ(box.width(), f.Picture6->width() - 12);
    EXPECT_DOUBLE_EQ(f.Picture1->keyPlaces()[0].key.width(), box.width() * 15 / 26.0);
    // Hidden: nothing happens.
    f.hide();
    f.Form_Resize();
    EXPECT_EQ(f.layoutRuns(), before + 1);
}

TEST_F(SynthWindowTest, MouseAndPcKeysPlayAndLight)
{
    FrmSynth& f = open();
    f.Picture1->onKeyDown(0, 1, 0, 0, 0);
    EXPECT_TRUE(f.Picture1->held(0));
    f.Picture1->onKeyUp(0, 1, 0, 0, 0);
    EXPECT_FALSE(f.Picture1->held(0));
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));
}

TEST_F(SynthWindowTest, ToolbarDispatcher)
{
    FrmSynth& f = open();
    // Out of range: only the menu-bar rest.
    f.Lmnu[2]->move(50, 10);
    f.Lb1_Click(0);
    f.Lb1_Click(16);
    EXPECT_EQ(f.Lmnu[2]->pos(), QPoint(f.mnuBtn[2]->x(), f.mnuBtn[2]->y() + 1));
    EXPECT_TRUE(sent().isEmpty());
    // Recording on: 5..9 disabled; off again: enabled and face 4 hover.
    f.Lb1_Click(4);
    EXPECT_EQ(f.face(4), FrmSynth::Face::Pressed);
    EXPECT_EQ(f.Label8->text(), "ON");
    for (int i = 5; i <= 9; ++i) EXPECT_FALSE(f.Lb1[i]->isEnabled()) << i;
    f.Lb1_Click(4);
    EXPECT_EQ(f.face(4), FrmSynth::Face::Hover);
    EXPECT_EQ(f.Label8->text(), "OFF");
    for (int i = 5; i <= 9; ++i) EXPECT_TRUE(f.Lb1[i]->isEnabled()) << i;
    // Loop toggles Check5; stop clears loop and pause, and with nothing
    // playing the stop is over at once.
    f.Lb1_Click(6);
    EXPECT_TRUE(f.Check5->isChecked());
    EXPECT_EQ(f.face(6), FrmSynth::Face::Pressed);
    f.Lb1_Click(9);
    EXPECT_FALSE(f.Check5->isChecked());
    EXPECT_FALSE(f.Check4->isChecked());
    EXPECT_EQ(f.face(6), FrmSynth::Face::Normal);
    EXPECT_EQ(f.face(9), FrmSynth::Face::Normal);
    // Stop all sound.
    midi().clear();
    f.Lb1_Click(13);
    EXPECT_EQ(resets(), 1);
    // Busy: nothing.
    IsBusy = true;
    f.Lb1_Click(11);
    EXPECT_FALSE(f.Picture2->isVisible());
    IsBusy = false;
    f.Lb1_Click(11);
    EXPECT_TRUE(f.Picture2->isVisible());
}

TEST_F(SynthWindowTest, CloseButtonShowsTheComposerFirst)
{
    FrmSynth& f = open();
    f.Lb1_Click(15);
    EXPECT_EQ(composer.shows, 1);
    EXPECT_FALSE(SynthOpen);
    FrmSynth* g = new FrmSynth();
    g->Form_Load();
    g->imgTitleClose_Click();
    EXPECT_EQ(composer.shows, 1);
    EXPECT_FALSE(SynthOpen);
    delete g;
}

TEST_F(SynthWindowTest, HoverLooks)
{
    FrmSynth& f = open();
    if (!f.Picture2->isVisible()) f.Command3_Click();   // the tool pages, with the recorder's buttons
    f.showToolPage(2);
    test::WindowPointer p;
    f.setFace(4, FrmSynth::Face::Pressed);
    p.moveTo(f.Lb1[3]);   // on page 1, under page 2: the pointer cannot reach it
    EXPECT_NE(p.widgetUnder(), f.Lb1[3]);
    f.showToolPage(1);
    p.moveTo(f.Lb1[3], QPoint(4, 4));
    EXPECT_EQ(f.face(3), FrmSynth::Face::Hover);
    EXPECT_EQ(f.face(4), FrmSynth::Face::Normal);   // pressed or not
    f.showToolPage(2);
    f.setFace(6, FrmSynth::Face::Pressed);
    p.moveTo(f.Lb1[7]);
    EXPECT_EQ(f.face(7), FrmSynth::Face::Hover);
    EXPECT_EQ(f.face(6), FrmSynth::Face::Pressed);
    EXPECT_EQ(f.LastHintIndex, 7);
    EXPECT_EQ(TipTitle, "Play");
    // The same button again: nothing new.
    f.setFace(7, FrmSynth::Face::Normal);
    p.moveTo(f.Lb1[7], QPoint(3, 3));
    EXPECT_EQ(f.face(7), FrmSynth::Face::Normal);
    p.press();
    EXPECT_EQ(f.LastHintIndex, 0);
    EXPECT_EQ(f.face(7), FrmSynth::Face::Pressed);
    // A move with the button held: no hover look.
    p.moveTo(f.Lb1[7], QPoint(5, 5));
    EXPECT_EQ(f.face(7), FrmSynth::Face::Pressed);
    // The timer leaves pressed faces alone.
    f.setFace(11, FrmSynth::Face::Hover);
    f.Timer1_Timer();
    EXPECT_EQ(f.face(11), FrmSynth::Face::Normal);
    EXPECT_EQ(f.face(7), FrmSynth::Face::Pressed);
    // Released over "Pause": no click, and the face is back as it was.
    p.glideTo(f.Lb1[8], QPoint(-1, -1), 3);
    p.release();
    EXPECT_EQ(f.face(7), FrmSynth::Face::Normal);
    // Standard tooltips when asked for.
    ToolTextType = 2;
    p.moveTo(f.Lb1[15]);
    EXPECT_EQ(f.Lb1[15]->toolTip(), "Close Keyboard");
}

TEST_F(SynthWindowTest, FrameResetsOncePerEntryAndOnlyWhenSomethingSounds)
{
    FrmSynth& f = open();
    f.Picture5_MouseMove();
    f.Picture5_MouseMove();
    EXPECT_EQ(resets(), 0);
    // Leave, hold a key, enter: one reset, however often the pointer moves.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.Picture5, &leave);
    f.Picture1->onKeyDown(5, 1, 0, 0, 0);
    f.Picture5_MouseMove();
    f.Picture5_MouseMove();
    f.Picture5_MouseMove();
    EXPECT_EQ(resets(), 1);
    EXPECT_FALSE(f.Picture1->held(5));
}

TEST_F(SynthWindowTest, HelpKeepsTheWorkingFolder)
{
    FrmSynth& f = open();
    const QString before = QDir::currentPath();
    f.Lb1_Click(14);
    f.imgTitleHelp_Click();
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(program().helpPages.size(), 2u);
}

TEST_F(SynthWindowTest, OnlyGripsZeroAndOneResizeAndDockingFollowsTheComposer)
{
    FrmSynth& f = open();
    f.setGeometry(100, 100, 700, 197);
    for (int g = 2; g < 8; ++g) {
        f.Resizer_MouseDown(g);
        f.Resizer_MouseUp(g);
        EXPECT_EQ(f.geometry(), QRect(100, 100, 700, 197)) << g;
    }
    // Not docked: a move over a grip changes nothing.
    f.composerGeometryTwips = [] { return QRect(1500, 1500, 9000, 6000); };
    KeyboardDocked = false;
    f.Resizer_MouseMove(3);
    EXPECT_EQ(f.geometry(), QRect(100, 100, 700, 197));
    KeyboardDocked = true;
    f.Resizer_MouseMove(3);
    EXPECT_EQ(f.geometry(), QRect(100, 500, 600, 197));
    KeyboardDocked = false;
}

TEST_F(SynthWindowTest, AReopenedWindowSelectsTheOctaveTheKeysPlayIn)
{
    FrmSynth& k = open();
    QRadioButton* two = k.Option5[4];
    ASSERT_EQ(two->text(), QStringLiteral("2"));
    QTest::mouseClick(k.windowHandle(), Qt::LeftButton, Qt::NoModifier, two->mapTo(&k, two->rect().center()));
    EXPECT_EQ(SynthOctaveShift, 24);
    delete w;
    w = nullptr;
    FrmSynth& again = open();
    EXPECT_EQ(SynthOctaveShift, 24);   // the shift outlives the window
    EXPECT_TRUE(again.LblOctave->text().endsWith(QStringLiteral("2")));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(again.Option5[size_t(i)]->isChecked(), i == 4) << i;
}

TEST_F(SynthWindowTest, ChordMarksStandApart)
{
    FrmSynth& k = open();
    k.showToolPage(3);
    for (size_t i = 0; i + 1 < k.optChord.size(); ++i) {
        EXPECT_FALSE(k.optChord[i]->geometry().intersects(k.optChord[i + 1]->geometry())) << i;
        EXPECT_EQ(k.optChord[i + 1]->x() - k.optChord[i]->x(), 10) << i;   // one mark per slider step
    }
}

TEST_F(SynthWindowTest, ValueSliders)
{
    FrmSynth& f = open();
    f.showToolPage(3);
    const int W = f.LblCrd->trackLength();
    f.LblCrd->MouseDown(1, W + 50);
    f.LblCrd->MouseUp();
    EXPECT_EQ(f.Text4->text(), "10");
    EXPECT_EQ(f.LblChord->text(), " Octave");
    EXPECT_TRUE(f.optChord[10]->isChecked());
    f.LblCrd->MouseDown(2, 10);
    EXPECT_EQ(f.Text4->text(), "0");
    EXPECT_EQ(f.LblChord->text(), " Note");
    EXPECT_EQ(f.engine.chordType(), "0");

    Tempo = 100;
    f.LblTempo->MouseDown(1, -20);
    EXPECT_EQ(Tempo, 4);   // the left end: the first step, a tempo that plays
    f.LblTempo->MouseMove(1, 10000);
    EXPECT_EQ(Tempo, 500);
    f.LblTempo->MouseMove(2, 0);
    EXPECT_EQ(f.Text8->text(), "200");
    EXPECT_EQ(Tempo, 500);
    f.LblTempo->MouseUp();

    f.LblSpeed->MouseDown(1, -5);
    EXPECT_EQ(f.Text2->text(), "13");
    f.LblSpeed->MouseMove(1, 1000);
    EXPECT_EQ(f.Text2->text(), "1");
    f.LblSpeed->MouseUp();
    // Without a press, moves do nothing.
    f.LblSpeed->MouseMove(1, 0);
    EXPECT_EQ(f.Text2->text(), "1");

    f.LblOct->MouseDown(1, 1000);
    EXPECT_EQ(SynthOctaveShift, 10);
    EXPECT_EQ(f.LblOctave->text(), "5");
    f.LblOct->MouseDown(2, 0);
    EXPECT_EQ(SynthOctaveShift, 0);
    EXPECT_EQ(f.LblOctave->text(), "0");
}

// A point of `page` where no control lies: a click there lands on the page.
QPoint blankSpot(QWidget* page)
{
    for (int y = 4; y < page->height(); y += 6)
        for (int x = 4; x < page->width(); x += 6)
            if (!page->childAt(QPoint(x, y))) return QPoint(x, y);
    return QPoint(-1, -1);
}

TEST_F(SynthWindowTest, CompressBoxAndSliderShowTheValueInUse)
{
    FrmSynth& f = open();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QWidget* page = f.Text12->parentWidget();
    {   // the tool page that holds the box in front
        test::WindowPointer pointer;
        for (int i = 1; i <= 4; ++i) {
            f.showToolPage(i);
            pointer.moveTo(f.Text12);
            if (pointer.widgetUnder() == f.Text12) break;
        }
        ASSERT_EQ(pointer.widgetUnder(), f.Text12);
    }
    const QPoint blank = blankSpot(page);
    ASSERT_GE(blank.x(), 0);
    ValueSlider* s = f.LblFileSpeed;
    const auto thumbFor = [s](double C) { return int((C - 1) / 6 * s->freeLength()); };
    // At load the thumb stands where 2.5 lies on the track (1 to 7).
    EXPECT_EQ(f.Text12->text(), "2.5");
    EXPECT_NEAR(s->thumbOffset(), thumbFor(2.5), 1);
    // Typed, then left by Enter or by a click on blank page space: a number
    // is brought into 1..7, a text without one gives the value in use back;
    // the box shows what is used and the thumb stands there.
    enum class Leave { Enter, BlankPage };
    const struct { const char* typed; Leave leave; const char* shown; double C; } cases[] = {
        {"1", Leave::Enter, "1", 1},       {"7", Leave::BlankPage, "7", 7},   {"9", Leave::Enter, "7", 7},
        {"abc", Leave::BlankPage, "7", 7}, {"0.5", Leave::BlankPage, "1", 1}, {"4", Leave::Enter, "4", 4},
        {"3.25", Leave::BlankPage, "3.25", 3.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed ") + c.typed);
        test::WindowPointer pointer;
        pointer.click(f.Text12);
        ASSERT_EQ(f.focusWidget(), f.Text12);
        test::retype(f.windowHandle(), c.typed);
        if (c.leave == Leave::Enter) QTest::keyClick(f.windowHandle(), Qt::Key_Return);
        else pointer.click(page, blank);
        EXPECT_EQ(f.Text12->text(), QLatin1String(c.shown));
        EXPECT_NEAR(s->thumbOffset(), thumbFor(c.C), 1);
    }
    // The slider writes what it stands for into the box, as before.
    s->MouseDown(1, s->trackLength() + 10);
    s->MouseUp();
    EXPECT_EQ(f.Text12->text(), "7");
    s->MouseDown(2, 0);
    EXPECT_EQ(f.Text12->text(), "2.5");
    EXPECT_NEAR(s->thumbOffset(), thumbFor(2.5), 1);
}

// The keyboard is activated as it first shows, right after its load applied
// the skin: the activation re-applies the skin only when the window does not
// show it already. The title backdrop, hidden by hand after the load, stands
// for a piece left as it was: re-applying the skin shows it again.
TEST_F(SynthWindowTest, ActivationReappliesTheSkinOnlyWhenTheWindowDoesNotShowItAlready)
{
    enum class Change { Nothing, Skin, InactiveLook, Size };
    const struct { const char* name; Change change; bool reapplied; } cases[] = {
        {"nothing since the load", Change::Nothing, false},
        {"another skin chosen", Change::Skin, true},
        {"loaded with the inactive look", Change::InactiveLook, true},
        {"resized before it shows", Change::Size, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSetting(SettingsSection, SkinTypeKey, QString::number(Skin::Gunmetal));
        // The composer active as its button opens the keyboard, or another
        // window left active.
        FormActiveFlag = c.change != Change::InactiveLook;
        w = new FrmSynth();
        w->screenWidthTwips = [] { return 19200; };
        w->screenHeightTwips = [] { return 14400; };
        w->Form_Load();
        FrmSynth& f = *w;
        ASSERT_TRUE(f.Ibak1);
        f.Ibak1->hide();
        if (c.change == Change::Skin) SaveSetting(SettingsSection, SkinTypeKey, QString::number(Skin::Riveted));
        if (c.change == Change::Size) f.resize(f.width() - 120, f.height());
        f.show();
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_EQ(f.Ibak1->isVisibleTo(&f), c.reapplied);
        delete w;
        w = nullptr;
    }
}

} // namespace
} // namespace melvora
