/*
 * Drives the shared ExToolTip through hover visits without waiting for real time. ToolTipTest
 * supplies the cursor position, the window under it and the screen size, and sends mouse and timer
 * events straight to the owner, where the tooltip's hook picks them up. Its usual order is arm,
 * then moveMouse to start tracking, then ticks until the tip window exists. CoveredButtonTest
 * works with a shown window and a WindowPointer instead, and arms the tip from an event filter on
 * a label. Both create the shared tooltip in SetUp and release it in TearDown.
 */
#include "framework/tooltip.h"

#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>
#include <memory>

namespace melvora {
namespace {

// A button window and a shared tooltip whose cursor and screen are ours.
class ToolTipTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        owner = std::make_unique<QWidget>();
        owner->setGeometry(400, 490, 60, 30);
        tip = &CreateSharedToolTip();
        ExToolTip::Environment env;
        // The callbacks read the fixture's members at the time of the call, so a test moves the
        // pointer or takes it off the owner just by assigning cursor or over.
        env.cursorPos = [this] { return cursor; };
        env.windowAt = [this](QPoint) { return over ? owner.get() : nullptr; };
        env.screenSize = [] { return QSize(1280, 1024); };
        tip->setEnvironment(env);
        ToolTextType = 0;
        TipShowing = false;
        TipHwnd = 0;
    }
    void TearDown() override
    {
        // Released while the owner still exists, since the tooltip may still have it hooked.
        ReleaseSharedToolTip();
        owner.reset();
        MelvoraTest::TearDown();
    }
    // A hover handler: InitToolTip, then ShowToolTip with the button's texts.
    void arm(int style = 0)
    {
        // Must be set before InitToolTip, which takes the tooltip's style from ToolTextType.
        ToolTextType = static_cast<int16_t>(style);
        InitToolTip();
        int opacity = 100;
        tip->ShowToolTip(owner.get(), QStringLiteral("Open"), QStringLiteral("Open Music File"), 0, opacity);
    }
    void moveMouse()
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(5, 5), QPointF(cursor), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(owner.get(), &e);
    }
    void click()
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(cursor), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(owner.get(), &e);
    }
    // Hover-timer ticks as the owner's timer delivers them, through the hook.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The id is read anew for each tick because it drops to 0 once the tooltip stops its
            // timer.
            QTimerEvent e(tip->hoverTimerId());
            QCoreApplication::sendEvent(owner.get(), &e);
        }
    }
    // Rests until the tip shows; returns the ticks it took.
    int restUntilShown(int limit = 100)
    {
        // Gives -1 when the limit passes without a tip, which is why callers that don't need the
        // exact count assert a result above 0.
        for (int i = 1; i <= limit; ++i) {
            ticks(1);
            if (tip->tipWindow()) return i;
        }
        return -1;
    }

    std::unique_ptr<QWidget> owner;
    ExToolTip* tip = nullptr;
    // Global coordinates inside the owner, which covers x 400 to 459 and y 490 to 519.
    QPoint cursor{420, 500};
    // When false, windowAt reports no window, which the tooltip takes as the pointer having left.
    bool over = true;
};

