/*
 * Drives the tutorial's windows from tests with no user present. A filter on the application
 * notices each modal tip or instrument picker as it is shown, records it and posts the scripted
 * answer to the event loop, so the code that opened the window can go on. The fixtures build the
 * composer around that script, open and close the tutorial through its own menu and title bar, and
 * take the windows down in a fixed order. Answers have to be queued before the step that opens the
 * window, and they are used up first in, first out.
 */
#include "tutorial_harness.h"

#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "composer/menuholder.h"
#include "framework/framework.h"
#include "platform/folders.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace melvora::test {

// ------------------------------------------------------------ ModalScript

ModalScript::ModalScript() { qApp->installEventFilter(this); }
ModalScript::~ModalScript() { qApp->removeEventFilter(this); }

QStringList ModalScript::tipTexts() const
{
    QStringList l;
    for (const Tip& t : tips_) l << t.text;
    return l;
}

// Forgets the record as well as the queued answers. An answer already posted still runs, because
// its timer holds its own copy of the answer and of the picker callback.
void ModalScript::clear()
{
    tips_.clear();
    tipAnswers_.clear();
    pickerAnswers_.clear();
    pickersShown_ = unscripted_ = 0;
    whilePicker_ = nullptr;
}

// Installed on the application, so it sees the events of every widget; the window and modal tests
// let child widgets and modeless tips through unanswered. It returns false so that the Show event
// still reaches its window.
bool ModalScript::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Show && o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow() && w->isModal()) {
            if (qobject_cast<TipWindow*>(w)) answerTip(w);
            else if (qobject_cast<FrmInstWindow*>(w)) answerPicker(w);
        }
    }
    return false;
}

void ModalScript::answerTip(QWidget* w)
{
    auto* tip = static_cast<TipWindow*>(w);
    // Recorded at the moment of showing, since the tip may be deleted once it is answered.
    tips_.push_back({tip->Label1->Caption(), tip->pos(), tip->size(), isFrmsetupLoaded() && frmsetup().isVisible(),
                     programClock().now()});
    const TipAnswer a = tipAnswers_.empty() ? TipAnswer::ClickText : tipAnswers_.front();
    if (!tipAnswers_.empty()) tipAnswers_.pop_front();
    QPointer<TipWindow> p(tip);
    // Posted with zero delay because the window is still being shown here; the click comes when
    // events are next processed. The guarded pointer covers a tip deleted in the meantime.
    QTimer::singleShot(0, tip, [p, a] {
        if (!p) return;
        switch (a) {
        case TipAnswer::ClickText: p->Label1_Click(); break;
        case TipAnswer::DoubleClickText: p->Label1_DblClick(); break;
        case TipAnswer::ClickBackground: p->Form_Click(); break;
        case TipAnswer::CloseButton: p->imgTitleClose_Click(); break;
        }
    });
}

void ModalScript::answerPicker(QWidget* w)
{
    auto* picker = static_cast<FrmInstWindow*>(w);
    ++pickersShown_;
    PickerAnswer a = PickerAnswer::cancel();
    if (pickerAnswers_.empty()) {
        // A picker nobody scripted is cancelled rather than left waiting, which would hang the
        // test; the count lets a test notice it.
        ++unscripted_;
    } else {
        a = pickerAnswers_.front();
        pickerAnswers_.pop_front();
    }
    QPointer<FrmInstWindow> p(picker);
    QTimer::singleShot(0, picker, [p, a, waiting = whilePicker_] {
        if (!p) return;
        if (waiting) waiting(p);
        // Checked again because the callback may process events or close the picker itself.
        if (!p) return;
        switch (a.kind) {
        case PickerAnswer::Program:
            p->LstInstruments->setCurrentRow(a.index);
            p->CmdOk_Click();
            break;
        case PickerAnswer::Percussion:
            p->LstInstruments2->setCurrentRow(a.index);
            p->LstInstruments2_DblClick();
            break;
        case PickerAnswer::OkWithoutChoice:
            p->LstInstruments->clearSelection();
            p->CmdOk_Click();
            // If OK without a selection leaves the picker open, Cancel ends the wait; the pointer
            // is tested first because OK may have deleted it.
            if (p && p->isVisible()) p->cmdCancel_Click();
            break;
        case PickerAnswer::Cancel: p->cmdCancel_Click(); break;
        }
    });
}

