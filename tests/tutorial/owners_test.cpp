// Every window that another window opens is owned by that window (the window
// system's transient parent, on a window of a type that carries one), so that
// a click on the owner never hides it.
// Each window is opened the way the user opens it, by a click delivered to
// the window under the pointer.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "framework/controls.h"
#include "recording/studio.h"
#include "score/printwindow.h"
#include "score/scorewindow.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "synth/synthwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/wizard.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <QWindow>
#include <functional>

namespace melvora::test {
namespace {

class OwnedWindowsTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        registerStudioCreator();
        registerKeyboardWindow();
        installScoreEditorCreator();
        registerTutorialWindow();
        composer().setGeometry(0, 0, 1267, 997);
        settle();
    }
    void TearDown() override
    {
        if (scoreEditorLoaded()) unloadScoreEditor();
        if (RecordOpen) unloadStudio();
        if (frmsynth().loaded()) frmsynth().get().Unload();
        settle();
        TutorialTest::TearDown();
    }
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    FrmSynth* keyboard() { return frmsynth().loaded() ? dynamic_cast<FrmSynth*>(&frmsynth().get()) : nullptr; }
    QWidget* composerButton(int i) { return composer().toolbars->Lb1[static_cast<size_t>(i)]; }
};

// The window that owns `w`, by name, for the failure message.
QString ownerName(const QWidget* w)
{
    const QWindow* parent = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
    if (!parent) return QStringLiteral("no owner");
    for (const QWidget* t : QApplication::topLevelWidgets())
        if (t->windowHandle() == parent) return QString::fromLatin1(t->metaObject()->className());
    return QStringLiteral("a window that is no widget");
}

// A click on `w`, the pointer coming from outside its window, so that the
// window the pointer finds there is the one on top.
void clickOn(WindowPointer& p, QWidget* w, QPoint local = QPoint(-1, -1), Qt::MouseButton b = Qt::LeftButton)
{
    ASSERT_NE(w, nullptr);
    p.leaveWindow();
    p.moveTo(w, local);
    ASSERT_TRUE(p.widgetUnder() && p.widgetUnder()->window() == w->window())
        << "the pointer is not over " << w->window()->metaObject()->className();
    p.press(b);
    p.release(b);
}

::testing::AssertionResult ownedBy(const QWidget* w, const QWidget* owner)
{
    if (!w) return ::testing::AssertionFailure() << "the window did not open";
    if (!owner) return ::testing::AssertionFailure() << "its owner is not there";
    if (!w->isVisible()) return ::testing::AssertionFailure() << "the window is not shown";
    // The window system gives an owner to dialog and tool windows only.
    if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Tool)
        return ::testing::AssertionFailure() << w->metaObject()->className()
                                             << " is a plain window: the window system keeps no owner for it";
    const QWindow* parent = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
    if (parent && parent == owner->window()->windowHandle()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << w->metaObject()->className() << " is owned by "
                                         << ownerName(w).toStdString() << ", not by "
                                         << owner->window()->metaObject()->className();
}

TEST_F(OwnedWindowsTest, EveryOwnedWindowIsOwnedByTheWindowThatOpensIt)
{
    WindowPointer p;
    // Each row opens its window with the user's clicks (the rows run in
    // order: a later row may use a window an earlier one opened) and names
    // the window and the owner it must have.
    struct Row {
        const char* what;
        std::function<void()> open;
        std::function<QWidget*()> window;
        std::function<QWidget*()> owner;
    };
    const Row rows[] = {
        {"the setup window from the composer's Setup button", [&] { clickOn(p, composerButton(11)); },
         [] { return static_cast<QWidget*>(&frmsetup()); }, [&] { return static_cast<QWidget*>(&composer()); }},
        {"the picker from the setup window's melody instrument button",
         [&] {
             clickOn(p, frmsetup().Lmnu[4]);   // the "Channels" page
             clickOn(p, frmsetup().Command2);
         },
         [] { return static_cast<QWidget*>(&FrmInst()); }, [] { return static_cast<QWidget*>(&frmsetup()); }},
        {"the tip window from the composer's context help",
         [&] {
             FrmInst().hide();
             frmsetup().hide();
             RightClickMode = 4;
             clickOn(p, composer().MusicBox, QPoint(100, 100), Qt::RightButton);
             RightClickMode = 0;
         },
         [] { return frminfoLoaded() ? static_cast<QWidget*>(&frminfo()) : nullptr; },
         [&] { return static_cast<QWidget*>(&composer()); }},
        {"the studio from the composer's Record button",
         [&] {
             if (frminfoLoaded()) unloadFrminfo();
             clickOn(p, composerButton(12));
         },
         [] { return RecordOpen ? static_cast<QWidget*>(&studio()) : nullptr; },
         [&] { return static_cast<QWidget*>(&composer()); }},
        {"the log window from the studio's Show Log button", [&] { clickOn(p, studio().PicBtn[5]); },
         [] { return static_cast<QWidget*>(studio().logWindow()); }, [] { return static_cast<QWidget*>(&studio()); }},
        {"the keyboard from the composer's Keyboard button",
         [&] {
             studio().logWindow()->close();
             unloadStudio();
             settle();
             clickOn(p, composerButton(13));
         },
         [&] { return static_cast<QWidget*>(keyboard()); }, [&] { return static_cast<QWidget*>(&composer()); }},
        {"the studio from the keyboard's Record button", [&] { clickOn(p, keyboard()->Lb1[12]); },
         [] { return RecordOpen ? static_cast<QWidget*>(&studio()) : nullptr; },
         [&] { return static_cast<QWidget*>(keyboard()); }},
        {"the studio once the keyboard has closed",
         [&] {
             keyboard()->close();
             settle();
         },
         [] { return RecordOpen ? static_cast<QWidget*>(&studio()) : nullptr; },
         [&] { return static_cast<QWidget*>(&composer()); }},
        {"the score editor from the composer's Notation button",
         [&] {
             unloadStudio();
             settle();
             clickOn(p, composerButton(14));
         },
         [] { return scoreEditorLoaded() ? static_cast<QWidget*>(&scoreEditor()) : nullptr; },
         [&] { return static_cast<QWidget*>(&composer()); }},
        {"the print window from the score editor's Print button",
         [&] { clickOn(p, scoreEditor().Lb1[8]); },
         [] { return static_cast<QWidget*>(scoreEditor().printWindow()); },
         [] { return static_cast<QWidget*>(&scoreEditor()); }},
        {"the tutorial from the composer's Tutorial button",
         [&] {
             unloadScoreEditor();
             settle();
             store().setValue(SettingsSection, ShowTipsKey, QStringLiteral("0"));
             clickOn(p, composerButton(15));
         },
         [] { return static_cast<QWidget*>(wizForm()); }, [&] { return static_cast<QWidget*>(&composer()); }},
        {"the setup window from the tutorial's Setup lesson",
         [&] {
             WizardWindow& wiz = *wizForm();
             clickOn(p, wiz.SSTab1, wiz.SSTab1->tabRect(WizardWindow::tabOf(Lesson::Setup)).center());
             clickOn(p, wiz.L1S[1]);
         },
         [] { return static_cast<QWidget*>(&frmsetup()); }, [] { return static_cast<QWidget*>(wizForm()); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.open();
        settle();
        EXPECT_TRUE(ownedBy(r.window(), r.owner()));
    }
    // The composer's Tutorial button opened the tutorial and nothing else.
    EXPECT_FALSE(frmsynth().loaded());
}

} // namespace
} // namespace melvora::test
