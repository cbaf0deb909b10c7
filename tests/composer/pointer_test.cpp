// The composer under a pointer that goes through the window the way the
// window system sends it: every tip the toolbars and the channel panel give
// shows where the pointer rests, in the balloon and in the plain style; the
// scroll thumbs scroll and never move the window; faces and menu labels rest
// again whichever way the pointer leaves; bad input leaves nothing stuck.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/contexthelp.h"
#include "composer/effectsliders.h"
#include "composer/dispatch.h"
#include "composer/menuholder.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace melvora {
namespace {

class ComposerPointerTest : public test::ComposerFixture {
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        load();
        w->Show();
        w->setGeometry(0, 0, 1267, 997);
        QApplication::processEvents();
        if (isFrmsetupLoaded()) unloadFrmsetup();
        QApplication::processEvents();
    }
    ComposerToolbars& t() { return *w->toolbars; }
    // Brings the toolbar that holds button i to the front with a real click
    // on its switch (18 Melody Maker, 19 effects, 20 editing).
    void front(test::WindowPointer& p, int i)
    {
        int sw = 0;
        if (i == 23 || i == 24) sw = 18;
        else if (i == 21 || i == 22) sw = 19;
        else if (i >= 25 && i <= 42) sw = 20;
        if (sw) p.click(t().Lb1[static_cast<size_t>(sw)]);
        p.moveTo(w->Picmain, QPoint(300, 300));   // off the buttons
        p.hoverTicks(2);
    }
    // Shows the percussion tableau where it is hidden; whether it lies in view.
    bool showPercussionTableau()
    {
        if (!inView(w->Beatbox)) {
            w->setBeatboxVisible(true);
            w->Form_Resize();
            QApplication::processEvents();
        }
        return inView(w->Beatbox);
    }
    // Whether the widget lies within the window (a panel may lie below it).
    bool inView(QWidget* c) const
    {
        return c->isVisibleTo(w) && w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size()));
    }
};

struct ButtonTip {
    int index;
    const char* title;
    const char* text;
};

const ButtonTip buttonTips[] = {
    {1, "Clear", "Clear all notes"},
    {2, "Open", "Open Score File (sng)"},
    {3, "Save", "Save as  Score (sng) or MIDI file (mid)"},
    {4, "Editing Toolbar", "Show/Hide Editing Toolbar"},
    {5, "Undo", "Undo Last note"},
    {6, "Return", "Return to Start"},
    {7, "Play", "Play notes from Start"},
    {8, "Pause", "Pause Playing Notes"},
    {9, "Stop", "Stop Playing Notes"},
    {10, "Stop sound", "Stop all sound"},
    {11, "Setup", "Setup Toolbar"},
    {12, "Record", "Recording Toolbar"},
    {13, "Keyboard", "Open the Keyboard"},
    {14, "Notation", "Write Notation"},
    {15, "Tutorial ", "Tutorial Wizard"},
    {16, "Help", "Help Resources"},
    {17, "Exit", "Exit Melvora Music Studio"},
    {18, "Melody Maker", "Show Melody MakerToolbar"},
    {19, "Single Note Effects", "Show Single Note EffectsToolbar"},
    {20, "EditingToolbar", "Show Score EditingToolbar"},
    {21, "Undo", "Undo all Single Note Effects"},
    {23, "Create Melody", "Final Step: Click button to Create Melody"},
    {24, "Undo", "Undo Melody"},
    {26, "Copy Notes", "Use your mouse to select notes. \r\nThen click this button to COPY"},
    {32, "Clear", "Clear all notes"},
    {33, "Open", "Open Score File (sng)"},
    {34, "Save Score", "Save as  Score (sng) or MIDI file (mid)"},
    {36, "Play Segment", "Play a Selected Segment of the score"},
    {39, "Rewind", "Return to Start (Rewind)"},
};