TEST_F(ToolTipTest, InitialValuesAndInitToolTip)
{
    ExToolTip fresh;
    EXPECT_FALSE(fresh.Alive());
    EXPECT_FALSE(fresh.Shadow());
    EXPECT_EQ(fresh.IconSize(), 16);
    EXPECT_EQ(fresh.ToolTipStyle(), 0);
    EXPECT_EQ(fresh.TextColor(), 0x80000012u);
    EXPECT_EQ(fresh.GradientColorStart(), 0x80000018u);
    EXPECT_EQ(fresh.GradientColorEnd(), 0x80000001u);
    EXPECT_EQ(fresh.BackColor(), 0x80000018u);
    EXPECT_EQ(fresh.BackStyle(), 1);
    EXPECT_EQ(fresh.DelayTime(), 10);
    EXPECT_EQ(fresh.KillTime(), 500);

    // A value other than the default 16, to show that InitToolTip leaves the icon size alone.
    tip->setIconSize(32);
    ToolTextType = 1;
    InitToolTip();
    EXPECT_EQ(tip->DelayTime(), 15);
    EXPECT_EQ(tip->KillTime(), 200);
    EXPECT_TRUE(tip->Shadow());
    EXPECT_EQ(tip->ToolTipStyle(), 1);
    EXPECT_EQ(tip->Font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(tip->IconSize(), 32);   // untouched
    EXPECT_FALSE(tip->Alive());       // untouched

    // The tip member dangles after this. TearDown releases once more, so a release without a
    // shared tooltip has to be harmless.
    ReleaseSharedToolTip();
    InitToolTip();                    // no shared tooltip: nothing happens
    SUCCEED();
}

TEST_F(ToolTipTest, ShowsAfterTheRestDelayAndGoesAfterTheKillTime)
{
    arm();
    EXPECT_TRUE(tip->Alive());
    EXPECT_FALSE(tip->tracking());
    moveMouse();
    ASSERT_TRUE(tip->tracking());
    ASSERT_NE(tip->hoverTimerId(), 0);
    // The first tick reads a new position; DelayTime + 1 = 16 equal readings follow.
    EXPECT_EQ(restUntilShown(), 17);
    EXPECT_TRUE(tip->shown());
    EXPECT_TRUE(tip->tipWindow()->isVisible());
    // The tip starts one pixel right of the cursor, and its bottom row is y 499, just above the
    // cursor's 500.
    EXPECT_EQ(tip->tipWindow()->geometry(), QRect(421, 500 - tip->tipSize().height(), tip->tipSize().width(),
                                                  tip->tipSize().height()));
    // Ticks since showing: the window goes at the first tick with the counter at KillTime.
    ticks(200);
    // KillTime is 200 here, so the 200th tick only brings the counter to the limit, and tick 201
    // finds it there and removes the window.
    EXPECT_NE(tip->tipWindow(), nullptr);
    ticks(1);
    EXPECT_EQ(tip->tipWindow(), nullptr);
    EXPECT_FALSE(tip->Alive());              // the tip window's destruction clears it
    // Not the 15 that InitToolTip sets: a handler has to call InitToolTip again before its next
    // tip to get those settings back.
    EXPECT_EQ(tip->DelayTime(), 10);          // properties back to their initial values
    EXPECT_TRUE(tip->tracking());
    // No second tip during this visit.
    ticks(50);
    EXPECT_EQ(tip->tipWindow(), nullptr);
}

TEST_F(ToolTipTest, MovingRestartsTheDelay)
{
    arm();
    moveMouse();
    ticks(10);
    cursor += QPoint(1, 0);
    ticks(1);
    EXPECT_EQ(tip->tickCounter(), 0);
    // The tick after the move has already read the new position, so only the 16 equal readings
    // remain, not 17 ticks.
    EXPECT_EQ(restUntilShown(), 16);
}

TEST_F(ToolTipTest, LeavingDuringTheDelayStopsTheTimerAndResets)
{
    arm();
    moveMouse();
    ticks(5);
    over = false;
    // One tick is enough, as the tick itself finds that the owner is no longer under the cursor.
    // KillTime 500 and Shadow false below are the initial values, where InitToolTip had set 200
    // and True.
    ticks(1);
    EXPECT_EQ(tip->hoverTimerId(), 0);
    EXPECT_FALSE(tip->tracking());
    EXPECT_EQ(tip->tipWindow(), nullptr);
    EXPECT_EQ(tip->KillTime(), 500);
    EXPECT_FALSE(tip->Shadow());
}

TEST_F(ToolTipTest, LeavingWhileShownRemovesTheTip)
{
    arm();
    moveMouse();
    ASSERT_GT(restUntilShown(), 0);
    over = false;
    ticks(1);
    EXPECT_EQ(tip->tipWindow(), nullptr);
    EXPECT_FALSE(tip->Alive());
    EXPECT_FALSE(tip->shown());
    EXPECT_EQ(tip->hoverTimerId(), 0);
}

TEST_F(ToolTipTest, ClickRemovesTheTipAndNoNewOneComesThisVisit)
{
    arm();
    moveMouse();
    ASSERT_GT(restUntilShown(), 0);
    click();
    EXPECT_EQ(tip->tipWindow(), nullptr);
    // Unlike leaving, a click keeps Alive and shown set although the window is gone. Code that
    // reads Alive can't take it to mean that a tip is visible.
    EXPECT_TRUE(tip->Alive());
    EXPECT_TRUE(tip->shown());
    EXPECT_FALSE(tip->tracking());
    EXPECT_EQ(tip->hoverTimerId(), 0);
    moveMouse();
    ticks(100);
    EXPECT_EQ(tip->tipWindow(), nullptr);
}

TEST_F(ToolTipTest, SecondShowWhileVisibleHidesAndArmsNothing)
{
    arm();
    moveMouse();
    ASSERT_GT(restUntilShown(), 0);
    QWidget other;
    int opacity = 100;
    // This call is used up by taking the visible tip down. It hooks neither widget, and its text
    // is not shown until a further call arms the tip.
    tip->ShowToolTip(&other, QStringLiteral("Save"), QStringLiteral("Save Song"), 0, opacity);
    EXPECT_EQ(tip->tipWindow(), nullptr);
    EXPECT_TRUE(tip->Alive());                 // unchanged: the tip was unhooked first
    EXPECT_FALSE(tip->hooks().isHooked(&other));
    EXPECT_FALSE(tip->hooks().isHooked(owner.get()));
    // The next call arms.
    tip->ShowToolTip(&other, QStringLiteral("Save"), QStringLiteral("Save Song"), 0, opacity);
    EXPECT_TRUE(tip->hooks().isHooked(&other));
}

TEST_F(ToolTipTest, BalloonWindowIsTallerAndShaped)
{
    arm(1);
    moveMouse();
    ASSERT_GT(restUntilShown(), 0);
    const QSize body = tip->tipSize();
    ToolTipWindow* w = tip->tipWindow();
    // The balloon's left edge lies 16 pixels left of the cursor, and 17 rows below the body are
    // added for its pointer. Top 500 - height - 17 plus height + 17 again puts the last row at y
    // 499.
    EXPECT_EQ(w->geometry(), QRect(420 - 16, 500 - body.height() - 17, body.width(), body.height() + 17));
    EXPECT_FALSE(w->mask().isEmpty());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::NoDropShadowWindowHint));   // Shadow True, this window only
    EXPECT_EQ(w->picture().size(), w->size());
}

