// The Composition lesson: from an empty composer to a finished song, played
// and saved. The notes come from prepared demo songs, each holding the whole
// composition up to its step; no pauses between the actions.
#include "composer/composerwindow.h"
#include "song/composer.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

// What each step draws on and points at.
namespace {
// Each index must match a case in L1_Click, and each file name the song that case loads.
// composerAreasOfStep uses the row to work out which parts of the composer the lesson windows keep
// clear of, so a stale name would protect the wrong columns. An index without a row is treated by
// stepUse as drawing on nothing.
constexpr StepUse CompositionUses[] = {
    {0, Draws::ClearButton},                                                 // "1. Open a blank music tablet...."
    {1, Draws::Nothing, "101.sng"},                                          // "2. Add  notes ... Channel 1"
    {2, Draws::ChannelButtons},                                              // "3. Open Channel 2"
    {3, Draws::Nothing, "102.sng"},                                          // "4. Add  notes ... Channel 2"
    {4, Draws::PercussionGrid | Draws::ChannelButtons},                      // "5. Open Percussion Channel 1"
    {5, Draws::PercussionGrid, "104.sng"},                                   // "6. Add percussion beat"
    {6, Draws::NotesShown | Draws::PercussionGrid | Draws::PlayButton},     // "7. Test the finished composition"
    {7, Draws::NotesShown | Draws::SaveButton},                              // "8. Save the composition"
};
} // namespace

// The span points into a constexpr array at namespace scope, so it stays valid for the whole run
// and callers may keep it.
std::span<const StepUse> compositionUses() { return CompositionUses; }

// Index counts from 0 while the labels count from 1, so "3. Open Channel 2" arrives as 2. Each
// action gets its own act or onComposer call because a step skips an action that fails; joined in
// one call, a failure would also drop the actions after it.
void WizardWindow::L1_Click(int Index)
{
    LessonStep step(*this, Lesson::Composition, Index);
    // Leaves before any tip or song change, for instance when a second click comes while the same
    // step is still running.
    if (!step.runs()) return;
    const QString close = CloseThisWindow;
    switch (Index) {
    case 0:
        step.tip(QStringLiteral("Click the first button on the toolbar to clear all notes from the music tablet..") + CRLF +
                 close);
        step.clearSong();
        step.tutorialToFront();
        break;
    case 1:
        step.tip(QStringLiteral("Drawing notes is an intuitive process with Melvora. ") + CRLF +
                     QStringLiteral("In this instance, we'll use the default instrument (whichever one is currently "
                                    "open).To draw a note, place the cursor on the staff (white area), click the left "
                                    "mousebutton, and drag to the right to form a tail. The length of the tail "
                                    "shows you how long the note will play. ") +
                     CRLF + close,
                 LessonStep::WithSetup);
        step.loadDemoSong(QStringLiteral("101.sng"));
        step.tutorialToFront();
        break;
    case 2:
        step.tip(QStringLiteral("Select channels using the Setup toolbar (Button #9 on the main toolbar), which is "
                                "normally always open.") +
                 CRLF + QStringLiteral("Click Channel 2 in the Instrument group, to open it.") + CRLF + close);
        // Channels are indexed from 0, so Channel 2 is index 1 in the setup window's TrackSel and
        // in the composer's Label8 alike.
        step.act([] { frmsetup().TrackSel_Click(1); });
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(1); });
        step.act([] { checkTrackSel(1); });
        step.setupToFront();
        break;
    case 3:
        step.tip(QStringLiteral("Now you add notes on Channel 2 in the same way you did on Channel 1, to create a "
                                "melody.") +
                 CRLF + close);
        step.loadDemoSong(QStringLiteral("102.sng"));
        step.setupToFront();
        break;
    case 4:
        step.tip(QStringLiteral("On the Setup toolbar (Button #9 on the main toolbar)") + CRLF +
                 QStringLiteral("Click Channel 1 in the Percussion group, to open it.") + CRLF + close);
        // Keep this height equal to OpenedPercussionHeight in lessonplacement.cpp: while the
        // percussion grid is still closed, demoSongArea adds the place the notes will take 36
        // pixels further down.
        step.onComposer([](ComposerWindow& f) { f.setBeatboxHeight(36); });
        step.onComposer([](ComposerWindow& f) { f.setBeatboxVisible(true); });
        // Runs after both the height and the visibility are set, so that the layout is worked out
        // with the percussion grid open.
        step.onComposer([](ComposerWindow& f) { f.Form_Resize(); });
        // Index 8 is Channel 1 of the Percussion group; the same numbering runs on from the
        // instrument channels.
        step.act([] { frmsetup().TrackSel_Click(8); });
        // Takes back the check mark that case 2 put on Channel 2, before channel 8 gets its own
        // below.
        step.act([] { uncheckTrackSel(1); });
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(8); });
        step.act([] { checkTrackSel(8); });
        step.setupToFront();
        break;
    case 5:
        step.tip(QStringLiteral("Draw percussion notes in the light green area in the upper part of the music "
                                "tablet.In this instance, we'll use the default percussion instrument (Nylon "
                                "Guitar). ") +
                 CRLF +
                 QStringLiteral("Now you must add notes on other channels to create a melody. First, open Channel "
                                "2.") +
                 CRLF + close);
        // The file numbers do not follow the index: cases 1, 3 and 5 load 101, 102 and 104.
        step.loadDemoSong(QStringLiteral("104.sng"));
        step.setupToFront();
        break;
    case 6:
        step.tip(QStringLiteral("To play the composition, click button #5 (Play). ") + CRLF +
                 QStringLiteral("Now sit back and listen.") + CRLF + close);
        step.act([] { form1().PlayAndStop_Click(0); });
        step.setupToFront();
        break;
    case 7:
        step.tip(QStringLiteral("To save the composition, click button #3 (Save). ") + CRLF +
                 QStringLiteral("You will be prompted to enter a file name and to click 'OK'.") + CRLF +
                 QStringLiteral("If you don't want to save the composition, click 'Cancel'.") + CRLF + close);
        // The save dialog opens in the user's Songs folder, never among the demo files.
        step.saveInSongsFolder(QStringLiteral("101.sng"));
        // Button 3 is Save, as in the tip and in NamedButtons. The click must come last, since the
        // folder has to be set before the dialog opens.
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(3); });
        break;
    default: break;
    }
}

} // namespace melvora