TEST_F(ComposerPointerTest, OpenAsksToSaveAChangedSongBeforeItsFileDialog)
{
    // Another song on disk to open: one note on channel 1.
    const QString other = folder() + QStringLiteral("/other.sng");
    NoteArray(1, 7) = 70;
    CurrentFileName = other;
    form1().SavePoliFile();
    const QString saved = folder() + QStringLiteral("/kept.sng");
    const QString open = QStringLiteral("Open Score File");
    const QString save = QStringLiteral("Save music file");

    enum Road { Toolbar, FileMenu };
    struct Case {
        const char* what;
        Road road;
        bool changed;
        int answer;          // to "Do you want to save your composition?"; 0: not asked
        bool saveCancelled;
        QStringList dialogsShown;
        bool opened;
    };
    const Case cases[] = {
        {"unchanged song", Toolbar, false, 0, false, {open}, true},
        {"No opens", Toolbar, true, vbNo, false, {open}, true},
        {"Cancel opens nothing", Toolbar, true, vbCancel, false, {}, false},
        {"Yes, save cancelled", Toolbar, true, vbYes, true, {save}, false},
        {"Yes saves, then opens", Toolbar, true, vbYes, false, {save, open}, true},
        {"File menu, Cancel", FileMenu, true, vbCancel, false, {}, false},
        {"File menu, Yes saves, then opens", FileMenu, true, vbYes, false, {save, open}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(saved);
        resetSongState();
        NoteArray(0, 5) = 60;
        form1().SongChanged = c.changed;
        CurrentFileName = folder() + QStringLiteral("/mine.sng");
        msgs().clear();
        dialogs().clear();
        if (c.answer) msgs().queueAnswer(c.answer);
        if (c.answer == vbYes) {
            if (c.saveCancelled) dialogs().queueCancel();
            else dialogs().queueAnswer(saved, 1);
        }
        dialogs().queueAnswer(other);

        if (c.road == Toolbar) {
            test::WindowPointer p;
            p.click(t().Lb1[2]);
        } else {
            Frmmenu().mnuOpen->trigger();
        }
        QApplication::processEvents();

        if (c.answer) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Do you want to save your composition?"));
            EXPECT_EQ(msgs().shown()[0].style, vbYesNoCancel | vbQuestion);
        } else {
            EXPECT_TRUE(msgs().shown().empty());
        }
        QStringList titles;
        for (const FileDialogRequest& r : dialogs().shown()) titles << r.title;
        EXPECT_EQ(titles, c.dialogsShown);
        EXPECT_EQ(QFileInfo::exists(saved), c.answer == vbYes && !c.saveCancelled);
        EXPECT_EQ(NoteArray(1, 7), c.opened ? 70 : -1);
        EXPECT_EQ(NoteArray(0, 5), c.opened ? -1 : 60);
        EXPECT_EQ(CurrentFileName, c.opened ? other : folder() + QStringLiteral("/mine.sng"));
    }
}

TEST_F(ComposerPointerTest, AFileThatIsNoSongLeavesTheWindowAsItWas)
{
    const QString midi = folder() + QStringLiteral("/tune.mid");
    QFile f(midi);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14));
    f.close();
    NoteArray(0, 5) = 60;
    CurrentFileName = folder() + QStringLiteral("/mine.sng");
    const QString title = w->windowTitle();
    dialogs().queueAnswer(midi);
    test::WindowPointer p;
    p.click(t().Lb1[2]);
    QApplication::processEvents();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(midi));
    EXPECT_TRUE(msgs().shown()[0].text.contains(QStringLiteral("is not a song file")));
    EXPECT_EQ(NoteArray(0, 5), 60);
    EXPECT_EQ(CurrentFileName, folder() + QStringLiteral("/mine.sng"));
    EXPECT_EQ(w->windowTitle(), title);
}

TEST_F(ComposerPointerTest, EveryToolbarButtonShowsItsTipWherethePointerRestsInEveryStyle)
{
    for (int style : {1, 0, 2}) {
        SCOPED_TRACE(style);
        ToolTextType = static_cast<int16_t>(style);
        test::WindowPointer p;
        int shownFront = 0;
        for (const ButtonTip& b : buttonTips) {
            SCOPED_TRACE(b.index);
            QWidget* label = t().Lb1[static_cast<size_t>(b.index)];
            ASSERT_NE(label, nullptr);
            const int group = b.index >= 25 ? 20 : (b.index == 23 || b.index == 24) ? 18 : (b.index == 21) ? 19 : 0;
            // The switch column and the lower toolbars come with the bottom
            // panel, which the editing toolbar's switch (button 4) shows.
            if (b.index >= 18 && !inView(label)) {
                p.click(t().Lb1[4]);
                p.moveTo(w->Picmain, QPoint(300, 300));
            }
            if (group != shownFront && group) {
                front(p, b.index);
                shownFront = group;
            }
            ASSERT_TRUE(p.showsTip(label, b.title, b.text));
            if (style != 2) {
                EXPECT_EQ(SharedToolTip->ToolTipStyle(), style);
                // Never the strip's own tip beside ours.
                EXPECT_NE(p.plainTip(), QStringLiteral("Right click for menu"));
            }
            EXPECT_EQ(t().face(b.index), 1);   // raised while the pointer is on it
        }
        // The pointer jumps out of the window: no tip stays and every face rests.
        p.leaveWindow();
        EXPECT_FALSE(test::WindowPointer::tipShown());
        for (const ButtonTip& b : buttonTips) EXPECT_EQ(t().face(b.index), 0) << b.index;
    }
}

