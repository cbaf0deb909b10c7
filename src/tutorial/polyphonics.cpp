// The Polyphonics lesson: chords. A melody is drawn on channel 1, its chord
// box is ticked in the setup window with "Major" chosen, the song is played
// with chords, then again as single notes.
#include "composer/composerwindow.h"
#include "platform/clock.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

// What each step draws on and points at.
namespace {
// One row for each case of L2_Click. Steps count from 0 here, while the captions quoted beside
// them count from 1, so step 5 is the caption numbered 6.
constexpr StepUse PolyphonicsUses[] = {
    {0, Draws::ClearButton},                                                 // "1. Open a blank music tablet...."
    {1, Draws::Nothing},                                                     // "2. select the instrument" (the picker)
    {2, Draws::DemoMelody},                                                  // "3. Add  notes ... Channel 1"
    {3, Draws::ChordList | Draws::MelodyChords},                             // "4. Select the Chords Tab"
    {4, Draws::MelodyChords},                                                // "5. Enable Chord on Channel 1"
    {5, Draws::MelodyChords | Draws::ChordList},                             // "6. Select chord name - "Major""
    {6, Draws::MelodyChords | Draws::PlayButton},                            // "7. Test the composition"
    {7, Draws::MelodyChords | Draws::PlayButton},                            // "8. Compare the chord sound"
};
} // namespace

// A view of the static table above, valid for the whole run; the caller has nothing to free.
std::span<const StepUse> polyphonicsUses() { return PolyphonicsUses; }

