// The score editor's toolbar under a pointer that goes through the window the
// way the window system sends it: every shown toolbar button gives its tip
// where the pointer rests, in the balloon and in the plain style; faces and
// menu labels rest however the pointer leaves; a press released elsewhere
// clicks nothing.
#include "score/scorewindow.h"

#include "composer/menuholder.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace melvora {
namespace {

class ScorePointerTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        resetFrameworkState();
        CreateSharedToolTip();
        saved_ = MenuHolder::popupRunner();
        MenuHolder::popupRunner() = [this](QMenu*) { ++popups; };
        w = &scoreEditor();
        w->show();
        w->move(0, 0);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        MenuHolder::popupRunner() = saved_;
        unloadFrmmenu();
        unloadScoreEditor();
        ReleaseSharedToolTip();
        test::MelvoraTest::TearDown();
    }
    MDIScore* w = nullptr;
    MenuHolder::PopupRunner saved_;
    int popups = 0;
};

TEST_F(ScorePointerTest, EveryShownToolbarButtonGivesItsTipWhereThePointerRests)
{
    struct Row { int index; const char* title; const char* text; };
    const Row rows[] = {{1, "Blank", "Open a Blank Score Sheet"},
                        {2, "Open", "Open a Music Score (sng)"},
                        {3, "Save", "Save the music score and/or lyrics"},
                        {5, "Write Score", "Write Score from Current Notes"},
                        {7, "Write Score", "ReWrite Score and Lyrics from Current Notes"},
                        {8, "Print", "Print Music Score"},
                        {9, "Close", "Close Melvora Lyravex"}};
    for (int style : {1, 2}) {
        SCOPED_TRACE(style);
        ToolTextType = static_cast<int16_t>(style);
        w->LastTipButton = 0;   // a new visit to the window
        test::WindowPointer p;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.index);
            QWidget* label = w->Lb1[r.index];
            ASSERT_TRUE(p.showsTip(label, r.title, r.text));
        }
        p.leaveWindow();
        EXPECT_FALSE(test::WindowPointer::tipShown());
    }
}

// The ink of a picture as a tip shows it: the pixels of `image` inside `r`
// dark enough to read as the picture's strokes.
std::vector<bool> inkIn(const QImage& image, const QRect& r)
{
    std::vector<bool> ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ink.push_back(qGray(image.pixel(x, y)) < 140);
    return ink;
}

// How much two ink masks share: common ink over ink of either (1 = the same strokes).
double overlap(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? double(both) / either : 0.0;
}

// Each tip shows the picture of the button under the pointer, also right
// after another window's tip (the composer's last button) was shown.
TEST_F(ScorePointerTest, EachToolbarTipShowsItsOwnButtonsPicture)
{
    const int shown[] = {1, 2, 3, 5, 7, 8, 9};
    ToolTextType = TipLook::Balloon;
    QPixmap foreign(24, 24);
    foreign.fill(QColor(0, 200, 0));
    test::WindowPointer p;
    for (int i : shown) {
        SCOPED_TRACE(i);
        TipHwnd = registerTipIcon(foreign);   // the last tip elsewhere carried this
        p.leaveWindow();
        w->LastTipButton = 0;
        ASSERT_TRUE(p.restOn(w->Lb1[i]));
        ASSERT_NE(SharedToolTip->tipWindow(), nullptr);
        test::screenshot(QStringLiteral("score-toolbar-tip-%1").arg(i));
        const QImage tip = SharedToolTip->tipWindow()->picture();
        const QRect at = SharedToolTip->iconRect();
        ASSERT_FALSE(at.isEmpty());
        const std::vector<bool> ink = inkIn(tip, at);
        // The button's picture as the tip draws it, and every other button's.
        double own = 0, best = 0;
        for (int k : shown) {
            QImage drawn(tip.size(), QImage::Format_ARGB32);
            drawn.fill(Qt::white);
            QPainter painter(&drawn);
            painter.drawPixmap(at, MDIScore::toolbarPicture(k));
            painter.end();
            const double o = overlap(ink, inkIn(drawn, at));
            if (k == i) own = o;
            else best = std::max(best, o);
        }
        EXPECT_GT(own, 0.8);
        EXPECT_GT(own, best + 0.2);
        int green = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor c = tip.pixelColor(x, y);
                green += c.green() > 150 && c.red() < 80 && c.blue() < 80;
            }
        EXPECT_EQ(green, 0);
    }
}

TEST_F(ScorePointerTest, FacesAndMenuLabelsRestWhicheverWayThePointerLeaves)
{
    test::WindowPointer p;
    const QPixmap rest2 = w->Btn[2]->pixmap();
    p.moveTo(w->Lb1[2]);
    EXPECT_NE(w->Btn[2]->pixmap().cacheKey(), rest2.cacheKey());   // raised
    p.leaveWindow();
    EXPECT_EQ(w->Btn[2]->property("face").toInt(), w->Btn[9]->property("face").toInt());   // at rest
    // Pressed on "Close", released over "Print": the editor stays open.
    p.moveTo(w->Lb1[9]);
    p.press();
    p.glideTo(w->Lb1[8], QPoint(-1, -1), 3);
    p.release();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Btn[9]->property("face").toInt(), w->Btn[1]->property("face").toInt());
    // A menu label pressed (its popup opens on the release) and left: its face
    // and caption are back at rest.
    const QPoint at = w->Lmnu[1]->pos();
    p.click(w->Lmnu[1]);
    EXPECT_EQ(popups, 1);
    p.moveTo(w->Lmnu[2]);
    p.leaveWindow();
    EXPECT_EQ(w->Lmnu[1]->pos(), at);
    EXPECT_EQ(w->mnuBtn[1]->buttonState(), MouseLabel::ButtonState::Normal);
    EXPECT_EQ(w->mnuBtn[2]->buttonState(), MouseLabel::ButtonState::Normal);
}

} // namespace
} // namespace melvora
