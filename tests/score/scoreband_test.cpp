// The score editor's setup band: toolbar and menu-label commands, the band's
// height and front panel, the channel buttons mirroring the options, tips,
// the print window opened from the toolbar; screenshots when asked for.
#include "score/printwindow.h"
#include "score/scoresheet.h"
#include "score/scorewindow.h"

#include "composer/menuholder.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/printer.h"
#include "song/songstate.h"
#include "printer_fixture.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QFocusEvent>
#include <QTest>

using namespace melvora;

namespace {

class ScoreBandTest : public test::RecordingPrinterTest {
protected:
    void SetUp() override
    {
        test::RecordingPrinterTest::SetUp();
        saved_ = MenuHolder::popupRunner();
        // A popup records its name and triggers the entry named in `choose`.
        MenuHolder::popupRunner() = [this](QMenu* m) {
            // Recorded before the early return, so a popup counts even when no entry is to be
            // chosen.
            shown.push_back(m->objectName());
            if (choose.isEmpty()) return;
            QAction* a = nullptr;
            // findChildren searches recursively, so entries inside submenus are found too.
            for (QAction* x : m->findChildren<QAction*>())
                if (x->objectName() == choose) a = x;
            // A failed ASSERT leaves just this lambda, not the test, so the test runs on after the
            // failure. It also guards the trigger call below against a null action.
            ASSERT_NE(a, nullptr) << choose.toStdString();
            a->trigger();
        };
    }
    void TearDown() override
    {
        MenuHolder::popupRunner() = saved_;
        unloadFrmmenu();
        unloadScoreEditor();
        test::RecordingPrinterTest::TearDown();
    }
    // Saves a picture of the widget, but does nothing unless MELVORA_SCREENSHOT_DIR names a
    // folder, so ordinary runs write no files.
    static void shot(QWidget* w, const char* name)
    {
        const QByteArray dir = qgetenv("MELVORA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
    }
    // The print window the score editor's print button opens.
    static PrintWindow* openPrintWindow()
    {
        // The editor is shown first, then its toolbar command 8 opens the print window. Callers
        // check the result for null before they use it.
        MDIScore& w = scoreEditor();
        w.show();
        w.Lb1_Click(8);
        return w.printWindow();
    }
    MenuHolder::PopupRunner saved_;
    // Object names of the menus in the order they popped up.
    std::vector<QString> shown;
    // Object name of the entry to trigger. It is read at popup time and stays set until changed,
    // so a later menu must contain it too.
    QString choose;
};

} // namespace

TEST_F(ScoreBandTest, MenuLabelCommandsSetTheBandAndTheFrontPanel)
{
    MDIScore& w = scoreEditor();
    // The constants are in twips. At 96 dots per inch a pixel is 15 twips, hence the division:
    // 1500 twips would be 100 pixels.
    const int collapsed = MDIScore::BandCollapsedTwips / 15, expanded = MDIScore::BandExpandedTwips / 15;
    struct Step { int index; int height; QWidget* front; };
    // The steps run on one editor, so their order counts. Pic3 is already in front after index 6,
    // and indexes 0, 9 and 4 must leave it there; index 4 also folds the band.
    const Step steps[] = {
        {8, expanded, w.Pic3}, {5, expanded, w.Pic2}, {7, expanded, w.Pic4}, {6, expanded, w.Pic3},
        {0, expanded, w.Pic3}, {9, expanded, w.Pic3}, {4, collapsed, w.Pic3},
    };
    for (const Step& s : steps) {
        w.Lmnu_Click(s.index);
        EXPECT_EQ(w.Picture18->height(), s.height) << s.index;
        EXPECT_EQ(w.frontPanel(), s.front) << s.index;
    }
    EXPECT_FALSE(w.Pic3->isVisible());   // collapsed: no panel shows
}

TEST_F(ScoreBandTest, MenuLabelsPopUpTheMenuHoldersScoreMenus)
{
    MDIScore& w = scoreEditor();
    w.show();
    // choose is still empty here, so these popups are recorded and nothing is triggered.
    for (int i : {1, 2, 3}) w.Lmnu_Click(i);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("mnulyravexPopup1"), QStringLiteral("mnulyravexPopup2"),
                                           QStringLiteral("mnulyravexPopup3")}));
    // "Setup Toolbar" expands the band; its mark outlives the editor.
    choose = QStringLiteral("mnulyravexSetup");
    w.Lmnu_Click(3);
    EXPECT_TRUE(w.bandExpanded());
    // Unloads the editor but not the menu holder, which is why the mark and the new band can
    // disagree below.
    unloadScoreEditor();
    MDIScore& again = scoreEditor();
    EXPECT_FALSE(again.bandExpanded());
    EXPECT_TRUE(Frmmenu().findChild<QAction*>(QStringLiteral("mnulyravexSetup"))->isChecked());
    again.Lmnu_Click(3);   // collapses (no change) and clears the mark
    EXPECT_FALSE(again.bandExpanded());
    EXPECT_FALSE(Frmmenu().findChild<QAction*>(QStringLiteral("mnulyravexSetup"))->isChecked());
    // The mark was cleared by the click before, so this one sets it and expands the band.
    again.Lmnu_Click(3);
    EXPECT_TRUE(again.bandExpanded());
    // A key entry of the " Write  " menu reaches the key list.
    choose = QStringLiteral("mnuGflatLX");
    // choose had to change before this click: the " Write  " menu is searched for it, and a name
    // it lacks would fail the runner's ASSERT.
    again.Lmnu_Click(2);
    EXPECT_EQ(again.Combo1->currentIndex(), 11);
}