TEST_F(ComposerPointerTest, ChannelAndInstrumentControlsShowTheirTipsInEveryStyle)
{
    // The channel switches give the shared tip in the plain style too, with
    // their own plain tip beside it; every other control gives one or the other.
    struct Row { QWidget* control; const char* title; const char* text; bool sharedAlsoPlain; };
    const Row rows[] = {
        {w->Label8[0], "Select Channel", "Left Click to activate Channel 1\r\nRight click to Activate/Deactivate Channel 1", false},
        {w->chkChannel[0], "Select Channel", "Click to Select Channel 1", true},
        {w->Label8[10], "Select Channel", "Left Click to activate Channel 10\r\nRight click to Activate/Deactivate Channel 10", false},
        {w->chkChannel[3], "Select Channel", "Click to Select Channel 4", true},
        {w->Chkmelody, "Melody Channels", "Click to Select  All Melody Channels", false},
        {w->chkChannel[7], "Select Channel", "Click to Select Channel 8", true},
        {w->LblTrk, "Active Channel", "Channel 1 is the current active channel", false},
        {w->chkChannel[8], "Select Channel", "Click to Select Channel 9", true},
        {w->Chkperc, "Percussion Channels", "Click to Select  All Percussion Channels", false},
        {w->chkChannel[10], "Select Channel", "Click to Select Channel 10", true},
        {w->chkChannel[12], "Select Channel", "Click to Select Channel 12", true},
        {w->CmdInst, "Instrument", "Select Single note Instrument", false},
        {w->chkChannel[1], "Select Channel", "Click to Select Channel 2", true},
    };
    for (int style : {1, 0, 2}) {
        SCOPED_TRACE(style);
        ToolTextType = static_cast<int16_t>(style);
        test::WindowPointer p;
        if (!inView(w->Label8[0])) p.click(t().Lb1[4]);   // the bottom panel with the channel bar
        front(p, 21);                                       // the effects toolbar with the instrument button
        // The window's own timers (the 10 ms face and tip reset) fire between
        // the pointer's moves, as under a real pointer.
        p.setPace([this] { wait(0.02); });
        for (const Row& r : rows) {
            ASSERT_NE(r.control, nullptr);
            SCOPED_TRACE(r.text);
            p.moveTo(r.control);
            // A control the user cannot reach is a fault, not a reason to skip.
            ASSERT_EQ(p.widgetUnder(), r.control) << "the channel panel's control is hidden or covered";
            if (style == 2 && r.sharedAlsoPlain) {
                ASSERT_TRUE(p.restOn(r.control)) << "no shared tip in the plain style";
                EXPECT_EQ(SharedToolTip->title(), QLatin1String(r.title));
                EXPECT_EQ(SharedToolTip->text(), QLatin1String(r.text));
                EXPECT_EQ(p.plainTip(), QLatin1String(r.text));
            } else {
                EXPECT_TRUE(p.showsTip(r.control, r.title, r.text));
            }
        }
        p.leaveWindow();
        EXPECT_FALSE(test::WindowPointer::tipShown());
    }
}

