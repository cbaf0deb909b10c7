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
