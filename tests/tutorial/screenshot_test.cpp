// Pictures of the tutorial beside the composer for a human look, written
// when MELVORA_SCREENSHOT_DIR is set (run under Xvfb with QT_QPA_PLATFORM=xcb).
#include "composer/composerwindow.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial/lessontabs.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

namespace melvora {
namespace {

using test::TutorialTest;

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// The whole screen when the platform can grab it, else the windows drawn
// onto one picture at their places.
QImage screenPicture(std::initializer_list<QWidget*> windows)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* s = QGuiApplication::primaryScreen()) return s->grabWindow(0).toImage();
    }
    QRect all;
    for (QWidget* w : windows)
        if (w && w->isVisible()) all |= w->frameGeometry();
    QImage img(all.size(), QImage::Format_RGB32);
    img.fill(QColor(60, 60, 60));
    QPainter p(&img);
    for (QWidget* w : windows)
        if (w && w->isVisible()) p.drawPixmap(w->frameGeometry().topLeft() - all.topLeft(), w->grab());
    return img;
}

TEST_F(TutorialTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("MELVORA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SCREENSHOT_DIR not set";
    ComposerWindow& f = composer();
    f.move(0, 0);
    f.resize(860, 620);
    WizardWindow& wiz = openTutorial(false);
    wiz.move(880, 40);
    settle();
    // The Composition lesson up to its percussion beat.
    wiz.SSTab1->setTab(0);
    for (int i = 0; i <= 5; ++i) wiz.L1_Click(i);
    wiz.Step_MouseMove(Lesson::Composition, 5);
    settle();
    screenPicture({&f, &frmsetup(), &wiz}).save(dir + QStringLiteral("/tutorial-composition.png"));
    wiz.grab().save(dir + QStringLiteral("/tutorial-window.png"));

    // A tip beside the tutorial, as a step shows it (here without waiting).
    wiz.SSTab1->setTab(6);
    wiz.Step_MouseMove(Lesson::Setup, 2);
    TipWindow& tip = frminfo();
    tip.Label1->setCaption(QStringLiteral("Now we select the Tempo. This is the speed at which single notes are played. "
                                          "The range is between 10 and 100. The default setting is 80. ") +
                           CRLF +
                           QStringLiteral("To change the tempo to 70, move the scroll bar to the left with your mouse "
                                          "or click the '<' button once. ") +
                           PerformedWhenClosed);
    tip.Move(wiz.LeftTwips() - 500, wiz.TopTwips() + wiz.L1S.at(2)->TopTwips + 1500);
    tip.showModeless(nullptr);
    settle();
    screenPicture({&f, &wiz, &tip}).save(dir + QStringLiteral("/tutorial-tip.png"));
    unloadFrminfo();

    // The Setup lesson with the setup window it opened.
    for (int i = 1; i <= 3; ++i) wiz.L1S_Click(i);
    wiz.L1S_Click(6);
    wiz.L1S_Click(1);
    settle();
    screenPicture({&f, &frmsetup(), &wiz}).save(dir + QStringLiteral("/tutorial-setup.png"));

    // The setup window's Timing page.
    frmsetup().Lmnu_Click(2);
    settle();
    frmsetup().grab().save(dir + QStringLiteral("/setup-timing.png"));

    // A step waiting for the instrument picker, tips off.
    modals().queuePicker(test::PickerAnswer::program(40));
    modals().whilePickerWaits([&](QWidget* picker) {
        settle();
        screenPicture({&f, &wiz, picker}).save(dir + QStringLiteral("/tutorial-picker-waiting.png"));
    });
    wiz.L1S_Click(4);
    modals().whilePickerWaits(nullptr);

    // The Percussion lesson's play step, half a second into the song.
    wiz.SSTab1->setTab(2);
    for (int i = 1; i <= 10; ++i) wiz.Lp1_Click(i);
    vclock().at(vclock().now() + 0.5, [&] {
        settle();
        screenPicture({&f, &wiz}).save(dir + QStringLiteral("/tutorial-percussion-playing.png"));
    });
    wiz.Lp1_Click(11);
    settle();

    // The eight tabs side by side, two rows of four.
    QImage tabs(wiz.width() * 4, wiz.height() * 2, QImage::Format_RGB32);
    QPainter p(&tabs);
    for (int t = 0; t < LessonCount; ++t) {
        wiz.SSTab1->setTab(t);
        settle();
        p.drawPixmap((t % 4) * wiz.width(), (t / 4) * wiz.height(), wiz.grab());
    }
    tabs.save(dir + QStringLiteral("/tutorial-tabs.png"));
}

} // namespace
} // namespace melvora
