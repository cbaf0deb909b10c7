// The common procedure of a lesson step, and the services a lesson uses.
//
// How to write a lesson
// ---------------------
// A lesson is the Click handler of its step-label array (one .cpp file per
// lesson, e.g. setuplesson.cpp for L1S_Click). Each click builds one
// LessonStep and dispatches on Index:
//
//     void WizardWindow::L1S_Click(int Index)
//     {
//         LessonStep step(*this, Lesson::Setup, Index);
//         if (!step.runs()) return;          // no such label, or that step is already running
//         switch (Index) {
//         case 2:
//             step.tip(QStringLiteral("Now we select the Tempo. ...") + CRLF + PerformedWhenClosed);
//             step.showSetup();                                    // frmsetup.Show 0, Wiz
//             step.act([] { frmsetup().Lmnu_Click(2); });          // Fr(2).ZOrder 0
//             step.act([] { frmsetup().setTempoLabel(QStringLiteral("70")); });
//             step.pause();                                        // Wiz.pause1
//             step.act([] { frmsetup().raise(); });
//             break;
//         default: break;
//         }
//     }
//
// Rules the runner keeps for every lesson:
// - step.tip(text) shows the tip only while "Show Tips" is checked: the tip
//   window (frminfo) takes the text, stands 500 twips left of the tutorial and
//   1500 twips plus the clicked label's top below the tutorial's top, kept on
//   the screen, and is shown modally; tip() returns once the user has closed or
//   hidden it. step.tip(text, WithSetup) also shows the setup window with it.
//   The text is built whole by the lesson: its sentences, CRLF where the
//   lesson has a line break, then the closing sentence (CloseThisWindow or
//   PerformedWhenClosed).
// - step.act(f) runs one statement and absorbs a failure (an exception): the
//   step goes on with its next statement. Call other windows only through
//   their public handlers and operations (composerForm()->MusicBox_MouseDown,
//   frmsetup().TrackSel_Click, FrmInst(), form1().PlayAndStop_Click, ...),
//   never through their widgets' signals. step.onComposer([](ComposerWindow& f)
//   { f.Cmd2_Click(1); }) runs a statement on the composer window, skipped when
//   it is not loaded (never keep a pointer to a window across a wait).
// - step.loadDemoSong("101.sng") is the demo-song load: CurrentFileName, the
//   extraction when the file is missing, the song read, the file deleted.
// - Before a step first clears or replaces the song it calls
//   step.replacesSong() (loadDemoSong and clearSong do): a song holding
//   changes the user made is offered for saving as Open does; Cancel, or a
//   save that did not happen, ends the step there (its remaining statements
//   do nothing). The lesson's own changes are never asked about, and the
//   user is asked once for their changes, not at every step.
// - step.pause() is Wiz.pause1 (0.5 s on the program clock, events handled).
// - BusyPointer busy; around a run of simulated grid input shows the
//   hourglass until it goes out of scope (also when a statement failed).
// - The demo routines (Drawnotes1, InstRoutine1, ...) are members of the
//   window; call them inside step.act so that their failure ends only them.
// - A step keeps no state: each click acts on what the windows and the song
//   hold. A click on a step that is already running is ignored; other steps
//   may run nested inside a waiting one.
// - The window may be closed while a step waits; it goes only when the last
//   running step has ended, so `*this` stays valid for the whole handler.
//
// Tests drive a lesson through tests/tutorial/tutorial_harness.h: the real
// composer, setup window and picker on the virtual clock, modal tips and the
// picker answered by a script, every tip recorded in order.
#pragma once

#include "tutorial/wizard.h"

#include <QString>
#include <exception>
#include <functional>

namespace melvora {

class ComposerWindow;

inline const QString CRLF = QStringLiteral("\r\n");
// The closing sentences of the tips.
inline const QString CloseThisWindow = QStringLiteral(
    "Close this window to continue. (Double-click on it or click the X button).This step will then be performed "
    "automatically.");
inline const QString PerformedWhenClosed =
    QStringLiteral("This step will be performed automatically when you close this window.");

// The hourglass over the whole program while it lives (Screen.MousePointer 11,
// back to 0 at the end of the scope).
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

class LessonStep {
public:
    enum TipOption { TipAlone, WithSetup };

    LessonStep(WizardWindow& wiz, Lesson lesson, int Index);
    ~LessonStep();
    LessonStep(const LessonStep&) = delete;
    LessonStep& operator=(const LessonStep&) = delete;

    // False when the lesson has no label of this index, or when this very step
    // is already running (a second click during its waits): do nothing then.
    bool runs() const { return runs_; }
    int index() const { return index_; }
    WizardWindow& wiz() { return wiz_; }

    // The tip, when tips are on (see the header comment).
    void tip(const QString& text, TipOption option = TipAlone);
    // One statement; a failure is absorbed and counted.
    void act(const std::function<void()>& statement);
    // One statement on the composer window, fetched afresh; nothing when the
    // window is not loaded.
    void onComposer(const std::function<void(ComposerWindow&)>& statement);
    // Statements that failed so far in this step.
    int failures() const { return failures_; }

    // The demo-song load of `name` ("101.sng").
    void loadDemoSong(const QString& name);
    // See the header comment; false when the step has ended.
    bool replacesSong();
    // The composer's Clear (form1.Cmd2_Click 1), after replacesSong().
    void clearSong();
    // The user cancelled the step at the question about saving.
    bool cancelled() const { return cancelled_; }
    // Before a lesson's save: the save dialog is to open in the user's Songs
    // folder with the song's name (Fallback when it has none), never among
    // the demo files.
    void saveInSongsFolder(const QString& fallback);
    // Wiz.pause1.
    void pause();
    // frmsetup.Show 0, Wiz (modeless, owned by the tutorial).
    void showSetup();
    // ZOrder 0 of the tutorial window itself.
    void tutorialToFront();
    // ZOrder 0 of the setup window (a hidden window stays hidden).
    void setupToFront();

private:
    WizardWindow& wiz_;
    Lesson lesson_;
    int index_;
    bool runs_ = false;
    bool cancelled_ = false;
    int failures_ = 0;
};

// Full path of a demo file in the media folder (the platform's separator).
QString demoMediaPath(const QString& name);
// Shows a window modeless with `owner` as its owner (kept above it).
void showOwnedBy(QWidget& w, QWidget* owner);

} // namespace melvora