// ------------------------------------------------------------ TutorialTest

void TutorialTest::SetUp()
{
    MelvoraTest::SetUp();
    resetComposerState();
    resetFrameworkState();
    resetComposerDispatch();
    setTutorialTimeScale(1.0);
    modals_ = std::make_unique<ModalScript>();
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    QApplication::processEvents();
    // Lessons start with the setup window closed (the composer shows it at
    // start-up, once it is on screen itself), so that what they show can be seen.
    for (int i = 0; i < 10 && !(isFrmsetupLoaded() && frmsetup().isVisible()); ++i) QApplication::processEvents();
    if (isFrmsetupLoaded()) frmsetup().hide();
    msgs().clear();
}

void TutorialTest::TearDown()
{
    if (WizardWindow* wiz = wizForm()) {
        wiz->imgTitleClose_Click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (isFrmInstLoaded()) unloadFrmInst();
    if (frminfoLoaded()) unloadFrminfo();
    if (isFrmsetupLoaded()) unloadFrmsetup();
    if (FrmmenuLoaded()) unloadFrmmenu();
    delete composerForm();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Dropped only after the windows are gone, so a modal tip or picker shown while they close
    // would still be answered.
    modals_.reset();
    resetComposerDispatch();
    setTutorialTimeScale(1.0);
    MelvoraTest::TearDown();
}

ComposerWindow& TutorialTest::composer() { return *composerForm(); }

WizardWindow& TutorialTest::openTutorial(bool tips)
{
    registerTutorialWindow();
    store().setValue(SettingsSection, ShowTipsKey, tips ? QStringLiteral("1") : QStringLiteral("0"));
    Frmmenu().mnuTutorial_Click();
    WizardWindow* wiz = wizForm();
    EXPECT_NE(wiz, nullptr);
    return *wiz;
}

void TutorialTest::closeTutorial()
{
    if (WizardWindow* wiz = wizForm()) wiz->imgTitleClose_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QRect labelText(const QLabel* l)
{
    // Two pixels are added to the text's advance, capped at the label's width: in a label 200
    // wide, text of 120 gives 122 and text of 250 gives 200.
    const int wide = std::min(l->width(), l->fontMetrics().horizontalAdvance(l->text()) + 2);
    return {l->mapToGlobal(QPoint(0, 0)), QSize(wide, l->height())};
}

bool seenPartlyBelow(const QWidget& w, const QRect& r, const QRect& screen)
{
    if (r.left() < screen.left() || r.right() > screen.right() || r.top() < screen.top()) return false;
    // The controls' bottom is measured from the window's top: with the screen's last row at 599
    // and controls ending at 150, a top of 400 passes (550) and one of 460 fails (610).
    return r.top() + ownControlsOf(w).bottom() <= screen.bottom();
}

void StudioTutorialTest::SetUp()
{
    TutorialTest::SetUp();
    registerStudioCreator();
}

void StudioTutorialTest::TearDown()
{
    // Goes first, while the composer and the modal script still exist.
    letStudioGo();
    TutorialTest::TearDown();
}

void StudioTutorialTest::letStudioGo()
{
    unloadStudio();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QRect TutorialTest::useScreen(QSize size)
{
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->geometry().size() != size) continue;
        const QRect area = s->availableGeometry();
        ComposerWindow& f = composer();
        // On an 800x600 area at the origin this gives a 787x573 window at (7, 13), leaving 6
        // pixels free on the right and 14 below.
        f.setGeometry(QRect(area.topLeft() + QPoint(7, 13), area.size() - QSize(13, 27)));
        f.Form_Resize();
        QApplication::processEvents();
        return area;
    }
    // Marks the test failed without stopping it; the caller goes on with a null rectangle.
    ADD_FAILURE() << "no " << size.width() << "x" << size.height() << " screen (QT_QPA_PLATFORM "
                  << qgetenv("QT_QPA_PLATFORM").constData() << ")";
    return {};
}

QString TutorialTest::mediaFile(const QString& name) const { return joinPath(MediaFolder(), name); }

// Step `last` is included, so 3 gives four notes; a negative `last` gives an empty list.
std::vector<int> TutorialTest::notes(int c, int last)
{
    std::vector<int> v;
    for (int s = 0; s <= last; ++s) v.push_back(NoteArray(c, s));
    return v;
}

} // namespace melvora::test