// Runs one step of the chords lesson, 0 to 7; other numbers that pass runs() do nothing. Steps 0
// to 2 prepare the song, the instrument and the melody, 3 to 5 choose the chord and switch it on,
// and 6 and 7 play the song with and without it. The setup window is hidden by steps 1 and 6, so
// the steps that work in it call showSetup themselves instead of relying on the step before.
void WizardWindow::L2_Click(int Index)
{
    LessonStep step(*this, Lesson::Polyphonics, Index);
    if (!step.runs()) return;
    const QString close = PerformedWhenClosed;
    switch (Index) {
    case 0:
        step.tip(QStringLiteral("Polyphonics means multiple sounds played simultaneously ") + CRLF +
                 QStringLiteral("Chords are combinations of notes played simultaneously on a single instrument.") +
                 QStringLiteral("The only trick is to select a group of notes which, when played, sound harmonious, "
                                "and not discordant.") +
                 CRLF +
                 QStringLiteral("It's all done for you automatically in Melvora. All you need to do is to select ") +
                 QStringLiteral("the name of the chord you want to play.") + CRLF +
                 QStringLiteral("The first step is to clear the drawing interface, and return to the default channel "
                                "(#1).") +
                 CRLF + close);
        step.clearSong();
        step.showSetup();
        step.pause();
        break;
    case 1:
        step.tip(QStringLiteral("Now we select the instrument for all notes on Channel 1. ") + CRLF +
                 QStringLiteral("In this instance, we'll select the nylon guitar. Chords are best demonstrated on a "
                                "stringed instrument, like a guitar. ") +
                 QStringLiteral("While chords can be played on any instrument using this program, in reality, some "
                                "instruments, such as wind instruments, aren't designed to play chords, ") +
                 QStringLiteral("so if you want to stay faithful to real orchestral sounds, you need to know when you "
                                "should, and should not, play chords.") +
                 close);
        step.showSetup();
        // The order matters: the Channels page is chosen first, then the double click on the
        // instrument label, and the picker is placed after that. The pause follows, so the picker
        // can be seen before the setup window is hidden.
        step.act([] { frmsetup().Lmnu_Click(SetupPage::Channels); });
        step.act([] { frmsetup().LblInst1_DblClick(); });
        step.act([] { placeForLesson(&FrmInst()); });
        step.pause();
        step.act([] { frmsetup().hide(); });
        step.onComposer([](ComposerWindow& f) { f.Combo1_Click(); });
        // Written after Combo1_Click, so the melody instrument's name is what stays in Text5 even
        // if that handler writes there too.
        step.onComposer([](ComposerWindow& f) { f.Text5->setText(melodyInstrumentName()); });
        break;
    case 2:
        step.tip(QStringLiteral("Draw a few notes on the staff, on Channel 1.") + CRLF + close);
        step.replacesSong();   // the routine clears the song first
        // Drawnotes1 is called on this window, hence the captured pointer; the lambda must not
        // outlive the window.
        step.act([this] { Drawnotes1(); });
        break;
    case 3:
        step.tip(QStringLiteral("Open the Polyphonics tab in the Setup toolbar, and select Channel 1 (red button #1) ") +
                 CRLF + QStringLiteral("Then select the name of the chord. We'll select 'major'. ") + CRLF + close);
        step.showSetup();
        // This is the composer's own Combo3, a different object from the setup window's Combo3
        // that step 5 also sets. The choice here does not write to PolyArray; step 5 does that.
        step.onComposer([](ComposerWindow& f) { f.Combo3->setCurrentIndex(1); });
        step.pause();
        break;
    case 4:
        step.tip(QStringLiteral("Select Channel 1 (red button #1). Now all notes on Channel 1 are polyphonic notes of "
                                "the selected type. ") +
                 CRLF + close);
        step.showSetup();
        step.pause();
        // The first argument counts channels from 0, so 0 is Channel 1 of the tip. The second is
        // the box's state: 1 ticks it, and step 7 passes 0 to untick it.
        step.act([] { frmsetup().setChValue(0, 1); });
        break;
    case 5:
        step.tip(QStringLiteral("Select the name of the chord. We'll select 'major'. ") + CRLF +
                 QStringLiteral("You may also want to adjust the volume when playing chords. Do this by clicking the "
                                "'Setup' tab and using the slider to adjust the active channel volume. ") +
                 CRLF + close);
        step.showSetup();
        step.pause();
        // The two lists use different indexes for "Major": 0 in the setup window and 1 in the
        // composer. The loop below reads the setup window's list, so this line has to come before
        // it.
        step.act([] { frmsetup().Combo3->setCurrentIndex(0); });
        step.onComposer([](ComposerWindow& f) { f.Combo3->setCurrentIndex(1); });
        step.act([] {
            // Every step of the song, counted in full width; the chord row of
            // a channel that has none (a percussion channel) is left alone.
            const int row = ActiveChannel + 1;
            // Rows count from 1 and channels from 0: channel 0 uses row 1 and channel 7 row 8,
            // while percussion channel 8 would give row 9 and returns here.
            if (row < 1 || row > 8) return;
            // The upper bound is included, so a NumNotes of 60 writes 61 entries, 0 to 60.
            for (long s = 0; s <= NumNotes; ++s) {
                // Types are one above the list index: "Major" at index 0 is stored as 1. With
                // nothing selected Qt reports -1, which becomes 0 and is still written; index 7 or
                // higher gives 8 or more and is skipped.
                const int type = frmsetup().Combo3->currentIndex() + 1;
                if (type >= 0 && type <= 7) PolyArray.set(row, s, type);
            }
        });
        break;
    case 6:
        step.tip(QStringLiteral("Now let's test it. You may repeat the above steps on other channels to create a "
                                "harmonious melody. To play the chord, click button #5 (Play). ") +
                 CRLF + close);
        // Hidden before the pause and the play call, so the setup window does not cover the
        // composer during playback.
        step.act([] { frmsetup().hide(); });
        step.pause();
        step.act([] { form1().PlayAndStop_Click(0); });
        break;
    case 7:
        step.tip(QStringLiteral("Now let's play it again without chords to compare the sound. You may repeat the above "
                                "steps on other channels to create a harmonious melody. To play the chord, click "
                                "button #5 (Play). ") +
                 CRLF + close);
        step.showSetup();
        step.pause();
        // Unticking Channel 1 is what sets this playback apart from step 6, so it has to come
        // before the play call. The step itself does not clear the types that step 5 stored in
        // PolyArray.
        step.act([] { frmsetup().setChValue(0, 0); });
        step.act([] { NoteVolArray(0, 0) = 127; });
        step.act([] { YieldIfInput(); });
        // The same play call as in step 6, so the difference heard comes from the settings changed
        // just above.
        step.act([] { form1().PlayAndStop_Click(0); });
        break;
    default: break;
    }
}

} // namespace melvora