TEST_F(ScoreBandTest, ToolbarCommandsDispatchAndUnknownIndexesDoNothing)
{
    MDIScore& w = scoreEditor();
    w.show();
    w.Lb1_Click(0);
    w.Lb1_Click(11);
    // Null means no override cursor is in force, so the two indexes without a command left no busy
    // cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.openSheets(), (std::vector<int>{1}));
    w.mnuAddPage_Click();
    ASSERT_EQ(w.openSheets().size(), 2u);
    // Command 6 is a toggle: the first click shows the text strips, the second hides them, on the
    // added page as well as the first.
    w.Lb1_Click(6);   // text strips of every page
    // isVisibleTo asks whether the strip would show if its sheet did, so the result does not hang
    // on the sheet window itself being on screen.
    for (int n : w.openSheets()) EXPECT_TRUE(w.sheet(n)->Picture1->isVisibleTo(w.sheet(n)));
    w.Lb1_Click(6);
    for (int n : w.openSheets()) EXPECT_FALSE(w.sheet(n)->Picture1->isVisibleTo(w.sheet(n)));
    w.Lb1_Click(8);
    ASSERT_NE(w.printWindow(), nullptr);
    EXPECT_TRUE(w.printWindow()->isVisible());
    // The print range ends at the page count, here the first page plus the added one.
    EXPECT_EQ(w.printWindow()->Text3->text(), QStringLiteral("2"));
    w.Lb1_Click(9);
    EXPECT_FALSE(ScoreOpen);
}

TEST_F(ScoreBandTest, ChannelButtonsMirrorTheOptionsAndFeedTheLayout)
{
    MDIScore& w = scoreEditor();
    w.Lmnu_Click(8);
    // The button array counts from 0, so indexes 9 and 10 are channels 10 and 11.
    for (int i : {9, 10}) w.chkChannel[i]->click();
    w.Check3->click();
    std::vector<int> down;
    for (int i = 0; i < 12; ++i)
        if (w.chkChannel[i]->isChecked()) down.push_back(i + 1);
    // Channels 1 to 3 are down without a click on their own buttons; 10 and 11 come from the
    // clicks above.
    EXPECT_EQ(down, (std::vector<int>{1, 2, 3, 10, 11}));
    EXPECT_EQ(w.lblTreb->text(), QStringLiteral("3"));
    EXPECT_EQ(w.Lbldrums->text(), QStringLiteral("2"));
    EXPECT_EQ(w.doc.options.trebleCount, 3);
    EXPECT_EQ(w.doc.options.drumCount, 2);
    // The options use the same zero-based index as the buttons: 10 is channel 11.
    EXPECT_TRUE(w.doc.options.channelChecked[10]);
    w.VScroll4->setValue(5);   // total above five: bass gives way
    // The spinner itself is set back from 5 to 4, not just its label, so the two cannot drift
    // apart.
    EXPECT_EQ(w.VScroll4->value(), 4);
    EXPECT_EQ(w.LblBass->text(), QStringLiteral("4"));
}