TEST_F(ComposerPointerTest, HintsOfTheMelodyMakerChannelsAndEffectsCarryTheInformationSign)
{
    // These tips are hints: their icon is the blue information sign, never
    // the red error sign.
    ToolTextType = TipLook::Rectangle;
    test::WindowPointer p;
    p.setPace([this] { wait(0.02); });
    auto iconInk = [](const QImage& tip, QRect r) {
        int red = 0, blue = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = tip.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
                if (c.blue() > 150 && c.red() < 90) ++blue;
            }
        return std::pair{red, blue};
    };
    struct Row { int toolbar; QWidget* control; const char* title; };
    const Row rows[] = {
        {23, t().ILength, nullptr},
        {21, w->CmdInst, "Instrument"},
        {21, w->LblTrk, "Active Channel"},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.control, nullptr);
        SCOPED_TRACE(r.control->objectName().toStdString());
        if (!inView(r.control)) p.click(t().Lb1[4]);   // the bottom panel
        front(p, r.toolbar);
        p.moveTo(r.control);
        ASSERT_EQ(p.widgetUnder(), r.control) << "the control is hidden or covered";
        ASSERT_TRUE(p.restOn(r.control));
        if (r.title) {
            EXPECT_EQ(SharedToolTip->title(), QLatin1String(r.title));
        }
        ASSERT_NE(SharedToolTip->tipWindow(), nullptr);
        const QRect icon = SharedToolTip->iconRect();
        ASSERT_FALSE(icon.isEmpty());
        const auto [red, blue] = iconInk(SharedToolTip->tipWindow()->picture(), icon);
        EXPECT_EQ(red, 0);
        EXPECT_GT(blue, icon.width() * icon.height() / 8);
        p.leaveWindow();
        wait(0.1);
    }
}

TEST_F(ComposerPointerTest, NoteCountFollowsEveryEditThatMovesTheSongsEnd)
{
    // Three notes drawn on channel 1 with the pointer, then the editing
    // toolbar's copy, insert, overwrite and cut, each through its button.
    test::WindowPointer p;
    if (!inView(t().Lb1[26])) p.click(t().Lb1[4]);
    front(p, 26);
    const int row = w->MusicBox->height() / 3;
    for (int col : {0, 2, 4}) p.click(w->MusicBox, QPoint(col * 12 + 4, row));
    for (int col : {0, 2, 4}) ASSERT_GE(NoteArray(0, col), 0) << col;
    const auto songEnd = [] {
        long end = 0;
        for (int c = 0; c < 13; ++c)
            for (long s = 0; s <= NumNotes; ++s)
                if (NoteArray(c, s) >= 0) end = std::max(end, s + 1);
        return QString::number(end) + QStringLiteral(" Notes");
    };
    EXPECT_EQ(w->LblNumnotes->text(), songEnd());
    struct Edit { const char* what; int button; int from, to; };   // the steps the pointer marks
    const Edit edits[] = {
        {"insert the copy at step 3", 28, 2, 2},
        {"overwrite from step 31", 29, 30, 30},
        {"cut steps 1 to 10", 27, 0, 10},
    };
    p.click(t().Lb1[25]);                         // select mode
    p.click(w->MusicBox, QPoint(4, row));         // the selection starts at step 1
    p.click(t().Lb1[26]);                         // copy (16 steps)
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const QString before = w->LblNumnotes->text();
        if (EditMode != 2) p.click(t().Lb1[25]);
        p.drag(w->MusicBox, QPoint(e.from * 12 + 4, row), w->MusicBox, QPoint(e.to * 12 + 4, row), 4);
        p.click(t().Lb1[static_cast<size_t>(e.button)]);
        EXPECT_NE(songEnd(), before) << "the edit did not move the song's end";
        EXPECT_EQ(w->LblNumnotes->text(), songEnd());
    }
}

// A tempo typed into the setup window, its box not left, then Play on the
// composer: the song plays at the typed tempo, and the box shows it.
TEST_F(ComposerPointerTest, ATempoTypedInTheSetupWindowIsTheTempoOfThePlayThatFollows)
{
    test::WindowPointer p;
    const int row = w->MusicBox->height() / 3;
    for (int col : {0, 1, 2, 3}) p.click(w->MusicBox, QPoint(col * 12 + 4, row));
    FrmSetupWindow& setup = frmsetup();
    setup.move(w->width() - setup.width() - 40, w->height() - setup.height() - 40);
    setup.show();
    setup.Lmnu_Click(2);   // the "Timing" page
    setup.activateWindow();
    QApplication::processEvents();
    p.leaveWindow();
    p.click(setup.TempoLabelCtl);
    ASSERT_EQ(setup.focusWidget(), setup.TempoLabelCtl);
    test::retype(setup.windowHandle(), "250");
    ASSERT_EQ(Tempo, 100);
    const double start = vclock().now();
    p.leaveWindow();
    p.click(t().Lb1[7]);   // Play
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(Tempo, 250);
    EXPECT_EQ(setup.TempoLabelCtl->text(), QStringLiteral("250"));
    EXPECT_FALSE(setup.TempoLabelCtl->hasFocus());
    // Four steps and the closing wait at 250 beats take a third of a second;
    // at the old 100 they would take more than twice as long.
    const double played = vclock().now() - start;
    EXPECT_GT(played, 0.2);
    EXPECT_LT(played, 0.5);
}

