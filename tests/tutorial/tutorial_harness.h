// Harness for tutorial tests: the real composer window (shown, offscreen),
// the setup window and the instrument picker, on the virtual clock, with the
// modal tip and the modal picker answered by a script, so a whole lesson runs
// in a test in well under a second.
//
//     TEST_F(TutorialTest, SetupLessonTempo)
//     {
//         WizardWindow& wiz = openTutorial();         // through Help -> "Tutorial"
//         wiz.L1S_Click(2);
//         EXPECT_EQ(Tempo, 70);
//         ASSERT_EQ(modals().tipTexts().size(), 1u);  // every tip, in order
//         modals().queuePicker(PickerAnswer::program(40));
//         wiz.L1S_Click(4);                           // the picker gets program 40 and OK
//     }
//
// Everything else comes from test::MelvoraTest: scripted message boxes
// (msgs()), scripted file dialogs (dialogs()), recording MIDI (midi()), the
// temporary program folder (folder(); the media folder lies inside it) and
// the virtual clock (vclock(); vclock().at(t, action) runs `action` when a
// wait passes virtual time t, as a click during a real wait would).
#pragma once

#include "test_support.h"
#include "tutorial/wizard.h"

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace melvora {
class ComposerWindow;
}

namespace melvora::test {

// The line that ends a lesson step's tip.
inline const QString CloseToContinue = QStringLiteral(
    "Close this window to continue. (Double-click on it or click the X button).This step will then be performed "
    "automatically.");

// How the user closes a modal tip.
enum class TipAnswer {
    ClickText,         // a click on its text: unloads it
    DoubleClickText,   // unloads it
    ClickBackground,   // a click elsewhere on it: hides it
    CloseButton,       // its X button: unloads it
};

// What the user does in the modal instrument picker.
struct PickerAnswer {
    enum Kind { Program, Percussion, Cancel, OkWithoutChoice } kind = Cancel;
    int index = -1;
    static PickerAnswer program(int p) { return {Program, p}; }        // select p, OK
    static PickerAnswer percussion(int i) { return {Percussion, i}; }  // double-click entry i of the percussion list
    static PickerAnswer cancel() { return {Cancel, -1}; }
};

// Watches every window shown and answers the modal tip and picker.
class ModalScript : public QObject {
public:
    struct Tip {
        QString text;
        QPoint posPixels;         // where the tip stood when shown
        QSize size;
        bool setupVisible = false;
        double time = 0;          // virtual time of the show
    };

    ModalScript();
    ~ModalScript() override;

    void queueTip(TipAnswer a) { tipAnswers_.push_back(a); }
    void queuePicker(PickerAnswer a) { pickerAnswers_.push_back(a); }

    const std::vector<Tip>& tips() const { return tips_; }
    QStringList tipTexts() const;
    // Modal pickers shown, and those that had no scripted answer (cancelled).
    int pickersShown() const { return pickersShown_; }
    // Runs once the modal picker is shown, before the scripted answer (the
    // user looking at the screen while the picker waits).
    void whilePickerWaits(std::function<void(QWidget* picker)> f) { whilePicker_ = std::move(f); }
    int unscriptedPickers() const { return unscripted_; }
    void clear();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void answerTip(QWidget* tip);
    void answerPicker(QWidget* picker);
    std::deque<TipAnswer> tipAnswers_;
    std::deque<PickerAnswer> pickerAnswers_;
    std::vector<Tip> tips_;
    std::function<void(QWidget*)> whilePicker_;
    int pickersShown_ = 0;
    int unscripted_ = 0;
};

// What a label of the tutorial shows, in screen coordinates: its height, as
// wide as its text (the labels are drawn from their left end).
QRect labelText(const QLabel* l);

// Whether lesson window `w` at `r` stands partly below `screen` with its
// whole width, its top and its own controls (its title, menu and buttons)
// on it, where the user sees it.
bool seenPartlyBelow(const QWidget& w, const QRect& r, const QRect& screen);

class TutorialTest : public MelvoraTest {
protected:
    void SetUp() override;
    void TearDown() override;

    ModalScript& modals() { return *modals_; }
    ComposerWindow& composer();
    // Opens the tutorial as the user does (Help -> "Tutorial"), with "Show
    // Tips" as given.
    WizardWindow& openTutorial(bool tips = true);
    // Closes it with its close button and lets it go.
    void closeTutorial();
    QString mediaFile(const QString& name) const;
    // The screen of `size` the tests' screens (screens.json) hold, its
    // available area; the composer goes there, where a first start puts it
    // (a fatal failure where there is no such screen).
    QRect useScreen(QSize size);
    // Notes of channel c from step 0 to `last`.
    static std::vector<int> notes(int c, int last);

private:
    std::unique_ptr<ModalScript> modals_;
};

// A tutorial test whose lessons open the recording studio: the studio is
// made where a step asks for it, and let go after the test.
class StudioTutorialTest : public TutorialTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The studio let go, and the windows it left deleted.
    static void letStudioGo();
};

} // namespace melvora::test