TEST_F(ScoreBandTest, ToolbarTipsFollowTheHoveredButton)
{
    MDIScore& w = scoreEditor();
    w.show();
    ToolTextType = 2;
    test::WindowPointer p;
    p.moveTo(w.Lb1[8]);
    EXPECT_EQ(TipText, QStringLiteral("Print Music Score"));
    EXPECT_EQ(TipTitle, QStringLiteral("Print"));
    EXPECT_EQ(w.Lb1[8]->toolTip(), QStringLiteral("Print Music Score"));
    EXPECT_EQ(w.LastHoverButton, 8);
    // Calling the timer's handler directly ends the hover without waiting for a tick.
    w.Timer1_Timer();
    EXPECT_EQ(w.LastHoverButton, 0);
    EXPECT_TRUE(TipText.isEmpty());
    // Back on the button whose tip was shown last: no new tip.
    TipText.clear();
    // A different point within the same button gives the pointer a real move to report.
    p.moveTo(w.Lb1[8], QPoint(3, 3));
    EXPECT_TRUE(TipText.isEmpty());
    // ToolTextType is a global, so it is put back for the tests that follow.
    ToolTextType = 0;
}

TEST_F(ScoreBandTest, WhileASongPlaysHoverChangesNothingButPressesDo)
{
    MDIScore& w = scoreEditor();
    w.show();
    IsPlaying = true;
    // A copy of the resting picture. Copies of a pixmap share its cacheKey, so an equal key below
    // means the button's picture was not replaced.
    const QPixmap rest = w.Btn[2]->pixmap();
    test::WindowPointer p;
    p.moveTo(w.Lb1[2]);
    EXPECT_EQ(w.LastHoverButton, 0);
    EXPECT_TRUE(TipText.isEmpty());
    EXPECT_EQ(w.Btn[2]->pixmap().cacheKey(), rest.cacheKey());
    p.press();
    EXPECT_NE(w.Btn[2]->pixmap().cacheKey(), rest.cacheKey());
    p.glideTo(w.Lb1[1], QPoint(-1, -1), 2);   // released elsewhere: no song opened
    p.release();
    // The press changed the picture and the release came elsewhere, so the timer still runs; its
    // next tick, made by hand, stops it.
    EXPECT_TRUE(w.Timer1->isActive());
    w.Timer1_Timer();
    EXPECT_FALSE(w.Timer1->isActive());
    IsPlaying = false;
}

TEST_F(ScoreBandTest, PrintWindowUsesTheChosenPrinterAndKeepsUserMargins)
{
    // The printers are set before the window opens, so its list offers both names.
    rec_->names = {QStringLiteral("Office"), QStringLiteral("Lab")};
    rec_->current.deviceName = QStringLiteral("Office");
    PrintWindow* p = openPrintWindow();
    ASSERT_NE(p, nullptr);
    p->cbPrinters->setCurrentText(QStringLiteral("Lab"));
    // The handler is called by hand after the selection is set; it is what passes the name on to
    // the printer.
    p->cbPrinters_Click();
    EXPECT_EQ(printer().settings().deviceName, QStringLiteral("Lab"));
    p->L3->setText(QStringLiteral("1.5"));
    p->marginBox_Change();
    // Kept to prove that activation leaves the line of the user's margin alone. The exact
    // comparison below is meant: the value must be untouched, not recomputed to something close.
    const double right = p->plan.lineRight;
    p->Form_Activate();
    EXPECT_EQ(p->plan.lineRight, right);
    // The print dialog's printer and range are the ones used.
    rec_->dialogAnswer.accepted = true;
    rec_->dialogAnswer.toPage = -1;
    rec_->dialogAnswer.fromPage = 1;
    // Names the other printer than the one chosen in the list, so the change made by the dialog
    // can be seen.
    rec_->dialogAnswer.settings = PrinterSettings{QStringLiteral("Office"), PrinterLandscape, PaperA4, 1, 600};
    p->SetupPrinter();
    EXPECT_EQ(printer().settings().deviceName, QStringLiteral("Office"));
    EXPECT_TRUE(p->Option2->isChecked());
    EXPECT_TRUE(p->Option6->isChecked());
    // The dialog's last page of -1 does not reach the box; it shows 1, the page count of this
    // score.
    EXPECT_EQ(p->Text3->text(), QStringLiteral("1"));
    p->SSTab1->setCurrentIndex(0);
    shot(p, "print-setup.png");
    p->SSTab1->setCurrentIndex(1);
    shot(p, "print-page.png");
    p->Command2_Click();
    EXPECT_EQ(rec_->sheets, 1);
    // The last recorded call is the end of the job, so the run was completed and not aborted.
    EXPECT_EQ(rec_->calls.last(), QStringLiteral("end"));
}