TEST_F(ComposerPointerTest, TheThumbsScrollAndNeverMoveTheWindow)
{
    // A long song, so that there is something to scroll to.
    SongLength = 4000;
    w->setScrollMax(4000);
    QApplication::processEvents();
    test::WindowPointer p;
    const QPoint at = w->pos();
    // A press on the horizontal strip alone changes nothing.
    const int h0 = w->HScroll1->value();
    bool dragged = false;
    QTimer guard;   // a window drag would wait in a loop of its own for the release
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dragged = true; p.release(); });
    guard.start(0);
    p.moveTo(w->Label10, QPoint(20, 5));
    p.press();
    EXPECT_FALSE(dragged) << "the press on the thumb strip started a window drag";
    guard.stop();
    EXPECT_EQ(w->HScroll1->value(), h0);
    // Dragging along it scrolls, the window stays.
    p.glideTo(w->Label10, QPoint(w->Label10->width() / 2, 5), 10);
    p.release();
    EXPECT_GT(w->HScroll1->value(), h0);
    EXPECT_EQ(w->pos(), at);
    // A right-button drag moves nothing.
    const int h1 = w->HScroll1->value();
    p.moveTo(w->Label10, QPoint(20, 5));
    p.press(Qt::RightButton);
    p.glideTo(w->Label10, QPoint(w->Label10->width() - 20, 5), 4);
    p.release(Qt::RightButton);
    EXPECT_EQ(w->HScroll1->value(), h1);

    // The vertical strip: a press alone already moves the view.
    dragged = false;
    guard.start(0);
    p.moveTo(w->Label13, QPoint(9, w->Label13->height() - 10));
    p.press();
    EXPECT_FALSE(dragged);
    guard.stop();
    p.release();
    const int low = w->VScroll1->value();
    p.moveTo(w->Label13, QPoint(9, 10));
    p.press();
    const int high = w->VScroll1->value();
    EXPECT_LT(high, low);
    p.glideTo(w->Label13, QPoint(9, w->Label13->height() / 2), 6);
    p.release();
    EXPECT_GT(w->VScroll1->value(), high);
    EXPECT_EQ(w->pos(), at);
}

TEST_F(ComposerPointerTest, FacesAndMenuLabelsRestWhicheverWayThePointerLeaves)
{
    test::WindowPointer p;
    // Straight from one button to its neighbour's neighbour: the first rests.
    p.moveTo(t().Lb1[7]);
    EXPECT_EQ(t().face(7), 1);
    p.moveTo(t().Lb1[9]);
    EXPECT_EQ(t().face(7), 0);
    EXPECT_EQ(t().face(9), 1);
    // Out of the window in one jump.
    p.leaveWindow();
    EXPECT_EQ(t().face(9), 0);
    // Pressed on Pause, released over Stop: nothing clicked, nothing stays down.
    p.moveTo(t().Lb1[8]);
    p.press();
    EXPECT_EQ(t().face(8), 2);
    p.glideTo(t().Lb1[9], QPoint(-1, -1), 3);
    p.release();
    EXPECT_EQ(t().face(8), 0);
    p.moveTo(t().Lb1[9], QPoint(4, 4));   // the next move over Stop lights it
    EXPECT_EQ(t().face(9), 1);
    // Menu labels: Tools, then File, then away; neither stays lit.
    p.moveTo(w->Lmnu[3]);
    EXPECT_EQ(w->mnuBtn[3]->buttonState(), MouseLabel::ButtonState::Up);
    p.moveTo(w->Lmnu[1]);
    EXPECT_EQ(w->mnuBtn[3]->buttonState(), MouseLabel::ButtonState::Normal);
    EXPECT_EQ(w->mnuBtn[1]->buttonState(), MouseLabel::ButtonState::Up);
    p.leaveWindow();
    EXPECT_EQ(w->mnuBtn[1]->buttonState(), MouseLabel::ButtonState::Normal);
}

