// The scroll bar that keeps its track looks exactly like a stock scroll bar
// at every value, size and state, and draws the hovered bar the stock way.
#include "framework/trackscrollbar.h"
#include "test_support.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

namespace melvora {
namespace {

class TrackScrollBarTest : public test::MelvoraTest {};

QImage look(QWidget* w) { return w->grab().toImage(); }

TEST_F(TrackScrollBarTest, LooksLikeAStockScrollBarAtEveryValue)
{
    struct Case {
        Qt::Orientation orientation;
        QSize size;
        bool enabled;
    };
    const Case cases[] = {
        {Qt::Horizontal, QSize(1859, 17), true},   // the composer's grid bar
        {Qt::Horizontal, QSize(300, 17), false},
        {Qt::Vertical, QSize(17, 600), true},
        {Qt::Horizontal, QSize(40, 17), true},    // shorter than its arrows and thumb
    };
    for (const Case& c : cases) {
        // Side by side, away from the window's corner, where the pointer
        // would hover over one of them.
        QWidget window;
        const bool across = c.orientation == Qt::Horizontal;
        const QPoint first(20, 20), second = across ? QPoint(20, 40 + c.size.height()) : QPoint(40 + c.size.width(), 20);
        window.resize(across ? c.size.width() + 40 : 2 * c.size.width() + 60,
                      across ? 2 * c.size.height() + 60 : c.size.height() + 40);
        QScrollBar stock(c.orientation, &window);
        TrackKeepingScrollBar kept(c.orientation, &window);
        stock.setGeometry(QRect(first, c.size));
        kept.setGeometry(QRect(second, c.size));
        for (QScrollBar* b : {&stock, static_cast<QScrollBar*>(&kept)}) {
            b->setRange(0, 31990);
            b->setPageStep(154);
            b->setEnabled(c.enabled);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(window.windowHandle(), QPoint(5, 5));
        ASSERT_FALSE(stock.underMouse() || kept.underMouse());
        for (const int value : {0, 77, 15000, 31989, 31990, 0}) {
            stock.setValue(value);
            kept.setValue(value);
            EXPECT_EQ(look(&kept), look(&stock)) << c.size.width() << "x" << c.size.height() << " at " << value;
        }
        // A state the kept track was drawn without is drawn anew.
        for (const bool enabled : {!c.enabled, c.enabled}) {
            stock.setEnabled(enabled);
            kept.setEnabled(enabled);
            EXPECT_EQ(look(&kept), look(&stock)) << c.size.width() << "x" << c.size.height() << " enabled " << enabled;
        }
        EXPECT_GT(kept.keptPaints(), 0);
    }
}

// Play disables the grid's bar at the song's start; the groove for a value
// between the ends is drawn once that paint is out, so the first page turned
// off the start draws none, and looks as the stock bar does.
TEST_F(TrackScrollBarTest, TheGrooveOffAnEndIsDrawnAfterThePaintAtTheEnd)
{
    QWidget window;
    window.resize(1900, 80);
    QScrollBar stock(Qt::Horizontal, &window);
    TrackKeepingScrollBar kept(Qt::Horizontal, &window);
    stock.setGeometry(20, 20, 1859, 17);
    kept.setGeometry(20, 45, 1859, 17);
    for (QScrollBar* b : {&stock, static_cast<QScrollBar*>(&kept)}) {
        b->setRange(0, 31990);
        b->setPageStep(154);
        b->setValue(0);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(window.windowHandle(), QPoint(5, 5));
    QApplication::processEvents();
    stock.setEnabled(false);
    kept.setEnabled(false);
    const size_t before = kept.groovesDrawn();
    EXPECT_EQ(look(&kept), look(&stock));
    EXPECT_EQ(kept.groovesDrawn(), before + 1);
    QApplication::processEvents();
    EXPECT_EQ(kept.groovesDrawn(), before + 2);
    for (const int value : {154, 15000}) {
        stock.setValue(value);
        kept.setValue(value);
        EXPECT_EQ(look(&kept), look(&stock)) << value;
    }
    EXPECT_EQ(kept.groovesDrawn(), before + 2);
}

TEST_F(TrackScrollBarTest, AHoveredBarIsDrawnTheStockWay)
{
    QWidget window;
    window.resize(400, 60);
    TrackKeepingScrollBar kept(Qt::Horizontal, &window);
    kept.setGeometry(10, 20, 300, 17);
    kept.setRange(0, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    look(&kept);
    const int before = kept.keptPaints();
    ASSERT_GT(before, 0);
    QTest::mouseMove(window.windowHandle(), QPoint(160, 28));
    QTRY_VERIFY(kept.underMouse());
    look(&kept);
    EXPECT_EQ(kept.keptPaints(), before);
    QTest::mouseMove(window.windowHandle(), QPoint(380, 5));
    QTRY_VERIFY(!kept.underMouse());
    look(&kept);
    EXPECT_GT(kept.keptPaints(), before);
}

// Bars that share their drawings, whole bars included (the score editor's
// page windows): each looks as a stock bar does at every value and state,
// and a state one bar drew is not drawn again for the next bar, even in a
// window of its own palette with the same colours.
TEST_F(TrackScrollBarTest, BarsSharingWholeDrawingsLookStockAndDrawEachStateOnce)
{
    auto shared = std::make_shared<TrackKeepingScrollBar::KeptGrooves>();
    shared->wholeBars = true;
    QWidget window;
    window.resize(160, 700);
    QPalette own = window.palette();
    own.setColor(QPalette::Window, QColor(239, 239, 239));
    QScrollBar stock(Qt::Vertical, &window);
    stock.setGeometry(10, 20, 15, 640);
    std::vector<TrackKeepingScrollBar*> kept;
    for (int i = 0; i < 2; ++i) {
        // Each in a holder with a palette of its own, as each page window has.
        auto* holder = new QWidget(&window);
        holder->setPalette(own);
        holder->setGeometry(40 + 50 * i, 20, 15, 640);
        kept.push_back(new TrackKeepingScrollBar(Qt::Vertical, holder, shared));
        kept.back()->setGeometry(0, 0, 15, 640);
    }
    stock.setPalette(own);
    for (QScrollBar* b : {&stock, static_cast<QScrollBar*>(kept[0]), static_cast<QScrollBar*>(kept[1])}) {
        b->setRange(0, 296);
        b->setPageStep(760);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(window.windowHandle(), QPoint(150, 690));
    struct Step {
        int value;
        bool enabled;
    };
    const Step steps[] = {{0, true}, {150, true}, {296, true}, {150, false}, {0, true}};
    for (const Step& s : steps) {
        for (QScrollBar* b : {&stock, static_cast<QScrollBar*>(kept[0]), static_cast<QScrollBar*>(kept[1])}) {
            b->setValue(s.value);
            b->setEnabled(s.enabled);
        }
        const QImage want = look(&stock);
        const size_t before = shared->barsDrawn;
        EXPECT_EQ(look(kept[0]), want) << "at " << s.value << (s.enabled ? "" : " disabled");
        EXPECT_EQ(look(kept[1]), want) << "at " << s.value << (s.enabled ? "" : " disabled");
        // The second bar found the first one's drawing.
        EXPECT_LE(shared->barsDrawn, before + 1) << "at " << s.value;
    }
    // The first state came back from the kept drawings.
    EXPECT_EQ(kept[0]->barsDrawn(), 4u);
}

} // namespace
} // namespace melvora