TEST_F(ScoreBandTest, CancelDuringAPrintRunClosesTheWindowAfterTheRun)
{
    // A QPointer turns null when its window is deleted, which is how the test sees the window go.
    QPointer<PrintWindow> p = openPrintWindow();
    ASSERT_TRUE(p);
    // Queued on the virtual clock so that the clicks land inside the run started below. The second
    // click checks that cancelling twice does no more than cancelling once.
    vclock().at(vclock().now() + 2, [&] { p->cmdCancel_Click(); p->cmdCancel_Click(); });
    p->Command2_Click();
    EXPECT_EQ(rec_->calls.filter(QStringLiteral("abort")).size(), 0);   // nothing begun before the first sheet
    EXPECT_EQ(rec_->sheets, 0);
    // A deferred delete waits for an event loop, which this test does not enter, so the pending
    // deletion is carried out here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.isNull());
}

TEST_F(ScoreBandTest, PrintWindowIsASkinnedDialogClosedByItsCloseImage)
{
    QPointer<PrintWindow> p = openPrintWindow();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Print"));
    EXPECT_EQ(p->lblTitle->text(), QStringLiteral("Melvora  PRINT SCORE"));
    EXPECT_TRUE(p->windowFlags() & Qt::FramelessWindowHint);
    // The tabs lie inside the frame pieces, below the title strip.
    for (QLabel* e : p->Winedge) ASSERT_NE(e, nullptr);
    const QRect tabs = p->SSTab1->geometry();
    // The edge pieces are addressed by index: 7 is the left one, 1 the top, 3 the right and 5 the
    // bottom.
    EXPECT_GE(tabs.left(), p->Winedge[7]->width());
    EXPECT_GE(tabs.top(), p->Winedge[1]->height());
    EXPECT_LE(tabs.right(), p->width() - p->Winedge[3]->width());
    EXPECT_LE(tabs.bottom(), p->height() - p->Winedge[5]->height());
    EXPECT_TRUE(p->Command2->isVisibleTo(p));
    // Deactivation dresses the window inactive and leaves the flag set.
    p->Form_Deactivate();
    EXPECT_TRUE(FormActiveFlag);
    // Pressing the close image moves it; releasing over it cancels the window.
    const QPoint at = p->imgTitleClose->pos();
    QTest::mousePress(p->imgTitleClose, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(p->imgTitleClose->pos(), at + QPoint(1, 1));
    // The image has moved by one pixel, yet point (4, 4) is relative to it, so the release still
    // falls on it.
    QTest::mouseRelease(p->imgTitleClose, Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.isNull());
}

TEST_F(ScoreBandTest, PrintWindowSpinnersQualityAndPrintableArea)
{
    PrintWindow* p = openPrintWindow();
    ASSERT_NE(p, nullptr);
    // A margin spinner writes its whole number into its box; the lines follow.
    p->VScroll2->setValue(2);   // left
    EXPECT_EQ(p->L1->text(), QStringLiteral("2"));
    // The preview's width stands for 8.5 units of paper, so a left margin of 2 lies at 2/8.5 of
    // it: with a preview 425 wide the line would be at 100.
    EXPECT_NEAR(p->plan.lineLeft, 2 * p->plan.previewWidth / 8.5, 1e-9);
    p->VScroll1->setValue(22);  // top: no room left for the page
    // The impossible top margin gives one message. The box then returns to the first four
    // characters of the margin kept in the plan, and the top line stays above the bottom one.
    EXPECT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(p->L2->text(), p->plan.L2.left(4));
    EXPECT_LT(p->plan.lineTop, p->plan.lineBottom);
    // The quality list sets the printer's resolution.
    p->cbQuality->setCurrentIndex(3);
    // Entry 3 of the list is 600. The handler must run after the selection, as it sets the printer
    // and the quality label together.
    p->cbQuality_Click();
    EXPECT_EQ(printer().settings().printQuality, 600);
    EXPECT_EQ(p->quality->text(), QStringLiteral("600"));
    EXPECT_EQ(p->scaleUnit->text(), QStringLiteral("Millimeters"));
    EXPECT_EQ(p->scaleWidth->text(), QString::number(rec_->printableMm().width(), 'f', 1));
    // "Fit to page" stretches the page over the margins.
    p->chkFit->setChecked(true);
    p->Command2_Click();
    ASSERT_EQ(p->plan.painted.size(), 1u);
    // placed is where the page was painted and target the room for it. With the fit box checked
    // the two are equal, so no strip is left over.
    EXPECT_EQ(p->plan.painted[0].placed, p->plan.painted[0].target);
}

TEST_F(ScoreBandTest, CopiesBoxLooksEditableOnlyWhileItsSpinnerHasTheFocus)
{
    PrintWindow* p = openPrintWindow();
    ASSERT_NE(p, nullptr);
    const QColor window = p->palette().color(QPalette::Base);
    const QColor face = p->palette().color(QPalette::Button);
    // If the two colours were equal, the comparisons below would prove nothing.
    ASSERT_NE(window, face);
    // Sends the focus event straight to the spinner, so the test does not depend on the desktop
    // giving the window focus. sendEvent returns after delivery, so the new colour can be read at
    // once.
    auto focus = [p](QEvent::Type t) {
        QFocusEvent e(t, Qt::TabFocusReason);
        QCoreApplication::sendEvent(p->sbCopies, &e);
        return p->txtCopies->palette().color(QPalette::Base);
    };
    EXPECT_EQ(focus(QEvent::FocusIn), window);
    EXPECT_EQ(focus(QEvent::FocusOut), face);
    EXPECT_EQ(focus(QEvent::FocusIn), window);
    // Focus on another box leaves the copies box alone.
    QFocusEvent other(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(p->Text2, &other);
    EXPECT_EQ(p->txtCopies->palette().color(QPalette::Base), window);
    // The spinner still writes the box.
    p->sbCopies->setValue(3);
    EXPECT_EQ(p->txtCopies->text(), QStringLiteral("3"));
}

TEST_F(ScoreBandTest, WithoutPrintersThePrintWindowOpensAndSaysSo)
{
    // The list of names and the current device are both emptied before the window opens, so there
    // is no printer to fall back on.
    rec_->names.clear();
    rec_->current.deviceName.clear();
    PrintWindow* p = openPrintWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->Label2->text(), QStringLiteral("No printer installed"));
    p->Command2_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("No printer installed"));
    // The print command stops at the message: no job was begun.
    EXPECT_TRUE(rec_->calls.filter(QStringLiteral("begin")).isEmpty());
}