TEST_F(ToolTipTest, WithoutInitAfterAHideTheDefaultsApply)
{
    arm(1);
    moveMouse();
    ASSERT_GT(restUntilShown(), 0);
    over = false;
    ticks(1);
    // A handler that leaves out InitToolTip.
    over = true;
    int opacity = 100;
    tip->ShowToolTip(owner.get(), QString(), QStringLiteral("Channel 1"), 0, opacity);
    // An empty title is stored as a single space.
    EXPECT_EQ(tip->title(), QStringLiteral(" "));
    moveMouse();
    // Makes the first tick read a new position. With the initial DelayTime of 10, 11 equal
    // readings follow, 12 ticks in all.
    cursor += QPoint(3, 3);
    EXPECT_EQ(restUntilShown(), 12);          // DelayTime 10
    EXPECT_TRUE(tip->tipWindow()->mask().isEmpty());   // rectangle
    EXPECT_TRUE(tip->tipWindow()->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
}

TEST_F(ToolTipTest, OpacityIsClampedAndOtherTimersAreIgnored)
{
    struct Case { int in, out; };
    // The range is 0 to 100, so 250 becomes 100 and -5 becomes 0. The order matters: the last case
    // leaves opacity 0, which the window check at the end of the test expects.
    for (const Case c : {Case{250, 100}, Case{100, 100}, Case{40, 40}, Case{-5, 0}}) {
        int opacity = c.in;
        tip->ShowToolTip(owner.get(), QStringLiteral("t"), QStringLiteral("x"), 0, opacity);
        EXPECT_EQ(tip->opacity(), c.out) << c.in;
    }
    InitToolTip();
    moveMouse();
    ticks(3);
    const int before = tip->tickCounter();
    // A real timer on the same owner, so its id can't equal that of the running hover timer. Its
    // event passes through the same hook and must leave the counter as it was.
    const int foreign = owner->startTimer(1000);
    QTimerEvent e(foreign);
    QCoreApplication::sendEvent(owner.get(), &e);
    owner->killTimer(foreign);
    EXPECT_EQ(tip->tickCounter(), before);
    ASSERT_GT(restUntilShown(), 0);
    EXPECT_DOUBLE_EQ(tip->tipWindow()->windowOpacity(), 0.0);
}

TEST_F(ToolTipTest, PlainToolTipStyleLeavesTheSharedTipAlone)
{
    QWidget control(owner.get());
    TipText = QStringLiteral("Open Music File");
    TipTitle = QStringLiteral("Open");
    // Style 2 puts the text into the control's own Qt tooltip and doesn't arm the shared tip.
    // Going back to style 0 must clear that text again, or the control would have two tips.
    ToolTextType = 2;
    ShowHoverTip(&control, owner.get());
    EXPECT_EQ(control.toolTip(), QStringLiteral("Open Music File"));
    EXPECT_EQ(tip->owner(), nullptr);
    ToolTextType = 0;
    ShowHoverTip(&control, owner.get());
    EXPECT_EQ(control.toolTip(), QString());
    EXPECT_EQ(tip->owner(), owner.get());
    EXPECT_TRUE(tip->hooks().isHooked(owner.get()));
}

TEST_F(ToolTipTest, HoverHandlerRearmingInsideTheOwnersMouseMoveIsSafe)
{
    // The owner's hook calls ShowToolTip for the same owner from inside the
    // hooked mouse move: the running routine is retired, a new one installed.
    struct Rearm : HookReceiver {
        ExToolTip* tip; QWidget* owner; int calls = 0;
        void zSubclass_Proc(bool b, bool& h, qintptr& r, QObject*& w, int& m, QEvent*& e, qintptr& l) override
        {
            ++calls;
            int opacity = 100;
            tip->ShowToolTip(owner, QStringLiteral("a"), QStringLiteral("b"), 0, opacity);
            // Passes the message on by hand after rearming, so the tooltip handles this move even
            // though the hook it had at the start of the event was replaced.
            tip->zSubclass_Proc(b, h, r, w, m, e, l);
        }
    } rearm;
    rearm.tip = tip;
    rearm.owner = owner.get();
    // Installed before the tooltip's own hook, which arm adds to the same widget later.
    WindowHookTable handlerHook(rearm);
    handlerHook.InstallThunk(owner.get());
    handlerHook.AddHookMessage(owner.get(), WM_MOUSEMOVE, 1);
    arm();
    moveMouse();
    moveMouse();
    EXPECT_EQ(rearm.calls, 2);
    EXPECT_TRUE(tip->hooks().isHooked(owner.get()));
    // Rearming reuses the freed entry, so the table doesn't grow with repeated moves.
    EXPECT_EQ(tip->hooks().entryCount(), 1);
}

TEST_F(ToolTipTest, IconsAndTheirLayout)
{
    const int32_t own = registerTipIcon(QPixmap(8, 8));
    EXPECT_GE(own, 4);
    EXPECT_FALSE(tipIconPixmap(own, 16).isNull());
    // Handle 2 has a picture without the test registering one, and registered icons get handles
    // from 4 up.
    EXPECT_FALSE(tipIconPixmap(2, 32).isNull());
    EXPECT_TRUE(tipIconPixmap(own + 77, 16).isNull());   // unknown handle: nothing drawn
    InitToolTip();
    int opacity = 100;
    tip->ShowToolTip(owner.get(), QStringLiteral("Open"), QStringLiteral("Open Music File"), 1, opacity);
    // The title is measured in bold and the text in the plain font. Using one font for both would
    // give a different body size from the one the tip works out.
    QFont bold = tip->Font();
    bold.setBold(true);
    const TipExtent title = measureTipString(bold, QStringLiteral("Open"));
    const TipExtent text = measureTipString(tip->Font(), QStringLiteral("Open Music File"));
    EXPECT_EQ(tip->tipSize(), tipBodySize(title, text, true, 16, false));
}

// A button cell covered by the label that takes its mouse, as every toolbar
// builds them, in a real window under the test pointer.
class CoveredButtonTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 200, 100);
        cell = new QWidget(window.get());
        cell->setGeometry(20, 20, 26, 22);
        label = new QLabel(cell);
        label->setGeometry(0, 0, 26, 22);
        // Without tracking, Qt sends the label no moves while no button is held, and the filter
        // would never arm the tip.
        label->setMouseTracking(true);
        other = new QWidget(window.get());
        other->setGeometry(120, 20, 26, 22);
        window->show();
        CreateSharedToolTip();
        // The hover handler of the label arms the tip for its cell.
        label->installEventFilter(&arm);
        arm.cell = cell;
        ToolTextType = 1;
    }
    void TearDown() override
    {
        window.reset();
        ReleaseSharedToolTip();
        MelvoraTest::TearDown();
    }
    struct Arm : QObject {
        QWidget* cell = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // Skips moves while a tip is armed or up. Rearming on each move would call ShowToolTip
            // with the tip visible, and that call hides it.
            if (e->type() == QEvent::MouseMove && !(SharedToolTip->Alive() && TipShowing)) {
                TipShowing = true;
                InitToolTip();
                TipTitle = QStringLiteral("Open");
                TipText = QStringLiteral("Open Music File");
                // The label takes the plain tooltip text, while the cell becomes the owner of the
                // shared tip.
                ShowHoverTip(static_cast<QWidget*>(o), cell);
            }
            // Lets the move go on to the label as usual.
            return false;
        }
    } arm;
    std::unique_ptr<QWidget> window;
    // The window owns cell, label and other through Qt's parent chain, so these pointers dangle
    // once it is reset.
    QWidget* cell = nullptr;
    QLabel* label = nullptr;
    QWidget* other = nullptr;
};

