// The Setup lesson: the song setup window before composing - its MIDI page,
// the tempo, the channel, the melody and percussion instruments, notes, and a
// test by playback.
#include "composer/composerwindow.h"
#include "song/composer.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

// What each step draws on and points at in the composer (steps 1 to 5 work
// in the setup window and the picker themselves).
namespace {
// Steps 1, 2, 4 and 5 have no row, so stepUse() reports nothing for them. Step 3 has one because,
// besides turning to a setup page, it clicks a channel in the composer. The first field is the
// index of the step's label, not a position in this table.
constexpr StepUse SetupUses[] = {
    {3, Draws::ChannelButtons},                                              // "3. Select the Channel"
    {6, Draws::DemoMelody | Draws::ChannelButtons},                          // "6. Add notes"
    {7, Draws::DemoMelody | Draws::NotesShown | Draws::PlayButton},          // "7. Test the output quality"
};
} // namespace

// The span points into an array with static storage, so it stays valid after the call.
std::span<const StepUse> setupUses() { return SetupUses; }

// stepClick() comes here with the label's index. Each case gives its tip first and then its
// actions in the order they are to happen; the lambdas capture nothing but `this`, so none depends
// on a local of this method.
void WizardWindow::L1S_Click(int Index)
{
    LessonStep step(*this, Lesson::Setup, Index);
    if (!step.runs()) return;
    const QString close = PerformedWhenClosed;
    switch (Index) {
    case 1:
        step.tip(QStringLiteral("Click the Setup tab in the Setup toolbar. For each of the steps in this list, there is "
                                "a default setting. ") +
                 QStringLiteral("So you don't really have to set anything to begin a composing session. First, there "
                                "is the requirement for a Midi device, which gives you your sound output. ") +
                 QStringLiteral("You may keep the default Midi device, or select another, provided your system is "
                                "equipped with more than one. ") +
                 QStringLiteral("These devices sound different, so choose the one you prefer. In this example, we'll "
                                "keep your current Midi device.") +
                 close);
        // No action here chooses a device, in line with the tip: the step turns to the MIDI page
        // and leaves the current device alone.
        step.showSetup();
        step.pause();
        step.act([] { frmsetup().Lmnu_Click(SetupPage::Midi); });
        step.setupToFront();
        break;
    case 2:
        step.tip(QStringLiteral("Now we select the Tempo. This is the speed at which single notes are played. The range "
                                "is between 10 and 100. The default setting is 80. ") +
                 CRLF +
                 QStringLiteral("To change the tempo to 70, move the scroll bar to the left with your mouse or click "
                                "the '<' button once. ") +
                 close);
        step.showSetup();
        step.act([] { frmsetup().Lmnu_Click(SetupPage::Timing); });
        // The finished figure is passed directly instead of clicking '<', so the result does not
        // depend on the tempo having stood at 80.
        step.act([] { frmsetup().setTempoLabel(QStringLiteral("70")); });
        step.pause();
        step.setupToFront();
        break;
    case 3:
        step.tip(QStringLiteral("When you open the program, the default channel is always Channel 1.  Draw a few notes "
                                "on the staff, with Channel 1 open.") +
                 CRLF + QStringLiteral("To change channels, Click Channel 2 in the Instrument group, to open it.") +
                 CRLF + close);
        // Channel indexes count from 0, so 1 is the tip's Channel 2. The composer is clicked
        // first; checkTrackSel(1) below then checks the matching setup option, and if that was
        // already checked it runs the option's click only when channel 1 is not the active one.
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(1); });
        step.act([] { frmsetup().Lmnu_Click(SetupPage::Channels); });
        step.act([] { checkTrackSel(1); });
        step.pause();
        step.setupToFront();
        break;
    case 4:
        step.tip(QStringLiteral("Open the Channels, Instruments tab in the Setup toolbar. Select an instrument from the "
                                "Instrument group (upper drop-down list). ") +
                 CRLF + close);
        step.act([this] { InstRoutine1(); });
        break;
    case 5:
        step.tip(QStringLiteral("Open the Channels, Instruments tab in the Setup toolbar. Select an instrument from the "
                                "Percussion group (bottom selector). ") +
                 CRLF + close);
        step.showSetup();
        step.pause();
        step.act([] { frmsetup().Lmnu_Click(SetupPage::Channels); });
        step.pause();
        // The setup window's instrument labels open the picker without modality, so this step does
        // not wait for a choice the way showPickerModal() does.
        step.act([] { frmsetup().LblInst2_DblClick(); });
        step.act([] { placeForLesson(&FrmInst()); });
        step.act([] { frmsetup().hide(); });
        step.onComposer([](ComposerWindow& f) { f.Combo5_Click(); });
        break;
    case 6:
        step.tip(QStringLiteral("You add notes after everything has been set up, not before. Otherwise the setup changes "
                                "will not apply to new notes added afterwards.") +
                 CRLF + close);
        step.act([] { frmsetup().hide(); });
        // The old song goes before the demo melody is drawn, so that the two do not mix.
        step.clearSong();
        step.act([this] { Drawnotes1(); });
        // applyPickerToSteps() writes to whichever channel is active, so the channel has to be
        // chosen before it runs. Index 1 is a melody channel: the picker's melody list counts
        // here, not the percussion sound of step 5.
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(1); });
        // The bound is inclusive: steps 0 to 35, fewer when NumNotes is below 35. Without a
        // selected melody instrument the notes keep what they have.
        step.act([] { applyPickerToSteps(35); });
        break;
    case 7:
        step.tip(QStringLiteral("Now let's test it. You may repeat the above steps on other channels to create a "
                                "harmonious melody. To play the chord, click button #5 (Play). ") +
                 CRLF + close);
        // The song is not cleared here, so playback uses whatever step 6 or the user has left in
        // the composer.
        step.act([] { frmsetup().hide(); });
        step.pause();
        step.act([] { form1().PlayAndStop_Click(0); });
        break;
    default: break;
    }
}

} // namespace melvora
