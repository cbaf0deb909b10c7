/*
 * Tests the one shared tip window that frminfo() loads on first access and unloadFrminfo()
 * discards, on a virtual clock that makes waits and timeouts exact. The tests drive it through its
 * handlers or synthetic mouse events, then check its geometry or whether frminfoLoaded() still
 * holds. Loaded and visible are separate states: a click on the window itself hides it, while its
 * timer, the close image or a click on the text unloads it. Because the window is global, it must
 * be gone before the next test starts.
 */
#include "songui/tipwindow.h"

#include "song/songstate.h"
#include "test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

namespace melvora {
namespace {

class TipWindowTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        // Unloading comes first so that a window queued for deletion is destroyed by the next
        // line; no event loop runs here to deliver the DeferredDelete event.
        unloadFrminfo();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MelvoraTest::TearDown();
    }
    static void press(QWidget* w, QEvent::Type type)
    {
        // On a release, Qt's buttons() holds only what is still down, hence NoButton, while
        // button() stays LeftButton. sendEvent delivers at once, so callers can check the effect
        // on their next line.
        QMouseEvent e(type, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

TEST_F(TipWindowTest, FirstAccessLoadsWithAOneSecondWaitLaterOnesDoNot)
{
    EXPECT_FALSE(frminfoLoaded());
    const double t0 = vclock().now();
    TipWindow& w = frminfo();
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 1.0);
    EXPECT_EQ(w.size(), QSize(361, 131));
    EXPECT_EQ(&frminfo(), &w);
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 1.0);
}

TEST_F(TipWindowTest, SizesItselfToTheWrappedText)
{
    TipWindow& w = frminfo();
    const QString longText = QStringLiteral(
        "Right-click mode is set to show tips. Right-click any part of the composer to see what it does. "
        "Close this window to continue. (Double-click on it or click the X button).This step will then be "
        "performed automatically.");
    const QFont f = w.Label1->font();
    const QStringList texts = {QStringLiteral("Short tip."), longText, QString()};   // empty after a text: a change
    for (const QString& text : texts) {
        w.Label1->setCaption(text);
        const int labelH = TipWindow::labelHeightFor(f, text);
        // Only the height follows the text. A label 40 pixels high gives a window of 50, with 5
        // above and 5 below, and a Shape1 of 49.
        EXPECT_EQ(w.height(), labelH + 10) << text.toStdString();
        EXPECT_EQ(w.width(), 361);
        EXPECT_EQ(w.Label1->geometry(), QRect(27, 5, 312, labelH));
        EXPECT_EQ(w.Shape1, QRect(0, 0, 360, labelH + 9));
    }
    // An empty caption still takes up one line.
    EXPECT_EQ(TipWindow::labelHeightFor(f, QString()), QFontMetrics(f).height());
    EXPECT_GT(TipWindow::labelHeightFor(f, longText), 2 * QFontMetrics(f).height());   // wrapped at 312
    // A new text on a shown window resizes it in place, without a new load wait.
    w.show();
    w.move(200, 150);
    const double t = vclock().now();
    frminfo().Label1->setCaption(QStringLiteral("Short tip."));
    EXPECT_EQ(vclock().now(), t);
    EXPECT_EQ(&frminfo(), &w);
    EXPECT_EQ(w.pos(), QPoint(200, 150));
    EXPECT_EQ(w.height(), TipWindow::labelHeightFor(f, QStringLiteral("Short tip.")) + 10);
}

TEST_F(TipWindowTest, ClosesThreeSecondsAfterLosingTheFocus)
{
    TipWindow& w = frminfo();
    w.Label1->setCaption(QStringLiteral("tip"));
    w.show();
    vclock().advance(10.0);                 // keeps the focus: stays
    EXPECT_TRUE(frminfoLoaded());
    w.Form_LostFocus();
    vclock().advance(2.0);
    // The focus was first lost at 0, so closing is due at 3.0 and the checks fall at 2.9 and 3.1.
    // A restart here would move it to 5.0.
    w.Form_LostFocus();                     // focus back and lost again: no restart
    vclock().advance(0.9);
    ASSERT_TRUE(frminfoLoaded());
    EXPECT_TRUE(w.isVisible());
    vclock().advance(0.2);
    EXPECT_FALSE(frminfoLoaded());
    // w is still read after the unload, so unloading must leave the object alive for the moment.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Label1->Caption(), QString());
    EXPECT_FALSE(w.Timer1.Enabled());
}

TEST_F(TipWindowTest, HiddenWindowStillClosesWhenItsTimerFires)
{
    TipWindow& w = frminfo();
    w.show();
    // The timer starts before the click hides the window. Hiding must not stop it, or the window
    // would stay loaded with nothing on screen to close it.
    w.Form_LostFocus();
    press(&w, QEvent::MouseButtonPress);
    press(&w, QEvent::MouseButtonRelease);  // Form_Click: hidden, still loaded
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(frminfoLoaded());
    vclock().advance(3.0);
    EXPECT_FALSE(frminfoLoaded());
}

TEST_F(TipWindowTest, CloseImageEndsTipModeAndPressLooksPressed)
{
    RightClickMode = 4;
    TipWindow& w = frminfo();
    w.show();
    const QPoint at = w.imgTitleClose->pos();
    EXPECT_EQ(at, QPoint(5, 10));
    EXPECT_EQ(w.imgTitleClose->toolTip(), QStringLiteral("Don't show Tips"));
    press(w.imgTitleClose, QEvent::MouseButtonPress);
    EXPECT_EQ(w.imgTitleClose->pos(), at + QPoint(1, 1));
    press(w.imgTitleClose, QEvent::MouseButtonRelease);
    EXPECT_EQ(w.imgTitleClose->pos(), at);
    EXPECT_EQ(RightClickMode, 0);
    EXPECT_FALSE(frminfoLoaded());
}

TEST_F(TipWindowTest, ClickingTheTextUnloadsAndUnloadIsHarmlessTwice)
{
    RightClickMode = 4;
    TipWindow& w = frminfo();
    w.show();
    press(w.Label1, QEvent::MouseButtonPress);
    press(w.Label1, QEvent::MouseButtonRelease);
    EXPECT_FALSE(frminfoLoaded());
    // Unlike the close image, a click on the text leaves the tip mode as it was.
    EXPECT_EQ(RightClickMode, 4);
    unloadFrminfo();
    unloadFrminfo();
    EXPECT_FALSE(frminfoLoaded());
    // The next access is a fresh window with the load wait.
    const double t = vclock().now();
    frminfo();
    EXPECT_DOUBLE_EQ(vclock().now() - t, 1.0);
}

TEST_F(TipWindowTest, ModalShowReturnsWhenTheUserClosesIt)
{
    TipWindow& w = frminfo();
    w.Label1->setCaption(QStringLiteral("Close this window to continue."));
    // showModal blocks until the window closes, so the double-click is queued first and fires once
    // the modal loop runs.
    QTimer::singleShot(0, [&w] { w.Label1_DblClick(); });
    w.showModal(nullptr);
    EXPECT_FALSE(frminfoLoaded());
}

TEST_F(TipWindowTest, ModelessShowIsOwnedAndPlacedInTwips)
{
    QWidget composer;
    TipWindow& w = frminfo();
    w.Move(1500, 3000);
    w.showModeless(&composer);
    EXPECT_EQ(w.parentWidget(), &composer);
    EXPECT_TRUE(w.isWindow());
    // Move takes 15 twips to the pixel: 1500 / 15 = 100 and 3000 / 15 = 200.
    EXPECT_EQ(w.pos(), QPoint(100, 200));
    // composer is destroyed when this body ends, before TearDown, and a QWidget deletes its
    // children. Unloading and flushing here removes the window while its parent still exists.
    unloadFrminfo();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace melvora
