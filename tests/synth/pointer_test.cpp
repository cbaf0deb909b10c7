// The keyboard window under a pointer that goes through the window the way
// the window system sends it: every toolbar button shows its tip where the
// pointer rests, in the balloon and in the plain style; faces and menu
// labels rest however the pointer leaves; a press released elsewhere clicks
// nothing and leaves no face down.
#include "synth_test_support.h"

#include "framework/framework.h"
#include "framework/tooltip.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "synth/synthwindow.h"
#include "window_pointer.h"

#include <QApplication>

#include <vector>

namespace melvora {
namespace {

class KeyboardPointerTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        resetFrameworkState();
        composerWindow().install(&composer);
        CreateSharedToolTip();
        w = new FrmSynth();
        w->screenWidthTwips = [] { return 19200; };
        w->screenHeightTwips = [] { return 14400; };
        w->Form_Load();
        w->show();
        w->move(0, 0);
        w->Form_Resize();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        delete w;
        ReleaseSharedToolTip();
        composerWindow().forget(&composer);
        KeyboardTest::TearDown();
    }
    bool inView(QWidget* c) const
    {
        return c && c->isVisibleTo(w) && w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size()));
    }
    FrmSynth* w = nullptr;
    test::ComposerStandIn composer;
};

struct Row {
    int index;
    int page;   // menu label that brings its tool page to the front; 0 for the top strip
    const char* title;
    const char* text;
};

const Row rows[] = {
    {11, 0, "Editing Toolbar", "Show/Hide Editing Toolbar"},
    {12, 0, "Recording Studio", "Open Recording Studio"},
    {13, 0, "No Sound", "Stop All Sound"},
    {14, 0, "Help", "Open Help File"},
    {15, 0, "Close", "Close Keyboard"},
    {1, 1, "Open", "Open Keyboard File (key)"},
    {2, 1, "Save", "Save Keyboard File (key)"},
    {3, 1, "Edit", "Edit or Create Keyboard File"},
    {4, 2, "Record/", "Start Keyboard Recording"},
    {5, 2, "Save", "Save Recording as SNG file"},
    {6, 2, "Loop", "Play Continuous Loop"},
    {7, 2, "Play", "Play Keyboard Recording"},
    {8, 2, "Pause", "Pause Playback"},
    {9, 2, "Stop", "Stop Playback"},
};

TEST_F(KeyboardPointerTest, EveryToolbarButtonShowsItsTipWhereThePointerRests)
{
    for (int style : {1, 2}) {
        SCOPED_TRACE(style);
        ToolTextType = static_cast<int16_t>(style);
        test::WindowPointer p;
        int page = 0;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.index);
            QWidget* label = w->Lb1[r.index];
            ASSERT_NE(label, nullptr);
            if (r.page && !inView(label)) p.click(w->Lb1[11]);   // the page area
            if (r.page != page && r.page) {
                p.click(w->Lmnu[static_cast<size_t>(r.page)]);   // the page to the front
                page = r.page;
            }
            ASSERT_TRUE(p.showsTip(label, r.title, r.text));
            EXPECT_EQ(w->face(r.index), FrmSynth::Face::Hover);
            if (style != 2) {
                // The button's picture reads on the balloon: light ink gets a dark edge.
                const QImage tip = SharedToolTip->tipWindow()->picture();
                const QRect icon = SharedToolTip->iconRect();
                ASSERT_FALSE(icon.isEmpty());
                const QColor balloon = tip.pixelColor(icon.left() - 4, icon.center().y());
                EXPECT_GE(iconContrast(tip.copy(icon.adjusted(-1, -1, 1, 1)), balloon), MinIconContrast);
            }
        }
        p.leaveWindow();
        EXPECT_FALSE(test::WindowPointer::tipShown());
        for (const Row& r : rows) EXPECT_EQ(w->face(r.index), FrmSynth::Face::Normal) << r.index;
    }
}

TEST_F(KeyboardPointerTest, FacesAndMenuLabelsRestWhicheverWayThePointerLeaves)
{
    test::WindowPointer p;
    // From button 13 straight onto 15: 13 rests at once.
    p.moveTo(w->Lb1[13]);
    p.moveTo(w->Lb1[15]);
    EXPECT_EQ(w->face(13), FrmSynth::Face::Normal);
    EXPECT_EQ(w->face(15), FrmSynth::Face::Hover);
    // Pressed on "Help", released over "No Sound": no help, no face down.
    const int helps = static_cast<int>(program().helpPages.size());
    p.moveTo(w->Lb1[14]);
    p.press();
    EXPECT_EQ(w->face(14), FrmSynth::Face::Pressed);
    p.glideTo(w->Lb1[13], QPoint(-1, -1), 3);
    p.release();
    EXPECT_EQ(static_cast<int>(program().helpPages.size()), helps);
    EXPECT_EQ(w->face(14), FrmSynth::Face::Normal);
    // A menu label lit, then the pointer jumps out of the window.
    p.moveTo(w->Lmnu[2]);
    MouseLabel* face2 = w->mnuBtn[2];
    EXPECT_EQ(face2->buttonState(), MouseLabel::ButtonState::Up);
    p.leaveWindow();
    EXPECT_EQ(face2->buttonState(), MouseLabel::ButtonState::Normal);
    EXPECT_EQ(w->face(15), FrmSynth::Face::Normal);
    // A page label pressed and released: the caption is back at its rest.
    const QPoint rest = w->Lmnu[1]->pos();
    p.click(w->Lmnu[1]);
    p.leaveWindow();
    EXPECT_EQ(w->Lmnu[1]->pos(), rest);
}

// A right press (to learn a control) on a menu label runs no command: the page
// labels leave the page in front as it was; "Tools", "Help" and "Close" open
// their menus on any press, as a left press does, and the window stays.
TEST_F(KeyboardPointerTest, RightPressOnEveryMenuLabelRunsNoCommand)
{
    std::vector<int> popups;
    w->popupMenu = [&](int command) { popups.push_back(command); };
    test::WindowPointer p;
    p.click(w->Lmnu[2]);
    QWidget* front = w->frontPage();
    ASSERT_NE(front, nullptr);
    popups.clear();
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        p.moveTo(w->Lmnu[size_t(i)]);
        p.press(Qt::RightButton);
        p.release(Qt::RightButton);
        EXPECT_EQ(w->frontPage(), front);
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_EQ(popups, (std::vector<int>{8, 9, 10}));
    // The left button still runs them.
    p.click(w->Lmnu[1]);
    EXPECT_NE(w->frontPage(), front);
    w->popupMenu = nullptr;
}

} // namespace
} // namespace melvora