TEST_F(CoveredButtonTest, TheLabelsMovesCountForItsCellAndLeavingTakesTheTipAtOnce)
{
    test::WindowPointer p;
    p.moveTo(label, QPoint(5, 5));
    ASSERT_EQ(p.widgetUnder(), label);
    EXPECT_TRUE(p.restOn(label)) << "the moves over the label never reached the cell's tip";
    EXPECT_EQ(SharedToolTip->text(), QStringLiteral("Open Music File"));
    // A jump onto another control: the tip goes with the leave, no tick needed.
    p.moveTo(other);
    EXPECT_FALSE(test::WindowPointer::tipShown());
    EXPECT_FALSE(SharedToolTip->Alive());
    // Back, resting: a new tip; then out of the window in one jump.
    TipShowing = false;
    EXPECT_TRUE(p.restOn(label));
    p.leaveWindow();
    EXPECT_FALSE(test::WindowPointer::tipShown());
}

TEST_F(CoveredButtonTest, AWindowClosedUnderItsTipTakesTheTipAlong)
{
    test::WindowPointer p;
    ASSERT_TRUE(p.restOn(label));
    // A QPointer turns null when its widget is deleted, so the check below proves that the tip
    // window was destroyed and not just hidden.
    QPointer<QWidget> tip = SharedToolTip->tipWindow();
    window.reset();
    EXPECT_TRUE(tip.isNull());
    EXPECT_FALSE(SharedToolTip->Alive());
    test::WindowPointer::hoverTicks(3);   // nothing left to tick, nothing crashes
}

TEST_F(CoveredButtonTest, AnEmptyOwnTipNeverShowsThePanelsTip)
{
    window->setToolTip(QStringLiteral("Right click for menu"));
    ToolTextType = 2;
    test::WindowPointer p;
    p.moveTo(label, QPoint(4, 4));
    EXPECT_EQ(p.plainTip(), QStringLiteral("Open Music File"));
    // With its own text empty, the label must show no tip at all, although the window around it
    // has one.
    label->setToolTip(QString());
    EXPECT_EQ(p.plainTip(), QString());
    // Below the cell and the other control, which end at y 41, so the pointer is on the window
    // itself and its own text applies.
    p.moveTo(window.get(), QPoint(100, 80));
    EXPECT_EQ(p.plainTip(), QStringLiteral("Right click for menu"));
}

} // namespace
} // namespace melvora
