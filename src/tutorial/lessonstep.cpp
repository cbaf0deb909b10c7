#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"

#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "tutorial/tutorialops.h"
#include "songui/tipwindow.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace melvora {

namespace {
double& timeScale()
{
    static double scale = 1.0;
    return scale;
}

// The screen area a window at `at` (pixels) should stay within.
QRect availableArea(QPoint at)
{
    const QScreen* s = QGuiApplication::screenAt(at);
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}
} // namespace

double tutorialTimeScale() { return timeScale(); }
void setTutorialTimeScale(double scale) { timeScale() = scale >= 0 ? scale : 1.0; }

QString demoMediaPath(const QString& name)
{
    return DemoFilePath(name);
}

void showOwnedBy(QWidget& w, QWidget* owner)
{
    if (owner && w.parentWidget() != owner) {
        const QPoint at = w.pos();
        w.setParent(owner, w.windowFlags() | Qt::Window);
        w.move(at);
    }
    w.show();
    w.raise();
}

// ------------------------------------------------------------ BusyPointer

BusyPointer::BusyPointer() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
BusyPointer::~BusyPointer() { QApplication::restoreOverrideCursor(); }

// ------------------------------------------------------------- pause1

void WizardWindow::pause1()
{
    // Half a second on the monotonic program clock (which a test replaces by
    // the virtual one), handling events meanwhile: it ends also when it spans
    // midnight, and the windows stay usable.
    const double start = programClock().now();
    WaitUntil(start + 0.5 * tutorialTimeScale());
}

// ------------------------------------------------------------ LessonStep

LessonStep::LessonStep(WizardWindow& wiz, Lesson lesson, int Index) : wiz_(wiz), lesson_(lesson), index_(Index)
{
    // The program's folder is not made the working folder: every path the
    // lessons use is absolute.
    const auto& labels = wiz_.steps(lesson);
    if (labels.find(Index) == labels.end()) return;
    for (const auto& r : wiz_.running_)
        if (r.lesson == lesson && r.index == Index) return;   // already running: this click is ignored
    wiz_.running_.push_back({lesson, Index});
    runs_ = true;
    // What the song goes through from here on is the lesson's doing.
    form1().SongChanged.lessonStepBegins();
}

LessonStep::~LessonStep()
{
    if (!runs_) return;
    form1().SongChanged.lessonStepEnds();
    // The windows the step left shown stay out of the next step's way.
    if (!wiz_.unloadPending_) {
        try {
            placeAfterStep(lesson_, index_);
        } catch (const std::exception&) {
        }
    }
    auto& r = wiz_.running_;
    for (auto it = r.end(); it != r.begin();) {
        --it;
        if (it->lesson == lesson_ && it->index == index_) {
            r.erase(it);
            break;
        }
    }
    if (r.empty() && wiz_.unloadPending_) wiz_.finishUnload();
}

void LessonStep::act(const std::function<void()>& statement)
{
    if (cancelled_) return;
    try {
        statement();
    } catch (const std::exception&) {
        ++failures_;
    }
}

void LessonStep::onComposer(const std::function<void(ComposerWindow&)>& statement)
{
    act([&] {
        if (ComposerWindow* f = composerForm()) statement(*f);
    });
}

void LessonStep::tip(const QString& text, TipOption option)
{
    if (cancelled_ || !wiz_.tipsOn()) return;
    act([&] {
        // Any reference to the tip window loads it (its load waits a second).
        QPointer<TipWindow> tipWin = &frminfo();
        if (!tipWin) return;
        tipWin->Label1->setCaption(text);
        const StepLabel* label = wiz_.steps(lesson_).at(index_);
        const int left = wiz_.LeftTwips() - 500;
        const int top = wiz_.TopTwips() + label->TopTwips + 1500;
        // Kept on the screen: a tip below the screen's bottom could not be
        // closed, and the step would wait for it for ever.
        QPoint at(twipsToPixels(left), twipsToPixels(top));
        const QRect area = availableArea(wiz_.frameGeometry().center());
        if (area.isValid()) {
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - tipWin->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - tipWin->height())));
        }
        tipWin->move(at);
        if (option == WithSetup) showSetup();
        if (tipWin) tipWin->showModal(nullptr);
    });
}

bool LessonStep::replacesSong()
{
    if (cancelled_) return false;
    bool goOn = true;
    act([&] { goOn = form1().AskToSaveUserChanges(); });
    if (!goOn) cancelled_ = true;
    return goOn;
}

void LessonStep::clearSong()
{
    if (!replacesSong()) return;
    onComposer([](ComposerWindow& f) { f.Cmd2_Click(1); });
}

void LessonStep::loadDemoSong(const QString& name)
{
    if (!replacesSong()) return;
    act([&] { CurrentFileName = demoMediaPath(name); });
    act([&] {
        if (!FileCanOpen(CurrentFileName)) ExtractMediaFiles();
    });
    act([&] { form1().OpenPoliFile(CurrentFileName); });
    act([&] { RemoveDemoFile(CurrentFileName); });
}

void LessonStep::saveInSongsFolder(const QString& fallback)
{
    act([&] {
        const QString name = QFileInfo(CurrentFileName).fileName();
        CurrentFileName = joinPath(SongsFolder(), name.isEmpty() ? fallback : name);
    });
}

void LessonStep::pause()
{
    act([&] { wiz_.pause1(); });
}

void LessonStep::showSetup()
{
    act([&] { showOwnedBy(frmsetup(), &wiz_); });
    act([] { placeForLesson(&frmsetup()); });
}

void LessonStep::tutorialToFront()
{
    act([&] {
        if (wiz_.isVisible()) wiz_.raise();
    });
}

void LessonStep::setupToFront()
{
    act([&] {
        FrmSetupWindow& s = frmsetup();
        if (s.isVisible()) s.raise();
    });
}

} // namespace melvora