TEST_F(ComposerPointerTest, EachMenuLabelClosesTheTipWindowAndPopsUpItsMenu)
{
    test::WindowPointer p;
    struct Label { int index; const char* menu; };
    const Label labels[] = {{1, "mnupopup6"}, {2, "mnupopup7"}, {3, "mnupopup9"}, {4, "mnupopup10"}};
    for (const Label& l : labels) {
        SCOPED_TRACE(l.menu);
        shown.clear();
        frminfo();   // a tip window left over from the last explanation
        ASSERT_TRUE(frminfoLoaded());
        p.click(w->Lmnu[static_cast<size_t>(l.index)]);
        EXPECT_FALSE(frminfoLoaded());
        EXPECT_EQ(shown, std::vector<QString>{QString::fromLatin1(l.menu)});
        EXPECT_FALSE(FrmmenuLoaded());   // unloaded after its popup
    }
}

TEST_F(ComposerPointerTest, ARightClickOnTheEffectsPanelExplainsItInHelpModeOnly)
{
    test::WindowPointer p;
    if (w->Pic2->height() < composersize::PanelBoundary) w->LayoutChannelPanel();   // the panel open
    front(p, 21);
    QWidget* panel = w->Effects->PB10;
    ASSERT_TRUE(inView(panel));
    QPoint bare(-1, -1);   // a point of the panel itself, beside its sliders and captions
    for (int y = 1; y < panel->height() && bare.x() < 0; y += 2)
        for (int x = 1; x < panel->width() && bare.x() < 0; x += 2)
            if (!panel->childAt(QPoint(x, y))) bare = QPoint(x, y);
    ASSERT_GE(bare.x(), 0);
    p.moveTo(panel, bare);
    ASSERT_EQ(p.widgetUnder(), panel);
    RightClickMode = 0;
    p.click(panel, bare, Qt::RightButton);
    EXPECT_FALSE(frminfoLoaded());
    RightClickMode = 4;
    p.click(panel, bare, Qt::RightButton);
    ASSERT_TRUE(frminfoLoaded());
    EXPECT_EQ(frminfo().Label1->Caption(), contextHelpText(7));
    EXPECT_TRUE(shown.empty());   // no menu either way
}

// The percussion tableau's help tells how to make it taller: the bar along
// its lower edge, dragged down with the left button. Done with the pointer,
// the tableau grows and keeps every hit drawn on it.
TEST_F(ComposerPointerTest, ThePercussionTableauGrowsAsItsHelpSaysAndKeepsItsHits)
{
    test::WindowPointer p;
    ASSERT_TRUE(showPercussionTableau());
    if (w->Pic2->height() < composersize::PanelBoundary) w->LayoutChannelPanel();   // the channel bar
    // Hits on three percussion channels.
    for (const int channel : {8, 10, 11}) {
        p.click(w->Label8[static_cast<size_t>(channel)]);
        for (const int column : {1, 4, 6}) p.click(w->Beatbox, QPoint(column * 12 + 5, 5));
    }
    std::vector<int> hits;
    for (int c = FirstPercussionChannel; c < ChannelCount; ++c)
        for (long s = 0; s < 40; ++s) hits.push_back(NoteArray(c, form1().FirstStep + s));
    ASSERT_GE(std::count_if(hits.begin(), hits.end(), [](int n) { return n >= 0; }), 9);

    // The help, from a right click in help mode.
    RightClickMode = 4;
    p.click(w->Beatbox, QPoint(30, 5), Qt::RightButton);
    ASSERT_TRUE(frminfoLoaded());
    const QString help = frminfo().Label1->Caption();
    EXPECT_EQ(help, contextHelpText(2));
    EXPECT_TRUE(help.contains(QStringLiteral("the bar along its lower edge, hold down the left mousebutton and drag "
                                             "the bar downwards")))
        << help.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("right mousebutton"))) << help.toStdString();
    unloadFrminfo();
    RightClickMode = 0;

    // The bar lies along the tableau's lower edge and offers to be dragged.
    const QRect box(w->Beatbox->mapTo(w, QPoint(0, 0)), w->Beatbox->size());
    const QPoint barMiddle = w->Label9->mapTo(w, QPoint(w->Label9->width() / 2, w->Label9->height() / 2));
    EXPECT_LE(std::abs(barMiddle.y() - (box.bottom() + 1)), 4);
    p.moveTo(w->Label9, QPoint(w->Label9->width() / 2, w->Label9->height() / 2));
    ASSERT_EQ(p.widgetUnder(), w->Label9);
    EXPECT_EQ(p.widgetUnder()->cursor().shape(), Qt::SplitVCursor);

    const int before = w->Beatbox->height();
    p.press();
    for (int i = 1; i <= 6; ++i) p.moveTo(p.pos() + QPoint(0, 10));
    p.release();
    QApplication::processEvents();
    // Its lower edge follows the pointer, which was pressed a pixel above it.
    EXPECT_NEAR(w->Beatbox->height(), before + 60, 1);
    std::vector<int> after;
    for (int c = FirstPercussionChannel; c < ChannelCount; ++c)
        for (long s = 0; s < 40; ++s) after.push_back(NoteArray(c, form1().FirstStep + s));
    EXPECT_EQ(after, hits);
}

