// Grip resize, maximize and the title drag of skinned windows.
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "framework/skinnedwindow.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

using namespace melvora;

namespace {

class GripTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        w = std::make_unique<SkinnedWindow>();
        w->createContractPieces({"Winedge", "Resizer", "imgTitleClose"});
        w->setGeometry(100, 100, 600, 400);
    }
    void drag(int index, int dx, int dy) { ResizeFromGrip(*w, POINT{50, 50}, POINT{50 + dx, 50 + dy}, index); }
    std::unique_ptr<SkinnedWindow> w;
};

TEST_F(GripTest, GripTable)
{
    const QRect r(100, 100, 600, 400);
    struct Case { int index; QRect want; };
    const Case cases[] = {
        {0, {130, 100, 570, 400}}, {1, {100, 100, 630, 400}}, {2, {100, 120, 600, 380}},
        {3, {100, 100, 600, 420}}, {4, {100, 100, 630, 420}}, {5, {130, 100, 570, 420}},
        {6, {100, 120, 630, 380}}, {7, {130, 120, 570, 380}}, {8, {130, 100, 570, 400}},
        {9, {100, 100, 630, 400}}};
    for (const Case& c : cases) {
        bool moves = false;
        EXPECT_EQ(gripRectangle(c.index, r, 30, 20, &moves), c.want) << c.index;
        EXPECT_TRUE(moves);
    }
    for (int bad : {-1, 10, 1000}) {
        bool moves = true;
        EXPECT_EQ(gripRectangle(bad, r, 30, 20, &moves), r);
        EXPECT_FALSE(moves);
    }
}

TEST_F(GripTest, ResizeMovesTheWindowAndReskins)
{
    drag(4, 40, 30);
    EXPECT_EQ(w->geometry(), QRect(100, 100, 640, 430));
    EXPECT_EQ(lastGripDx(), 40);
    EXPECT_EQ(lastGripDy(), 30);
    // frame and grips follow the new size
    EXPECT_EQ(w->Resizer[4]->pos(), QPoint(630, 420));
    EXPECT_EQ(w->Winedge[2]->x(), 640 - w->Winedge[2]->width());
    EXPECT_FALSE(w->Resizer[0]->isHidden());
    // equal points: same rectangle, skin applied again
    drag(7, 0, 0);
    EXPECT_EQ(w->geometry(), QRect(100, 100, 640, 430));
}

TEST_F(GripTest, ComposerMinimumKeepsLeftAndTop)
{
    w->MinimumGripSize = QSize(500, 200);
    drag(1, -300, 0);                                   // right grip to 300 wide
    EXPECT_EQ(w->geometry(), QRect(100, 100, 500, 400));
    drag(0, 200, 0);                                    // left grip to 300 wide
    EXPECT_EQ(w->geometry(), QRect(300, 100, 500, 400));   // right edge moved out by 200
    drag(0, -50, 0);                                    // left grip enlarging
    EXPECT_EQ(w->geometry(), QRect(250, 100, 550, 400));
    drag(2, 0, 350);                                    // top grip to 50 high
    EXPECT_EQ(w->geometry(), QRect(250, 450, 550, 200));
    w->resize(450, 150);
    drag(10, 5, 5);                                     // no grip: minimum still enforced
    EXPECT_EQ(w->geometry(), QRect(250, 450, 500, 200));
}

TEST_F(GripTest, RefusedSizesLeaveTheWindowAndOthersHaveNoMinimum)
{
    drag(1, -580, 0);                                   // 20 wide: allowed, no minimum
    EXPECT_EQ(w->width(), 20);
    drag(1, -100, 0);                                   // negative width: refused
    EXPECT_EQ(w->geometry(), QRect(100, 100, 20, 400));
    ResizeFromGrip(*w, POINT{INT32_MIN, 0}, POINT{INT32_MAX, 0}, 0);   // absurd drag: refused
    EXPECT_EQ(w->geometry(), QRect(100, 100, 20, 400));
}

