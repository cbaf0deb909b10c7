// Hover effects and their 10 ms resets, the right clicks of the panels, the
// context help of the channel panel in the running window, the channel bar at
// every width, and the menus reached from the toolbars.
#include "composer/channelpanel.h"
#include "composer/commands.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/contexthelp.h"
#include "composer/dispatch.h"
#include "composer/effectsliders.h"
#include "composer/menuholder.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "song/songstate.h"
#include "song/composer.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QTest>

namespace melvora {
namespace {

// Gives each test a freshly loaded and visible composer window. Tests either send real mouse
// events or call the window's handlers directly, then look at the tip window, the recorded menu
// names in `shown`, or the two reset timers.
class HoverTest : public test::ComposerFixture {
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        loadAndShow();
    }
    // An unloaded tip window reads as an empty string, so one comparison can check both the help
    // text and its absence.
    QString tipText() { return frminfoLoaded() ? frminfo().Label1->Caption() : QString(); }
};

// ------------------------------------------------------------ context help

TEST_F(HoverTest, RightClicksInHelpModeShowTheirHelpInTheTipWindow)
{
    struct Case { const char* what; QWidget* target; int topic; };
    const Case cases[] = {{"channel label 3", w->Label8[3], 4},
                          {"instrument box", w->Text5, 5},
                          {"effects panel", w->Effects->PB10, 7},
                          {"effects undo", w->Effects->CmdUndo, 8},
                          {"pitch legend", w->PicX, 3},
                          {"note column", w->Pt1, 9}};
    // Called only when the panel is below the boundary height, so a panel that is already open is
    // left as it is.
    if (w->Pic2->height() < composersize::PanelBoundary) w->LayoutChannelPanel();   // the panel open
    // Mode 4 is the help mode, in which a right click explains the control under the pointer.
    RightClickMode = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the tip of the row before; otherwise its window would still be loaded and could
        // hide a click that showed nothing.
        if (frminfoLoaded()) unloadFrminfo();
        ASSERT_NE(c.target, nullptr);
        QTest::mousePress(c.target, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        // Read between press and release, because the help must appear on the press.
        EXPECT_EQ(tipText(), contextHelpText(c.topic));
        QTest::mouseRelease(c.target, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    }
    EXPECT_TRUE(shown.empty());   // the help alone: no menu closes it again
    // The channel stays shown: in help mode a right click only explains.
    EXPECT_EQ(TrackHidden[3], vbFalse);
}

TEST_F(HoverTest, OutsideHelpModeTheRightClicksShowNoHelp)
{
    RightClickMode = 0;
    // The element type of the braced list is deduced from its entries, which must agree, so PicX
    // is cast to the common QWidget pointer.
    for (QWidget* target : {static_cast<QWidget*>(w->PicX), w->Pt1, w->Effects->PB10}) {
        QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_FALSE(frminfoLoaded());
    }
    EXPECT_TRUE(shown.empty());   // nor a menu
}

TEST_F(HoverTest, ChannelLabelHelpIsPlacedByTheComposersEdge)
{
    // A known window position away from the origin makes the expected tip position depend on the
    // composer's place on the screen.
    w->move(200, 100);
    RightClickMode = 4;
    // Called directly with button value 2, the right button, on channel label 0, whose help is
    // topic 4.
    w->Label8_MouseDown(0, 2, 0, 0, 0);
    ASSERT_TRUE(frminfoLoaded());
    // The offset is in twips and has to be converted to pixels before it is added to the window's
    // position.
    const QPoint off = contextHelpOffset(4, ContextHelpGeometry{0, w->Picmain->y(), 0, 0, 0, 0, 0});
    EXPECT_EQ(frminfo().pos(), QPoint(200, 100) + QPoint(twipsToPixels(off.x()), twipsToPixels(off.y())));
}

TEST_F(HoverTest, TheGridsRightClickShowsHelpOrTheirMenuAndEditsNothing)
{
    // The clicks below land at x = 13. Columns are 12 pixels wide, so that is step 1, right on
    // this note; an edit of the melody there would change the 60.
    NoteArray(0, 1) = 60;
    Instrument2 = 130;
    struct Case { int mode, editMode; bool melody; const char* menu; int help; };
    // In help mode the melody grid shows topic 1 and the percussion grid topic 2, with no menu. In
    // the other rows the melody grid opens mnupopup7 and the percussion grid mnupopup6, edit modes
    // 1 and 2 included.
    const Case cases[] = {{4, 0, true, nullptr, 1}, {4, 0, false, nullptr, 2}, {1, 0, true, "mnupopup7", 0},
                          {1, 0, false, "mnupopup6", 0}, {0, 1, true, "mnupopup7", 0}, {0, 2, true, "mnupopup7", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.editMode << " " << c.melody);
        if (frminfoLoaded()) unloadFrminfo();
        shown.clear();
        RightClickMode = c.mode;
        EditMode = static_cast<int16_t>(c.editMode);
        if (c.melody) w->MusicBox_MouseDown(2, 0, 13, 2);
        else w->Beatbox_MouseDown(2, 0, 13, 2);
        // Help 0 stands for no tip, which tipText() reports as an empty string.
        EXPECT_EQ(tipText(), c.help ? contextHelpText(c.help) : QString());
        EXPECT_EQ(shown, c.menu ? std::vector<QString>{QString::fromLatin1(c.menu)} : std::vector<QString>{});
        // The menu holder must be gone again once its popup has closed.
        EXPECT_FALSE(FrmmenuLoaded());
        EXPECT_EQ(NoteArray(0, 1), 60);
    }
}

TEST_F(HoverTest, AQuickClickWhoseReleaseRunsWhileTheNoteSoundsLandsWhereItWasPressed)
{
    // A drag left the grids' press column at 21; then a quick click at column
    // 6 whose release is already queued when the press sounds its note.
    vclock().setProcessQtEvents(true);
    form1().DownColumn = 21;
    struct Case { const char* what; PictureBox* grid; int channel; };
    const Case cases[] = {{"percussion", w->Beatbox, 8}, {"melody", w->MusicBox, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each grid, as the click on the first grid may have moved it.
        form1().DownColumn = 21;
        // Column 6 starts at x = 72, and 5 more pixels put the pointer at 77, well inside it.
        const QPointF at(6 * 12 + 5, 20);
        // The release is posted, so it waits in the queue, while the press below is sent and
        // handled at once. The release can then run inside the press handler while the note
        // sounds. Qt takes ownership of a posted event, so this one is on the heap; the press can
        // live on the stack.
        QCoreApplication::postEvent(c.grid, new QMouseEvent(QEvent::MouseButtonRelease, at, c.grid->mapToGlobal(at),
                                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QMouseEvent press(QEvent::MouseButtonPress, at, c.grid->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(c.grid, &press);
        QApplication::processEvents();
        // A filled step holds a row of 0 or more and an empty one a negative number. The note must
        // be in column 6, not in the stale column 21.
        EXPECT_GE(NoteArray(c.channel, 6), 0);
        EXPECT_LT(NoteArray(c.channel, 21), 0);
    }
}

// ------------------------------------------------------------ the two timers

TEST_F(HoverTest, LeavingAButtonOntoTheStripRestsItAndTimer1ClearsTheTipState)
{
    ComposerToolbars& t = *w->toolbars;
    test::WindowPointer p;
    p.moveTo(t.Lb1[5]);
    // A face of 1 is the highlighted button and 0 the resting one.
    ASSERT_EQ(t.face(5), 1);
    p.moveTo(t.Lb1[6]);   // straight onto the neighbour: 5 rests at once
    EXPECT_EQ(t.face(5), 0);
    ASSERT_EQ(t.face(6), 1);
    ASSERT_EQ(w->LastTip, 6);
    // Onto the strip above the buttons: 6 rests, the strip enables Timer1.
    p.moveTo(w->PB2, QPoint(60, 1));
    ASSERT_EQ(p.widgetUnder(), w->PB2);
    EXPECT_EQ(t.face(6), 0);
    EXPECT_TRUE(w->Timer1->Enabled());
    // Eleven milliseconds, just past the 10 ms interval, let the timer tick once.
    wait(0.011);
    EXPECT_TRUE(TipText.isEmpty());
    EXPECT_EQ(w->LastTip, 0);
    EXPECT_FALSE(w->Timer1->Enabled());   // one tick per enabling
}

TEST_F(HoverTest, Timer1SparesTheLastTipButNotOnItsFifteenthTick)
{
    ComposerToolbars& t = *w->toolbars;
    wait(0.02);   // the ticks of the window's start have run
    // The tick count is set to zero so that the loop's number and the window's own count agree;
    // otherwise the fifteenth tick would fall in another round.
    w->Timer1Ticks = 0;
    for (int tick = 1; tick <= 15; ++tick) {
        SCOPED_TRACE(tick);
        ToolTextType = 2;
        t.Lb1_MouseMove(7, 0, 0, 1, 1);   // tip of button 7 shown: LastTip 7
        ASSERT_EQ(w->LastTip, 7);
        w->Ibac2_MouseMove(0, 0, 0, 1, 1);
        EXPECT_EQ(w->LastTip, 0);          // the background forgets the tip at once...
        w->LastTip = 7;                    // ...as a tip shown again in between would set it
        wait(0.011);
        // For ticks 1 to 14 button 7 keeps its highlight because LastTip names it. Tick 15 rests
        // it all the same, so a highlight cannot stay on for good.
        EXPECT_EQ(t.face(7), tick == 15 ? 0 : 1);
        EXPECT_EQ(w->LastTip, 0);
    }
}

TEST_F(HoverTest, Timer2RestoresTheMenuBackgroundsAndEveryButton)
{
    ComposerToolbars& t = *w->toolbars;
    wait(0.02);
    Lmnu_MouseMove(*w, 2, 0);
    wait(0.011);   // the Timer1 the label enabled leaves the background lit
    ASSERT_EQ(w->mnuBtn[2]->buttonState(), MouseLabel::ButtonState::Up);
    ToolTextType = 2;
    t.Lb1_MouseMove(3, 0, 0, 1, 1);
    // Set by hand, so that the 0 found after the tick must come from Timer2.
    w->MenuHotIndex = 2;
    // Moving over the main area enables Timer2, whose reset goes further than Timer1's: it also
    // restores the menu backgrounds that Timer1 left lit.
    w->Picmain_MouseMove(0, 0, 5, 5);
    wait(0.011);
    EXPECT_EQ(w->mnuBtn[2]->buttonState(), MouseLabel::ButtonState::Normal);
    EXPECT_EQ(t.face(3), 0);               // even the button of the last tip
    EXPECT_EQ(w->MenuHotIndex, 0);
    EXPECT_EQ(w->LastTip, 3);              // Timer2 leaves the last tip alone
    EXPECT_FALSE(w->Timer2->Enabled());
}

TEST_F(HoverTest, EachBackgroundClearsTheTipStateAndEnablesItsTimer)
{
    using H = std::function<void()>;
    // `timer` is 1 or 2 for the timer the background enables and 0 for neither. A false in the
    // last two fields means that the row makes no check there, not that the value must survive.
    struct Case { const char* what; H move; int timer; bool forgetsTip; bool clearsShowing; };
    ComposerWindow& f = *w;
    const Case cases[] = {
        {"Ibac2", [&] { f.Ibac2_MouseMove(0, 0, 0, 1, 1); }, 1, true, true},
        {"PB2", [&] { f.PB2_MouseMove(0, 0, 1, 1); }, 1, false, true},
        {"PB7", [&] { f.PB7_MouseMove(0, 0, 1, 1); }, 1, true, true},
        {"Picture1", [&] { f.Picture1_MouseMove(0, 0, 1, 1); }, 0, false, true},
        {"PB1", [&] { f.PB1_MouseMove(0, 0, 1, 1); }, 1, false, false},
        {"Image1", [&] { f.Image1_MouseMove(0, 0, 1, 1); }, 2, false, true},
        {"Picmain", [&] { f.Picmain_MouseMove(0, 0, 1, 1); }, 2, false, false},
        {"Pictop", [&] { f.Pictop_MouseMove(0, 0, 1, 1); }, 1, false, false},
        {"Pt1", [&] { f.Pt1_MouseMove(0, 0, 1, 1); }, 1, false, false},
        {"toolbMenu", [&] { f.toolbMenu_MouseMove(0, 0, 1, 1); }, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A timer still enabled by the row before would be mistaken for one this background
        // started.
        wait(0.02);   // both timers at rest
        // These three hold tip state that a move has to clear, so that an untouched value is
        // noticed.
        f.LastTip = 4;
        TipShowing = true;
        TipText = QStringLiteral("pending");
        c.move();
        EXPECT_EQ(f.Timer1->Enabled(), c.timer == 1);
        EXPECT_EQ(f.Timer2->Enabled(), c.timer == 2);
        if (c.forgetsTip) {
            EXPECT_EQ(f.LastTip, 0);
        }
        if (c.clearsShowing) {
            EXPECT_FALSE(TipShowing);
        }
    }
}

TEST_F(HoverTest, RestingOnTheSwitchColumnArmsTheTipOnce)
{
    w->PB4_MouseMove(0, 0, 10, 20);
    EXPECT_TRUE(TipShowing);
    TipShowing = false;
    // A second move at the same point must not arm the tip again; the one-pixel step to x = 11
    // below does.
    w->PB4_MouseMove(0, 0, 10, 20);
    EXPECT_FALSE(TipShowing);
    w->PB4_MouseMove(0, 0, 11, 20);
    EXPECT_TRUE(TipShowing);
}

TEST_F(HoverTest, TheSkinsButtonResetRunsOnTheComposersTimer)
{
    // Lets the timers of the window's start run out, so that Timer1 can be enabled only by the
    // reset request.
    wait(0.02);
    LoadSkinButtons(*w);   // the framework's request for a reset
    QApplication::processEvents();
    EXPECT_TRUE(w->Timer1->Enabled());
}

// ------------------------------------------------------------ right clicks

TEST_F(HoverTest, ARightClickOnTheToolbarStripOrTheMainAreaOpensTheFileMenu)
{
    for (QWidget* target : {w->PB2, w->Picmain, static_cast<QWidget*>(w->Image1)}) {
        shown.clear();
        QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
        // The menu opens on the press. The release is checked separately, since handling both
        // would open it twice.
        EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("mnupopup6")}) << target->objectName().toStdString();
        QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
        EXPECT_EQ(shown.size(), 1u) << "the release opens no second menu";
        EXPECT_FALSE(FrmmenuLoaded());
    }
}

// ------------------------------------------------------------ channel bar

TEST_F(HoverTest, TheChannelBarKeepsEveryControlOnTheBarAtAnyWidth)
{
    // 857 and 858 lie on either side of the compact limit. From 474 up the controls must also fit
    // within the bar; 300 is below that, and there they must still not overlap.
    for (int width : {300, 474, 482, 600, 857, 858, 1200}) {
        SCOPED_TRACE(width);
        const ChannelBarLayout L = layoutChannelBar(width);
        EXPECT_EQ(L.compact, width < 858);
        std::vector<QRect> all = {L.LblTrk, L.Chkmelody, L.Chkperc};
        // Channel index 9 has no control on the bar, so its label rectangle must be null. The
        // other twelve add a label and a box each, which with the first three rectangles makes 27
        // to compare.
        for (int c = 0; c <= 12; ++c) {
            if (c == 9) {
                EXPECT_TRUE(L.Label8[9].isNull());
                continue;
            }
            const auto i = static_cast<size_t>(c);
            all.push_back(L.Label8[i]);
            all.push_back(L.chkChannel[i]);
            EXPECT_GE(L.chkChannel[i].width(), 15);   // a box can be clicked
            if (width >= 474) {
                EXPECT_GE(L.Label8[i].width(), 14);
            }
            EXPECT_EQ(L.LblActiveChannel[i].left(), L.Label8[i].left());
            if (L.compact) {
                // QRect::right() is the last pixel inside the rectangle, so right() + 1 is the
                // first free one and the box touches its label without a gap.
                EXPECT_EQ(L.chkChannel[i].left(), L.Label8[i].right() + 1);   // beside its label
            }
        }
        for (size_t a = 0; a < all.size(); ++a) {
            if (width >= 474) {
                // For the same reason the last pixel allowed on a bar of this width is width - 1.
                EXPECT_LE(all[a].right(), width - 1) << a;
            }
            for (size_t b = a + 1; b < all.size(); ++b) EXPECT_FALSE(all[a].intersects(all[b])) << a << " " << b;
        }
    }
}

TEST_F(HoverTest, AtItsSmallestTheComposerShowsAllChannelSwitches)
{
    w->resize(composersize::MinWindowWidth, 420);
    w->Form_Resize();
    QApplication::processEvents();
    // 474 is the narrowest bar on which the layout promises room for every control, so the
    // smallest window must still give that much.
    ASSERT_GE(w->TB6->width(), 474);
    for (int c = 0; c <= 12; ++c) {
        if (c == 9) continue;
        SCOPED_TRACE(c);
        const QRect r = w->chkChannel[static_cast<size_t>(c)]->geometry();
        EXPECT_LE(r.right(), w->TB6->width() - 1);
        // The first check is in the bar's own coordinates. Mapping the corner to the window also
        // catches a bar that itself reaches past the window's edge.
        EXPECT_LE(w->TB6->mapTo(w, r.topRight()).x(), w->width() - 1);
    }
    // A click on the last switch reaches it.
    QCheckBox* last = w->chkChannel[12];
    ASSERT_TRUE(last->isChecked());
    QTest::mouseClick(last, Qt::LeftButton, Qt::NoModifier, QPoint(7, 9));
    EXPECT_FALSE(last->isChecked());
    // The click has to reach the song state too, not just the check box.
    EXPECT_EQ(ChannelActive[12], vbFalse);
}

// ------------------------------------------------------------ menus from the toolbars

class MenuCommands : public ComposerCommands {
public:
    // Holds the calls in order. Commands not overridden here keep the base class's behaviour and
    // leave no entry.
    std::vector<QString> calls;
    void SaveforUndo() override { calls.push_back(QStringLiteral("SaveforUndo")); }
    void ClearAll() override { calls.push_back(QStringLiteral("ClearAll")); }
    void Label8_Click(int i) override { calls.push_back(QStringLiteral("Label8_Click(%1)").arg(i)); }
    void FunctionBut_Click(int i) override { calls.push_back(QStringLiteral("FunctionBut_Click(%1)").arg(i)); }
    void LayoutChannelPanel() override { calls.push_back(QStringLiteral("LayoutChannelPanel")); }
    void EnableControls() override { calls.push_back(QStringLiteral("EnableControls")); }
};

TEST_F(HoverTest, ClearAllAndEditingToolbarRunTheComposersOwnCommands)
{
    MenuCommands rec;
    // The recorder is a local object, so it must be taken out again before the test returns.
    setComposerCommands(&rec);
    Frmmenu().mnuNew_Click();
    EXPECT_EQ(rec.calls, (std::vector<QString>{"SaveforUndo", "ClearAll", "Label8_Click(0)"}));
    rec.calls.clear();
    Frmmenu().mnuEdit_Click();
    // The same sequence as function toolbar button 4, with its common ending; mnuNew above matches
    // Cmd2 button 1, which has none.
    EXPECT_EQ(rec.calls, (std::vector<QString>{"FunctionBut_Click(0)", "LayoutChannelPanel", "EnableControls"}));
    // Busy: neither runs.
    rec.calls.clear();
    // Both menu entries must respect the busy flag just as the toolbar buttons do.
    IsBusy = true;
    Frmmenu().mnuNew_Click();
    Frmmenu().mnuEdit_Click();
    IsBusy = false;
    setComposerCommands(nullptr);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(HoverTest, TheToolbarsMenuButtonsPopUpTheHoldersMenus)
{
    // Toolbar button 16 and menu label 4 ask for the same menu, so mnupopup10 is both the first
    // and the last name in the list.
    w->Lb1_Click(16);
    for (int i = 1; i <= 4; ++i) w->Lmnu_Click(i);
    EXPECT_EQ(shown, (std::vector<QString>{"mnupopup10", "mnupopup6", "mnupopup7", "mnupopup9", "mnupopup10"}));
    EXPECT_FALSE(FrmmenuLoaded());   // unloaded after each popup
}

} // namespace
} // namespace melvora