TEST_F(ComposerPointerTest, EachGridReturnsToTheChannelOfItsKindUsedLast)
{
    test::WindowPointer p;
    if (w->Pic2->height() < composersize::PanelBoundary) w->LayoutChannelPanel();   // the panel open
    p.click(w->Label8[8]);   // the percussion grid shown, its first channel active
    QApplication::processEvents();
    ASSERT_TRUE(inView(w->MusicBox));
    ASSERT_TRUE(inView(w->Beatbox));
    const QPoint cell(5, 5);
    struct Step { QWidget* target; int channel; const char* what; };
    const Step steps[] = {
        {w->MusicBox, 0, "the melody grid: the first melody channel"},
        {w->Label8[3], 3, "channel 4 chosen"},
        {w->Beatbox, 8, "the percussion grid: its first channel"},
        {w->Label8[11], 11, "percussion channel 11 chosen"},
        {w->MusicBox, 3, "back on the melody grid: channel 4 again"},
        {w->Beatbox, 11, "back on the percussion grid: channel 11 again"},
        {w->MusicBox, 3, "and the melody channel once more"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const bool grid = s.target == w->MusicBox || s.target == w->Beatbox;
        p.click(s.target, grid ? cell : QPoint(-1, -1));
        QApplication::processEvents();
        EXPECT_EQ(ActiveChannel, s.channel);
        EXPECT_EQ(w->LblTrk->text(), QString::number(s.channel <= 9 ? s.channel + 1 : s.channel));
    }
}

// A song saved with a tempo nothing plays at (0, as an earlier version let
// the keyboard's slider set): Play says so once and plays nothing; the
// tempo stays as stored, and the song saves it as it was.
TEST_F(ComposerPointerTest, PlayOfAStoredTempoThatCannotPlayTellsTheUser)
{
    test::WindowPointer p;
    const int row = w->MusicBox->height() / 3;
    for (int col : {0, 1, 2}) p.click(w->MusicBox, QPoint(col * 12 + 4, row));
    const QString path = QDir(folder()).filePath(QStringLiteral("still.sng"));
    for (const int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        Tempo = stored;
        CurrentFileName = path;
        form1().SavePoliFile();
        Tempo = 100;
        ASSERT_TRUE(form1().OpenPoliFile(path));
        ASSERT_EQ(Tempo, stored);
        msgs().clear();
        midi().clear();
        p.leaveWindow();
        p.click(t().Lb1[7]);   // Play
        EXPECT_FALSE(IsPlaying);
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_TRUE(msgs().shown()[0].text.startsWith(
            QStringLiteral("The song's tempo of %1 cannot be played.").arg(stored)))
            << msgs().shown()[0].text.toStdString();
        for (const MidiEvent& e : midi().events())
            EXPECT_FALSE(e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) << "a note was played";
        EXPECT_EQ(Tempo, stored);
        EXPECT_TRUE(w->MusicBox->isEnabled());
        form1().SavePoliFile();
        EXPECT_TRUE(test::readFile(path).contains("Tempo=" + QByteArray::number(stored)));
    }
}

// With the settings of a first start, each click on either grid shows its
// note or hit at once, in every order: the first percussion hit after melody
// notes, a hit before any melody note, a first note on another melody
// channel; also in the first column, where a channel's only note lies at
// step 0.
TEST_F(ComposerPointerTest, EveryClickOnEitherGridShowsItsNoteAtOnce)
{
    test::WindowPointer p;
    ASSERT_TRUE(showPercussionTableau());
    // The setup window stands beside the composer, as at a first start.
    FrmSetupWindow& setup = frmsetup();
    setup.move(w->width() - setup.width() - 40, w->height() - setup.height() - 40);
    setup.show();
    QApplication::processEvents();
    // What the screen shows of a grid: the window's pixels as last painted,
    // not a fresh rendering.
    auto shown = [this](QWidget* grid) {
        QApplication::processEvents();
        const QPoint at = grid->mapTo(w, QPoint(0, 0));
        return w->screen()->grabWindow(w->winId(), at.x(), at.y(), grid->width(), grid->height()).toImage();
    };
    const int row = (w->MusicBox->height() / 3) / 12 * 12;
    struct Click { const char* what; QWidget* grid; QWidget* channelLabel; int column, y; };
    const Click clicks[] = {
        {"a hit before any melody note, first column", w->Beatbox, nullptr, 0, 0},
        {"melody notes", w->MusicBox, nullptr, 0, row},
        {"more melody notes", w->MusicBox, nullptr, 3, row},
        {"the next hit on another percussion channel, first column", w->Beatbox, w->Label8[10], 0, 12},
        {"the first note of melody channel 3, first column", w->MusicBox, w->Label8[2], 0, row + 24},
        {"a hit after those melody notes", w->Beatbox, nullptr, 5, 0},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        if (c.channelLabel) p.click(c.channelLabel);
        const QImage before = shown(c.grid);
        const QRect cell(c.column * 12, c.y, 12, 12);
        p.click(c.grid, cell.center());
        const QImage after = shown(c.grid);
        int changed = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_GT(changed, 20) << "the note is not drawn";
        EXPECT_GE(NoteArray(ActiveChannel, form1().FirstStep + c.column), 0);   // and it is written
    }
}

// A percussion sound highlighted in the picker and taken with Ok is the
// channel's sound, the setup window's, and the saved song's.
TEST_F(ComposerPointerTest, OkTakesAPercussionSoundHighlightedInThePicker)
{
    test::WindowPointer p;
    FrmSetupWindow& setup = frmsetup();   // loaded: its percussion label names the choice
    if (w->Pic2->height() < composersize::PanelBoundary) w->LayoutChannelPanel();
    p.click(w->Label8[10]);
    ASSERT_EQ(ActiveChannel, 10);
    p.click(w->Beatbox, QPoint(2 * 12 + 5, 5));   // a hit at step 2
    ASSERT_GE(NoteArray(10, form1().FirstStep + 2), 0);
    front(p, 21);   // the single-note effects bar, with the instrument button
    ASSERT_TRUE(inView(w->CmdInst));
    const int handClap = 132;
    QTimer::singleShot(0, [] {
        FrmInstWindow& picker = FrmInst();
        test::WindowPointer q;
        // A melody instrument first, then the percussion sound: the last one counts.
        for (QListWidget* list : {picker.LstInstruments, picker.LstInstruments2}) {
            QListWidgetItem* item = list->item(list == picker.LstInstruments ? 40 : handClap - 128);
            list->scrollToItem(item);
            q.click(list->viewport(), list->visualItemRect(item).center());
        }
        q.click(picker.CmdOk);
    });
    p.click(w->CmdInst);
    QApplication::processEvents();
    EXPECT_FALSE(FrmInst().isVisible());
    EXPECT_EQ(Instrument2, handClap);
    EXPECT_EQ(Instrument1, 24);   // the melody highlight before it is not taken
    EXPECT_EQ(form1().ChannelInstrument[10], handClap);
    EXPECT_EQ(setup.LblInst2->text(), QStringLiteral("Hand Clap"));
    EXPECT_EQ(w->Text5->text(), QStringLiteral("Hand Clap"));

    CurrentFileName = QDir(folder()).filePath(QStringLiteral("clap.sng"));
    form1().SavePoliFile();
    form1().ChannelInstrument[10] = 128;
    ASSERT_TRUE(form1().OpenPoliFile(CurrentFileName));
    EXPECT_EQ(form1().ChannelInstrument[10], handClap);
}

TEST_F(ComposerPointerTest, ClosingTheWindowUnderAShownTipTakesTheTipAlong)
{
    ToolTextType = 1;
    test::WindowPointer p;
    ASSERT_TRUE(p.restOn(t().Lb1[3]));
    QPointer<QWidget> tip = SharedToolTip->tipWindow();
    delete composerForm();
    w = nullptr;
    EXPECT_TRUE(tip.isNull());
    EXPECT_FALSE(test::WindowPointer::tipShown());
    test::WindowPointer::hoverTicks(5);   // nothing left to tick
}

} // namespace
} // namespace melvora