TEST_F(ScoreBandTest, PrintRangeSurvivesActivationUntilThePagesChange)
{
    MDIScore& w = scoreEditor();
    w.show();
    w.mnuAddPage_Click();
    w.Lb1_Click(8);
    PrintWindow* p = w.printWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Text3->text(), QStringLiteral("2"));
    // Stands for a user's own first page. Activation with the same two pages must keep it; a third
    // page makes the range start over as 1 to 3.
    p->Text2->setText(QStringLiteral("2"));
    p->Form_Activate();
    EXPECT_EQ(p->Text2->text(), QStringLiteral("2"));
    w.mnuAddPage_Click();
    p->Form_Activate();
    EXPECT_EQ(p->Text2->text(), QStringLiteral("1"));
    EXPECT_EQ(p->Text3->text(), QStringLiteral("3"));
}

TEST_F(ScoreBandTest, Screenshots)
{
    if (qEnvironmentVariableIsEmpty("MELVORA_SCREENSHOT_DIR")) GTEST_SKIP() << "MELVORA_SCREENSHOT_DIR not set";
    MDIScore& w = scoreEditor();
    w.resize(900, 620);
    w.show();
    w.Lmnu_Click(8);
    for (int i : {1, 9}) w.chkChannel[i]->click();
    // Runs the event loop for a moment so that pending layout and painting are done before the
    // picture is taken.
    QTest::qWait(50);
    shot(&w, "score-channels.png");
    w.Lmnu_Click(5);
    QTest::qWait(50);
    shot(&w, "score-setup.png");
    w.Lmnu_Click(7);
    QTest::qWait(50);
    shot(&w, "score-text.png");
    // The print window over the editor, as the screen shows them.
    w.move(0, 0);
    w.Lb1_Click(8);
    QTest::qWait(200);
    const QByteArray dir = qgetenv("MELVORA_SCREENSHOT_DIR");
    // The primary screen may be null. Window 0 stands for the whole screen, so the editor and the
    // print window appear in one picture.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("print-screen.png")));
}
