// The Midi lesson: open a song (the demo song 104 in the end), save it as a
// Standard MIDI File, open that file in the recording studio and play it
// there. No pauses and no demo routines; only step 1 brings the tutorial back
// to the front.
#include "composer/composerwindow.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

// What each step draws on and points at in the composer.
namespace {
constexpr StepUse MidiUses[] = {
    {1, Draws::OpenButton, "104.sng"},                 // "1. Open a score file (*.scr)"
    {2, Draws::SaveButton | Draws::NotesShown},        // "2. Save score as MID"
    {3, Draws::RecordingButton | Draws::NotesShown},   // "3. Open the Recording Toolbar"
    // The song saved stays in view while its MIDI file is opened and played.
    {4, Draws::NotesShown},                            // "4. Open the MID file"
    {5, Draws::NotesShown},                            // "5. Play the MID file"
};
} // namespace

std::span<const StepUse> midiUses() { return MidiUses; }

void WizardWindow::L1M_Click(int Index)
{
    LessonStep step(*this, Lesson::Midi, Index);
    if (!step.runs()) return;
    const QString close = CloseThisWindow;
    switch (Index) {
    case 1:
        step.tip(QStringLiteral("Click the 'File open' button on the toolbar and select a *.sng score file to open.") +
                     CRLF +
                     QStringLiteral("Alternatively, compose a new score by drawing some notes on the music tableau.") +
                     QStringLiteral("It isn't necessary to use a saved file to create a MID file. However, you must be "
                                    "careful to save a score ") +
                     QStringLiteral("as an '*.sng' file if you want to edit it later, since you can't edit a MID file "
                                    "directly.") +
                     CRLF + close,
                 LessonStep::WithSetup);
        // The user may open a song or cancel; the demo song is loaded after
        // it either way. A song the user changed is offered for saving once,
        // before the Open.
        step.replacesSong();
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(2); });
        step.loadDemoSong(QStringLiteral("104.sng"));
        step.tutorialToFront();
        break;
    case 2:
        step.tip(QStringLiteral("Now save the score in MID format. You will be prompted to enter a file name, then "
                                "click 'OK'. ") +
                 CRLF + QStringLiteral("If you do not wish to save the file, click 'Cancel' ") + close);
        // The save dialog opens in the user's Songs folder, where the
        // studio's open dialog of step 4 looks, never among the demo files.
        step.saveInSongsFolder(QStringLiteral("104.sng"));
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(3); });
        break;
    case 3:
        step.tip(QStringLiteral("To play from a file, open the Recording Toolbar. ") + CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(12); });
        step.act([] { placeForLesson(studioIfLoaded()); });
        break;
    case 4:
        step.tip(QStringLiteral("Now select the file you just saved. You will be prompted to select a filename, and to "
                                "click OK.") +
                 CRLF + close);
        step.act([] { placeForLesson(studioIfLoaded()); });
        step.act([] { studio().C4_Click(); });
        break;
    case 5:
        step.tip(QStringLiteral("Now  click button #2 (Play). ") + CRLF + close);
        step.act([] {
            if (studio().Text6->text().right(3).toLower() != QLatin1String("mid")) return;
            IsPaused = false;
            studio().Cmd2_Click(2);
        });
        break;
    default: break;
    }
}

} // namespace melvora
