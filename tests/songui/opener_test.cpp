#include "songui/opener.h"
#include "test_support.h"

#include <QApplication>
#include <QImage>
#include <QToolTip>
#include <algorithm>

#include "song/neighbours.h"

using namespace melvora;
using namespace melvora::test;

namespace {
class OpenerTest : public MelvoraTest {};

// The composer window as "Start Program" loads it.
struct FakeComposerWindow : Form1Window {
    void Show() override { ++shows; }
    static inline int shows = 0;
    static inline FakeComposerWindow* made = nullptr;
};
void makeComposerWindow()
{
    static FakeComposerWindow window;
    FakeComposerWindow::made = &window;
    composerWindow().install(&window);
}
} // namespace

TEST_F(OpenerTest, SecondInstanceIsTold)
{
    program().anotherInstance = true;
    OpenerWindow w;
    EXPECT_FALSE(w.Form_Load());
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Melvora is already running.");
    EXPECT_EQ(msgs().shown()[0].title, "Melvora");
    EXPECT_EQ(msgs().shown()[0].style, vbInformation | vbOKOnly);
}

TEST_F(OpenerTest, FirstInstanceStarts)
{
    OpenerWindow w;
    EXPECT_TRUE(w.Form_Load());
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_EQ(program().lockRequests, 1);
    EXPECT_EQ(w.windowTitle(), "Melvora");
    // The window system shows the name once.
    EXPECT_EQ(w.windowTitle(), QApplication::applicationDisplayName());
}

TEST_F(OpenerTest, ButtonsAndLink)
{
    OpenerWindow w;
    ASSERT_TRUE(w.Form_Load());
    EXPECT_EQ(w.Command2->text(), "Start Program");
    EXPECT_EQ(w.Command1->text(), "Exit");
    EXPECT_EQ(w.Label20->toolTip(), "Browse to Drenik homepage");

    w.show();
    w.Command2_Click();   // no composer window to load: the opener stays
    EXPECT_TRUE(w.isVisible());
    FakeComposerWindow::shows = 0;
    composerWindow().setCreator(&makeComposerWindow);
    w.Command2_Click();
    EXPECT_EQ(FakeComposerWindow::shows, 1);
    EXPECT_TRUE(composerWindow().loaded());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(program().ends, 0);

    w.Image7_DblClick();
    EXPECT_EQ(program().ends, 1);
    w.Label20_Click();
    EXPECT_EQ(program().webAddresses, std::vector<QUrl>{QUrl(MakerWebAddress)});
    EXPECT_TRUE(msgs().shown().empty());
    // A link that no browser opens says so.
    program().browserWorks = false;
    w.Label20_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(MakerWebAddress));
}

TEST_F(OpenerTest, TheLinkIsDrawnAsALinkAndItsTooltipKeepsTheTooltipLook)
{
    OpenerWindow w;
    ASSERT_TRUE(w.Form_Load());
    // The address is drawn in the link colour with an unbroken underline.
    QImage shot(w.Label20->size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    w.Label20->render(&shot);
    const QRgb link = qRgb(150, 200, 255);
    int longestRun = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = shot.pixel(x, y) == link ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    EXPECT_GE(longestRun, 60);
    // The look is the label's alone: its tooltip keeps the tooltip colours.
    EXPECT_NE(QToolTip::palette().color(QPalette::ToolTipText), QColor(link));
}

TEST_F(OpenerTest, TheTilesJoinWithoutSeams)
{
    OpenerWindow w;
    ASSERT_TRUE(w.Form_Load());
    // The tile divides the surface: no row or column of tiles is cut off.
    EXPECT_EQ(w.width() % w.Image2.width(), 0);
    EXPECT_EQ(w.height() % w.Image2.height(), 0);
    // Opposite edges of the tile match, so neighbouring tiles run on.
    const QImage& t = w.Image2;
    for (int y = 0; y < t.height(); ++y) EXPECT_EQ(t.pixel(0, y), t.pixel(t.width() - 1, y)) << y;
    EXPECT_EQ(t.pixel(10, 0), t.pixel(10, t.height() - 1));
}

TEST_F(OpenerTest, ExitEndsTheProgram)
{
    auto* w = new OpenerWindow;
    ASSERT_TRUE(w->Form_Load());
    w->show();
    w->Command1_Click();
    EXPECT_EQ(program().ends, 1);
}

TEST_F(OpenerTest, TilesCoverTheSurface)
{
    OpenerWindow w;
    w.Image2 = QImage(100, 70, QImage::Format_RGB32);
    w.Image2.fill(Qt::red);
    w.resize(480, 300);
    w.Dotiles();
    const QImage& s = w.surface();
    ASSERT_EQ(s.size(), QSize(480, 300));
    for (QPoint p : {QPoint(0, 0), QPoint(479, 299), QPoint(250, 150)}) EXPECT_EQ(s.pixelColor(p), QColor(Qt::red));
    // A tile larger than the window is painted once, at the top left.
    w.Image2 = QImage(600, 400, QImage::Format_RGB32);
    w.Image2.fill(Qt::blue);
    w.Dotiles();
    EXPECT_EQ(w.surface().pixelColor(479, 299), QColor(Qt::blue));
}
