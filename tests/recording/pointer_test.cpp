// The recording studio under a pointer that goes through the window the way
// the window system sends it: every player button shows its tip where the
// pointer rests, in the balloon and in the plain style; the action buttons'
// faces and the menu labels rest however the pointer leaves; a press
// released elsewhere clicks nothing; closing the studio under a shown tip
// takes the tip along.
#include "recording/studio.h"

#include "framework/framework.h"
#include "framework/tooltip.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace melvora {
namespace {

class StudioPointerTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        resetFrameworkState();
        CreateSharedToolTip();
        s = &studio();
        s->show();
        s->move(0, 0);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseSharedToolTip();
        test::MelvoraTest::TearDown();
    }
    RecordStudio* s = nullptr;
};

TEST_F(StudioPointerTest, EveryPlayerButtonShowsItsTipWhereThePointerRests)
{
    struct Row { int index; const char* title; const char* text; };
    const Row rows[] = {{1, "Open", "Open Music File"},
                        {2, "Play", "Play from File"},
                        {3, "Pause", "Pause Music"},
                        {4, "Stop", "Stop Playing"},
                        {5, "Save", "Save File As"}};
    for (int style : {1, 2}) {
        SCOPED_TRACE(style);
        ToolTextType = static_cast<int16_t>(style);
        test::WindowPointer p;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.index);
            QWidget* label = s->Lb1[static_cast<size_t>(r.index)];
            ASSERT_TRUE(p.showsTip(label, r.title, r.text));
            EXPECT_EQ(s->btn(r.index)->pixmap().cacheKey(), s->Btnup->pixmap().cacheKey());
        }
        p.leaveWindow();
        EXPECT_FALSE(test::WindowPointer::tipShown());
        for (const Row& r : rows)
            EXPECT_EQ(s->btn(r.index)->pixmap().cacheKey(), s->btn(0)->pixmap().cacheKey()) << r.index;
    }
}

TEST_F(StudioPointerTest, ActionFacesAndMenuLabelsRestWhicheverWayThePointerLeaves)
{
    test::WindowPointer p;
    // Hovered, then straight onto the next action button: the first rests.
    p.moveTo(s->LBLBtn[4]);
    EXPECT_EQ(s->BtnClrTop(4), -200);
    p.moveTo(s->LBLBtn[5]);
    EXPECT_EQ(s->BtnClrTop(4), -400);
    EXPECT_EQ(s->BtnClrTop(5), -200);
    p.leaveWindow();
    EXPECT_EQ(s->BtnClrTop(5), -400);
    // Pressed on "Volume Control", dragged over "Show Log", released there:
    // neither runs, no face stays down, the captions are back in place.
    const QPoint caption = s->Label1[4]->pos();
    const size_t started = program().helpPages.size();
    p.moveTo(s->LBLBtn[4]);
    p.press();
    p.glideTo(s->LBLBtn[5], QPoint(-1, -1), 3);
    EXPECT_EQ(s->BtnClrTop(4), -360);   // dragged over while held
    p.release();
    EXPECT_EQ(s->BtnClrTop(4), -400);
    EXPECT_EQ(s->Label1[4]->pos(), caption);
    EXPECT_EQ(program().helpPages.size(), started);
    EXPECT_EQ(s->pos(), QPoint(0, 0));
    // Menu labels: "File" lit, then "Record", then out of the window.
    p.moveTo(s->Lmnu[1]);
    EXPECT_EQ(s->mnuBtn[1]->buttonState(), MouseLabel::ButtonState::Up);
    p.moveTo(s->Lmnu[2]);
    EXPECT_EQ(s->mnuBtn[1]->buttonState(), MouseLabel::ButtonState::Normal);
    p.leaveWindow();
    EXPECT_EQ(s->mnuBtn[2]->buttonState(), MouseLabel::ButtonState::Normal);
}

// The "Record" label's menu: "Stop Recording" is greyed and takes no click;
// its neighbours are drawn in the ink of an enabled entry.
TEST_F(StudioPointerTest, RecordMenuShowsStopRecordingDisabled)
{
    struct Entry { QString text; bool enabled; int ink; };   // ink: the darkest grey of its caption
    std::vector<Entry> seen;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        test::screenshot(QStringLiteral("studio-record-menu"));
        const QImage picture = menu->grab().toImage();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const QRect r = menu->actionGeometry(a);
            int ink = 255;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) ink = std::min(ink, qGray(picture.pixel(x, y)));
            seen.push_back({a->text(), a->isEnabled(), ink});
        }
        // A click on the greyed entry leaves the menu open and runs nothing.
        QAction* stop = menu->actions().value(1);
        test::WindowPointer inMenu;
        if (stop) inMenu.click(menu, menu->actionGeometry(stop).center());
        stillOpen = menu->isVisible();
        menu->close();
    });
    test::WindowPointer p;
    p.click(s->Lmnu[2]);
    QApplication::processEvents();
    ASSERT_EQ(seen.size(), 4u);
    const std::pair<const char*, bool> expected[] = {
        {"Start Recording", true}, {"Stop Recording", false}, {"Encode MP3", true}, {"Burn CD", true}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(seen[i].text, QLatin1String(expected[i].first));
        EXPECT_EQ(seen[i].enabled, expected[i].second);
    }
    // Grey, not black like its neighbours.
    EXPECT_GT(seen[1].ink, seen[0].ink + 40);
    EXPECT_GT(seen[1].ink, seen[2].ink + 40);
    EXPECT_TRUE(stillOpen);
}

TEST_F(StudioPointerTest, ClosingTheStudioUnderAShownTipTakesTheTipAlong)
{
    ToolTextType = 1;
    test::WindowPointer p;
    ASSERT_TRUE(p.restOn(s->Lb1[2]));
    QPointer<QWidget> tip = SharedToolTip->tipWindow();
    unloadStudio();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tip.isNull() || !tip->isVisible());
    EXPECT_FALSE(test::WindowPointer::tipShown());
    test::WindowPointer::hoverTicks(5);
}

// A right press (to learn a control) on a menu label runs no command: "File"
// and "Record" open their menus on any press and run nothing unless an entry
// is chosen; "Close" leaves the studio open.
TEST_F(StudioPointerTest, RightPressOnEveryMenuLabelRunsNoCommand)
{
    QStringList menus;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menus << menu->actions().value(0)->text();
            menu->close();
        }
    });
    closer.start();
    const QString log = s->logText();
    test::WindowPointer p;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        p.moveTo(s->Lmnu[static_cast<size_t>(i)]);
        p.press(Qt::RightButton);
        p.release(Qt::RightButton);
        QApplication::processEvents();
        ASSERT_EQ(studioIfLoaded(), s);
        EXPECT_TRUE(RecordOpen);
        EXPECT_TRUE(s->isVisible());
    }
    closer.stop();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Open File"), QStringLiteral("Start Recording")}));
    EXPECT_EQ(s->logText(), log);
    EXPECT_EQ(s->pos(), QPoint(0, 0));
    // The left button closes it.
    p.moveTo(s->Lmnu[3]);
    p.press();
    EXPECT_EQ(studioIfLoaded(), nullptr);
    p.release();
}

} // namespace
} // namespace melvora