TEST_F(GripTest, ToggleMaximizeAndDragOfAMaximizedWindow)
{
    w->show();
    ToggleMaximize(*w);
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    {
        test::HeldLeftButton held(w.get());
        DragForm(*w);                                   // maximized: returns at once
    }
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    ToggleMaximize(*w);
    EXPECT_FALSE(w->windowState() & Qt::WindowMaximized);
    w->setWindowState(Qt::WindowMinimized);
    ToggleMaximize(*w);
    EXPECT_EQ(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
}

// The title drag follows the pointer until the button is released. Where the
// window system offers no move of its own (offscreen, Xvfb without a window
// manager) the framework moves the window itself.
TEST_F(GripTest, TitleDragFollowsThePointer)
{
    w->show();
    QApplication::processEvents();
    const QPoint start = w->pos();
    const QPoint anchor = w->mapToGlobal(QPoint(1, 1));   // where the held button went down
    QWidget* title = w->Winedge[1];
    test::HeldLeftButton held(w.get());
    QTimer::singleShot(0, [&] {
        auto post = [&](QEvent::Type t, QPoint global, Qt::MouseButtons held) {
            const QPointF local = title->mapFromGlobal(QPointF(global));
            QCoreApplication::postEvent(title, new QMouseEvent(t, local, QPointF(global), Qt::LeftButton, held, Qt::NoModifier));
        };
        post(QEvent::MouseMove, anchor + QPoint(15, 10), Qt::LeftButton);
        post(QEvent::MouseMove, anchor + QPoint(40, 25), Qt::LeftButton);
        post(QEvent::MouseButtonRelease, anchor + QPoint(40, 25), Qt::NoButton);
    });
    DragForm(*w);
    if (w->windowHandle() && QGuiApplication::platformName() != QLatin1String("offscreen")
        && w->pos() == start)
        GTEST_SKIP() << "the window system moved the window itself";
    EXPECT_EQ(w->pos(), start + QPoint(40, 25));
    EXPECT_TRUE(MovedByUser(*w)) << "a window the user dragged is known as moved by the user";
}

// A drag ends in the move loop: the control that was pressed sees no click,
// so a window that closes or hides on a click (the tip window) stays. A press
// released where it began is a click and still reaches the control.
TEST_F(GripTest, DragSwallowsTheReleaseButAClickPassesIt)
{
    class Recorder : public QLabel {
    public:
        using QLabel::QLabel;
        int releases = 0;
    protected:
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    };
    // A press that wanders less than a drag's distance (a tap's jitter) is a
    // click too, and moves nothing.
    const int near = QApplication::startDragDistance() / 2;
    struct Case { QPoint by; int releases; bool moves; };
    const Case cases[] = {{{0, 0}, 1, false}, {{near, 0}, 1, false}, {{12, 7}, 0, true}, {{-30, 0}, 0, true}};
    w->show();
    QApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x() << "," << c.by.y());
        auto* body = new Recorder(w.get());
        body->setGeometry(20, 40, 100, 30);
        const QPoint start = w->pos();
        const QPoint anchor = w->mapToGlobal(QPoint(1, 1));   // where the held button went down
        test::HeldLeftButton held(w.get());
        QTimer::singleShot(0, [&] {
            auto post = [&](QEvent::Type t, QPoint global, Qt::MouseButtons held) {
                const QPointF local = body->mapFromGlobal(QPointF(global));
                QCoreApplication::postEvent(body, new QMouseEvent(t, local, QPointF(global), Qt::LeftButton, held, Qt::NoModifier));
            };
            if (c.by != QPoint()) post(QEvent::MouseMove, anchor + c.by, Qt::LeftButton);
            post(QEvent::MouseButtonRelease, anchor + c.by, Qt::NoButton);
        });
        DragForm(*w);
        QApplication::processEvents();
        if (QGuiApplication::platformName() != QLatin1String("offscreen") && w->pos() == start && c.moves)
            GTEST_SKIP() << "the window system moved the window itself";
        EXPECT_EQ(w->pos(), c.moves ? start + c.by : start);
        EXPECT_EQ(MovedByUser(*w), c.moves);
        ForgetUserMove(*w);
        EXPECT_EQ(body->releases, c.releases);
        delete body;
    }
}

