// The Recording lesson: open the recording studio, review its preferences,
// record the demo song 104 from the composer, then record the demo MIDI file
// 333.mid. No pauses between the actions; the steps that record bring the
// studio, not the tutorial, to the front.
#include "composer/composerwindow.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

namespace {
// The studio a step has shown stands beside the tutorial, never over its steps.
void studioBesideTutorial(LessonStep& step)
{
    step.act([] { placeForLesson(studioIfLoaded()); });
}

// Record.ZOrder 0: any reference loads the studio; a hidden one stays hidden.
void studioToFront(LessonStep& step)
{
    step.act([] { studio().bringToFront(); });
    studioBesideTutorial(step);
}

// The three actions of a recording step: the studio to the front, "Start
// Recording" (returns when the recording has ended), the studio to the front.
// The studio refuses a start while one of its recordings runs, so a click on
// a recording step during a recording starts nothing.
void recordFromCurrentSource(LessonStep& step)
{
    studioToFront(step);
    step.act([] { studio().CmdrecordSNG_Click(); });
    // The user may have closed the studio during the recording: it is not
    // loaded again only to be raised.
    step.act([] {
        if (RecordStudio* s = studioIfLoaded()) s->bringToFront();
    });
}
} // namespace

// What each step draws on and points at in the composer (the studio's own
// menu and buttons are kept on the screen by the placement itself).
namespace {
constexpr StepUse RecordingUses[] = {
    {1, Draws::RecordingButton},           // "1. Open the Recording Module"
    {4, Draws::Nothing, "104.sng"},        // "a. Open a score file (*.scr)"
    {5, Draws::NotesShown},                // "b. Click "Record"" (the composer plays it)
    // The song recorded stays in view while the MIDI file is recorded.
    {7, Draws::NotesShown},                // "4. To record from a Midi file (*.mid)"
    {8, Draws::NotesShown},                // "a. Open a Midi file (*.mid)"
    {9, Draws::NotesShown},                // "b. Click "Record""
};
} // namespace

std::span<const StepUse> recordingUses() { return RecordingUses; }

void WizardWindow::L1R_Click(int Index)
{
    LessonStep step(*this, Lesson::Recording, Index);
    if (!step.runs()) return;
    const QString close = CloseThisWindow;
    const QString recordTip =
        QStringLiteral("In the Recording toolbar, click 'Start Recording'. Then wait until it stops at the end of the "
                       "song.");
    switch (Index) {
    case 1:
        step.tip(QStringLiteral("Click the 'Recording Toolbar'  button on the toolbar to open the Recording "
                                "Toolbar.") +
                 CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(12); });
        studioBesideTutorial(step);
        break;
    case 2:
        step.tip(QStringLiteral("Check your preferences. Click the 'Preferences'  tab in the Recording Toolbar. ") + CRLF +
                 QStringLiteral("Select the options that you want. In this case, we'll encode our song to MP3, and "
                                "delete the intermediate WAV file.") +
                 CRLF +
                 QStringLiteral("We will also record without showing the note position. The note position indicator "
                                "tends to use resources and slow down the tempo somewhat.") +
                 CRLF + QStringLiteral("All other options remain in their default positions.") + CRLF +
                 QStringLiteral("Before starting to record, make sure that your system's Recording Control settings "
                                "are enabled, otherwise wave files you record will be muted. ") +
                 CRLF +
                 QStringLiteral("To Access the Recording Control, click the Volume Control button. Then click the "
                                "Options, Properties menu items.") +
                 CRLF + QStringLiteral("Check the Recording option in the \"Adjust Volume for\" selection list.") + CRLF +
                 QStringLiteral("In the Recording Control window, check the \"Select\" category for Recording, if "
                                "available. ") +
                 CRLF +
                 QStringLiteral("This configuration may vary depending on the make of your sound card and driver. See "
                                "the Help file for a detailed review of Recording Preferences.") +
                 CRLF + close);
        // Only shown: the tip describes the options, the step changes none.
        step.act([this] { showOwnedBy(studio(), this); });
        studioBesideTutorial(step);
        break;
    case 3:
        step.tip(QStringLiteral("You can record from an SNG file, a MID file, or from notes drawn on the tableau. ") +
                 CRLF + close);
        break;
    case 4:
        step.tip(QStringLiteral("In this instance, we'll load an SNG file. In the Recording toolbar, click the 'Open "
                                "File' button, and follow the prompts to load a file for recording.") +
                 close);
        step.replacesSong();
        step.act([] { CurrentFileName = demoMediaPath(QStringLiteral("104.sng")); });
        step.act([] {
            if (!FileCanOpen(CurrentFileName)) ExtractMediaFiles();
        });
        step.act([] { form1().OpenPoliFile(CurrentFileName); });
        step.act([] { studio().Text6->setText(CurrentFileName); });
        // The demo song goes at once; its name stays in the studio's box.
        step.act([] { RemoveDemoFile(CurrentFileName); });
        step.act([] { studio().Optsourcesng->setChecked(true); });
        step.act([] { studio().Combo1->setCurrentIndex(0); });
        studioBesideTutorial(step);
        break;
    case 5:
        step.tip(recordTip + close);
        recordFromCurrentSource(step);
        break;
    case 7:
        step.tip(QStringLiteral("Now we record from a MID file. ") + CRLF + close);
        studioToFront(step);
        break;
    case 8:
        step.tip(QStringLiteral("First, we'll load a MID file. In the Recording toolbar, click the 'Open File' button, "
                                "and follow the prompts to load a file for recording.") +
                 close);
        step.act([] { CurrentFileName = demoMediaPath(QStringLiteral("333.mid")); });
        step.act([] {
            if (!FileCanOpen(CurrentFileName)) ExtractMediaFiles();
        });
        // Not loaded into the composer and not deleted: step 9 plays it from here.
        step.act([] { studio().Text6->setText(CurrentFileName); });
        step.act([] { studio().Optsourcemid->setChecked(true); });
        step.act([] { studio().Combo1->setCurrentIndex(1); });
        studioToFront(step);
        break;
    case 9:
        step.tip(recordTip + close);
        recordFromCurrentSource(step);
        break;
    default:
        // 6 and 10: the "(Optional) Click "Stop" ..." labels below steps 5 and
        // 9 belong to no lesson; their click performs nothing (the runner
        // passes no such index here).
        break;
    }
}

} // namespace melvora
