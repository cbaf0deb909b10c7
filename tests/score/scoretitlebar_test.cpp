// The score editor's title images, menu-bar background, the Start and End
// grips and the six option sliders, driven through their handlers and, for
// the sliders, through real mouse events on the tracks.
#include "score/scorewindow.h"

#include "song/songstate.h"
#include "test_support.h"

#include <QTest>

using namespace melvora;

namespace {

class ScoreTitleBarTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        unloadScoreEditor();
        test::MelvoraTest::TearDown();
    }
};

} // namespace

TEST_F(ScoreTitleBarTest, StartGripStepsOnePerMoveWithTheLeftButtonOnly)
{
    MDIScore& w = scoreEditor();
    w.VScroll2->setValue(10);
    struct Move { int button; double y; int start; };
    const Move moves[] = {
        {1, 5, 11},    // below the last height (0): down raises
        {1, 3, 10},    // up lowers, one step whatever the distance
        {1, 3, 10},    // same height: nothing
        {2, 20, 10},   // right button: nothing, but the height is kept
        {1, 18, 9},    // up from 20
        {0, 0, 9},     // no button
    };
    for (const Move& m : moves) {
        w.Image7_MouseMove(m.button, 0, 4, m.y);
        EXPECT_EQ(w.VScroll2->value(), m.start) << m.button << " " << m.y;
        EXPECT_EQ(w.Text4->text(), QString::number(m.start));
        EXPECT_EQ(w.StartGripY, static_cast<float>(m.y));
    }
    EXPECT_EQ(w.doc.options.firstMeasure, 9);
    // The ends of the range hold.
    w.VScroll2->setValue(0);
    w.StartGripY = 10;
    w.Image7_MouseMove(1, 0, 4, 2);
    EXPECT_EQ(w.VScroll2->value(), 0);
    EXPECT_EQ(w.Text5->text(), QStringLiteral("0"));   // the Start grip never corrects End
}

TEST_F(ScoreTitleBarTest, TheEndSpinnerReachesAsFarAsTheSong)
{
    MDIScore& w = scoreEditor();
    EXPECT_EQ(w.VScroll1->maximum(), 15000);
    NumNotes = 200;
    resizeSongArrays(200);
    NoteArray(0, 10) = 60;
    NoteArray(0, 95) = 64;
    w.Lb1_Click(5);   // write the score from the current notes
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.doc.building(); }, 20000));
    const int length = 96;   // one past the last step that holds a note
    EXPECT_EQ(w.VScroll1->maximum(), length);
    w.VScroll1->setValue(length + 10);
    EXPECT_EQ(w.VScroll1->value(), length);
    EXPECT_EQ(w.Text5->text(), QString::number(length));
}

TEST_F(ScoreTitleBarTest, EndGripLiftsEndToStartOnEveryMove)
{
    MDIScore& w = scoreEditor();
    w.Text4->setText(QStringLiteral("12"));
    w.Image8_MouseMove(0, 0, 4, 7);               // no button: only the correction
    EXPECT_EQ(w.VScroll1->value(), 0);
    EXPECT_EQ(w.Text5->text(), QStringLiteral("12"));
    EXPECT_EQ(w.EndGripY, 7.0f);
    w.Text5->setText(QStringLiteral("30"));
    w.Image8_MouseMove(1, 0, 4, 9);               // down: End's bar rises by one
    EXPECT_EQ(w.VScroll1->value(), 1);
    EXPECT_EQ(w.Text5->text(), QStringLiteral("12"));   // the bar wrote 1, then Start lifted it
    w.Text4->setText(QStringLiteral("x"));        // no number counts as 0
    w.Image8_MouseMove(1, 0, 4, 9);
    EXPECT_EQ(w.Text5->text(), QStringLiteral("12"));
}