// A click whose handler runs its own loop (a menu that opens on the click):
// what the user does in that loop is no longer part of the move, so a click on
// a menu entry reaches the entry and the window stays where it is.
TEST_F(GripTest, ClickThatOpensAMenuLeavesTheMenuItsClicks)
{
    class Item : public QLabel {
    public:
        using QLabel::QLabel;
        int releases = 0;
    protected:
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    };
    w->show();
    QApplication::processEvents();
    auto* item = new Item(w.get());
    item->setGeometry(150, 60, 80, 20);
    std::function<void()> onClick;
    class Opener : public QLabel {
    public:
        using QLabel::QLabel;
        std::function<void()>* run = nullptr;
    protected:
        void mouseReleaseEvent(QMouseEvent*) override { (*run)(); }
    };
    auto* opener = new Opener(w.get());
    opener->run = &onClick;
    opener->setGeometry(20, 40, 100, 30);
    const QPoint start = w->pos();
    const QPoint anchor = w->mapToGlobal(QPoint(1, 1));   // where the held button went down
    auto post = [](QWidget* to, QEvent::Type t, QPoint global, Qt::MouseButtons held) {
        const QPointF local = to->mapFromGlobal(QPointF(global));
        QCoreApplication::postEvent(to, new QMouseEvent(t, local, QPointF(global), Qt::LeftButton, held, Qt::NoModifier));
    };
    onClick = [&] {
        QEventLoop menu;
        post(item, QEvent::MouseButtonRelease, anchor + QPoint(60, 25), Qt::NoButton);
        QMetaObject::invokeMethod(&menu, &QEventLoop::quit, Qt::QueuedConnection);
        menu.exec();
    };
    test::HeldLeftButton held(w.get());
    QTimer::singleShot(0, [&] { post(opener, QEvent::MouseButtonRelease, anchor, Qt::NoButton); });
    DragForm(*w);
    QApplication::processEvents();
    EXPECT_EQ(item->releases, 1);
    EXPECT_EQ(w->pos(), start);
}

// A press the program reads late (busy when the button went down): by then
// the hand has dragged on and let go, the window system's pointer is at the
// end already, and the motion and the release wait in the queue behind the
// press. The window still moves by the whole drag, measured from where the
// button went down.
TEST_F(GripTest, APressReadLateMovesTheWindowByTheWholeDrag)
{
    class Title : public QLabel {
    public:
        using QLabel::QLabel;
    protected:
        void mousePressEvent(QMouseEvent* e) override
        {
            if (e->button() == Qt::LeftButton) DragForm(*window());
        }
    };
    auto* title = new Title(w.get());
    title->setGeometry(20, 4, 200, 18);
    w->show();
    QApplication::processEvents();
    const QPoint start = w->pos();
    test::WindowPointer pointer;
    pointer.moveTo(title);
    // Held back at the press: what the hand did meanwhile is queued.
    class Late : public QObject {
    public:
        QPoint down, by;
        QWindow* window = nullptr;
    protected:
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::MouseButtonPress) return false;
            o->removeEventFilter(this);
            QCursor::setPos(down + by);
            const auto post = [this](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
                QCoreApplication::postEvent(window, new QMouseEvent(t, QPointF(at - window->position()), QPointF(at), b,
                                                                    held, Qt::NoModifier));
            };
            for (int i = 1; i <= 4; ++i) post(QEvent::MouseMove, down + by * i / 4, Qt::NoButton, Qt::LeftButton);
            post(QEvent::MouseButtonRelease, down + by, Qt::LeftButton, Qt::NoButton);
            return false;
        }
    } late;
    late.down = pointer.pos();
    late.by = QPoint(121, -37);
    late.window = w->windowHandle();
    ASSERT_NE(late.window, nullptr);
    title->installEventFilter(&late);
    pointer.press();   // returns once the drag has ended
    EXPECT_EQ(w->pos(), start + late.by) << "moved by " << (w->pos() - start).x() << "," << (w->pos() - start).y();
    EXPECT_TRUE(MovedByUser(*w));
    // The window system's own release, where the hand let go.
    pointer.moveTo(late.down + late.by);
    pointer.release();
}

} // namespace