TEST_F(ScoreTitleBarTest, TitleImagesHelpMaximizeAndClose)
{
    MDIScore& w = scoreEditor();
    w.show();
    EXPECT_EQ(w.imgTitleClose->toolTip(), QStringLiteral("Exit"));
    EXPECT_EQ(w.imgTitleHelp->toolTip(), QStringLiteral("Help"));
    w.imgTitleHelp_Click();
    ASSERT_EQ(program().helpPages.size(), 1u);
    EXPECT_EQ(program().helpPages[0], QUrl(QStringLiteral("qrc:/help/index.html")));
    w.imgTitleMaxRestore_Click();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    w.imgTitleMaxRestore_Click();
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    // A press and a release elsewhere still put the image back.
    const QPoint at = w.imgTitleMinimize->pos();
    QTest::mousePress(w.imgTitleMinimize, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(w.imgTitleMinimize->pos(), at + QPoint(1, 1));
    QTest::mouseRelease(w.imgTitleMinimize, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(w.imgTitleMinimize->pos(), at);
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    w.imgTitleClose_Click();
    EXPECT_FALSE(ScoreOpen);
}

TEST_F(ScoreTitleBarTest, MenuFacesFollowThePointerAndTheBackgroundResetsThem)
{
    MDIScore& w = scoreEditor();
    using S = MouseLabel::ButtonState;
    w.Lmnu_MouseMove(2, 0);
    EXPECT_EQ(w.mnuBtn[2]->buttonState(), S::Up);
    w.Lmnu_MouseMove(2, 1);   // a held button changes nothing
    w.Lmnu_MouseMove(3, 0);
    EXPECT_EQ(w.mnuBtn[3]->buttonState(), S::Up);
    EXPECT_EQ(w.mnuBtn[2]->buttonState(), S::Normal);
    const int x = w.Lmnu[1]->x();
    w.Lmnu_MouseDown(1);
    EXPECT_EQ(w.mnuBtn[1]->buttonState(), S::Down);
    EXPECT_EQ(w.Lmnu[1]->pos(), QPoint(x + 1, 3));
    w.Lmnu_MouseUp(1);
    EXPECT_EQ(w.Lmnu[1]->pos(), QPoint(x, 2));
    w.Imgmnubak_MouseMove();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(w.mnuBtn[i]->buttonState(), S::Normal);
        EXPECT_EQ(w.Lmnu[i]->pos(), QPoint(w.mnuBtn[i]->x(), w.mnuBtn[i]->y() + 1));
    }
    EXPECT_FALSE(w.Lmnu[4]->isVisibleTo(&w));
}

TEST_F(ScoreTitleBarTest, StaffSlidersSetTheirBarsAndRescaleTheKnob)
{
    MDIScore& w = scoreEditor();
    // Bass and percussion total 4: the treble slider's highest step is lowered to 1.
    w.VScroll4->setValue(2);
    w.VScroll6->setValue(2);
    const int track = w.LblTreble->height(), knob = w.lblTrebPtr->height();
    const double bottom = track - 1;   // pixels: step Int(p / 72) = 5 -> value 5
    w.LblTreble_MouseDown(1, 0, 5, bottom);
    EXPECT_EQ(w.VScroll3->value(), 1);
    EXPECT_EQ(w.lblTreb->text(), QStringLiteral("1"));
    const int raw = std::clamp(static_cast<int>(bottom - knob / 2.0), 0, track - knob);
    const int s = static_cast<int>(std::floor(bottom * 15 / 72.0));
    EXPECT_EQ(w.knobPosition(w.lblTrebPtr), static_cast<int>(std::floor(1.0 / (s + 1) * raw)));

    // Above the top of the bass track: 0, knob at 0.
    w.LblBasC_MouseMove(1, 0, 5, -6);
    EXPECT_EQ(w.VScroll4->value(), 0);
    EXPECT_EQ(w.LblBass->text(), QStringLiteral("0"));
    EXPECT_EQ(w.knobPosition(w.lblBassPtr), 0);

    // Right button: knob back at the start, readout "1", bar 1.
    w.LblPerc_MouseMove(1, 0, 5, 14);
    EXPECT_GT(w.knobPosition(w.lblPercPtr), 0);
    w.LblPerc_MouseMove(2, 0, 5, 14);
    EXPECT_EQ(w.knobPosition(w.lblPercPtr), 0);
    EXPECT_EQ(w.VScroll6->value(), 1);
    EXPECT_EQ(w.Lbldrums->text(), QStringLiteral("1"));

    // The channel buttons change only the captions: no knob moves.
    const int at = w.knobPosition(w.lblTrebPtr);
    w.opts.setChannel(3, true);
    EXPECT_EQ(w.knobPosition(w.lblTrebPtr), at);
}

TEST_F(ScoreTitleBarTest, LayoutSlidersStepTheBarsWithinTheirRanges)
{
    MDIScore& w = scoreEditor();
    // Page header: pixel x gives step Int(x * 15 / 60).
    w.LblHeader_MouseDown(1, 0, 21, 5);   // step 5 -> value 6
    EXPECT_EQ(w.HScroll2->value(), 6);
    EXPECT_EQ(w.Label2->text(), QStringLiteral("60"));
    // Right button: value 1, readout "10", knob at the start.
    w.LblHeader_MouseMove(2, 0, 21, 5);
    EXPECT_EQ(w.HScroll2->value(), 1);
    EXPECT_EQ(w.Label2->text(), QStringLiteral("10"));
    EXPECT_EQ(w.knobPosition(w.LblHeaderPtr), 0);
    // Bar width refuses 1: the bar keeps its value v and the knob goes to Int(position * v).
    w.HScroll1->setValue(3);
    w.LblWidth_MouseMove(1, 0, 2, 5);
    EXPECT_EQ(w.HScroll1->value(), 3);
    EXPECT_EQ(w.knobPosition(w.LblWidthPtr), 0);   // the press sat at the track's start
    w.LblWidth_MouseMove(1, 0, 7, 5);             // step 1 -> value 2
    EXPECT_EQ(w.HScroll1->value(), 2);
    EXPECT_EQ(w.Lbar->text(), QStringLiteral("20"));
    // A real drag along the line height track: the press at x = 1 gives 1.
    w.show();
    {
        test::HeldLeftButton held(w.LblHeight);
        EXPECT_EQ(w.HScroll3->value(), 1);
        QMouseEvent move(QEvent::MouseMove, QPointF(45, 5), w.LblHeight->mapToGlobal(QPointF(45, 5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.LblHeight, &move);
    }
    EXPECT_EQ(w.HScroll3->value(), 12);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("120"));
    EXPECT_EQ(w.knobPosition(w.LblHeightPtr), 45 - w.LblHeightPtr->width() / 2);
}
