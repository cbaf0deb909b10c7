// The Dudor Aduvo lesson: the Single Note Effects toolbar (the tips call it
// the "Quick compose bar") and the note indicator under the melody grid (the
// "Note selector bar"). Demo notes on channels 1 and 2, then an instrument,
// velocity, chord type and tone values given to fifteen notes, and playback.
#include "composer/composerlayout.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "song/composer.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"
#include "tutorial/tutorialops.h"

namespace melvora {

// What each step draws on and points at.
namespace {
constexpr StepUse DudorAduvoUses[] = {
    {0, Draws::ClearButton},                                                 // "1. Open a blank music tablet...."
    {1, Draws::Nothing, "101.sng"},                                          // "2. Add  notes ... Channel 1"
    {2, Draws::ChannelButtons, "102.sng"},                                   // "3. Add  notes ... Channel 2"
    {3, Draws::EffectsToolbar},                                              // "4. Select an Instrument"
    {4, Draws::EffectsToolbar},                                              // "5. Adjust the note volume control"
    {5, Draws::EffectsToolbar | Draws::ChordList},                           // "6. Select a Chord type."
    {6, Draws::EffectsToolbar},                                              // "7. Adjust the Tone controls"
    {7, Draws::NoteIndicator | Draws::NotesShown | Draws::EffectsToolbar},   // "8. Change the values of a group"
    {8, Draws::NotesShown | Draws::PlayButton},                              // "9. Play the composition"
};
} // namespace

// The Quick compose bar and the channel buttons lie in the composer's bottom
// panel: opened where it is closed, so that the controls the steps speak of
// show.
namespace {
void openQuickComposeBar(LessonStep& step)
{
    step.onComposer([](ComposerWindow& f) {
        if (f.Pic2->height() < composersize::PanelBoundary) f.LayoutChannelPanel();
    });
}
} // namespace

std::span<const StepUse> dudorAduvoUses() { return DudorAduvoUses; }

void WizardWindow::LQ1_Click(int Index)
{
    LessonStep step(*this, Lesson::DudorAduvo, Index);
    if (!step.runs()) return;
    const QString close = CloseThisWindow;
    switch (Index) {
    case 0:
        step.tip(QStringLiteral("Click the first button on the main toolbar to clear all notes from the music "
                                "tablet..") +
                 CRLF + close);
        step.clearSong();
        step.tutorialToFront();
        break;
    case 1:
        step.tip(QStringLiteral("Draw a few notes on the music tableau. ") + CRLF +
                 QStringLiteral("In this instance, we'll use the default instrument (whichever one is currently "
                                "open).To draw a note, place the cursor on the staff (white area), click the left "
                                "mousebutton, and drag to the right to form a tail. The length of the tail shows you "
                                "how long the note will play. ") +
                 CRLF + close);
        step.loadDemoSong(QStringLiteral("101.sng"));
        step.tutorialToFront();
        break;
    case 2:
        step.tip(QStringLiteral("Select channels using the Color-coded Channel buttons on the Quick compose bar.") +
                 CRLF + QStringLiteral("Click Channel 2  (Blue)  to open it. Then add some notes on channel 2.") +
                 CRLF + close);
        openQuickComposeBar(step);
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(1); });
        step.act([] { checkTrackSel(1); });
        step.loadDemoSong(QStringLiteral("102.sng"));
        break;
    case 3:
        step.tip(QStringLiteral("Now that you have added notes, you can change each note individually using the Quick "
                                "compose bar.") +
                 CRLF +
                 QStringLiteral("First, let's change the instrument for a single note. To do this, click the "
                                "Instrument selector button, then select an instrument from the list by clicking on "
                                "it..") +
                 CRLF + close);
        openQuickComposeBar(step);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(19); });
        step.onComposer([](ComposerWindow& f) {
            const PickerWait wait(PickerWaitHint);
            f.Text5_DblClick();
        });
        break;
    case 4:
        step.tip(QStringLiteral("Adjust the Note velocity (volume) control by using your mouse to slide the pointer "
                                "until you have the value you want. ") +
                 CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Effects->vol3->setText(QStringLiteral("95")); });
        break;
    case 5:
        step.tip(QStringLiteral("Select a chord type from the drop-down selector. Notice that the default value is "
                                "\"Single Note\", which is not a polyphonic type but has been listed here for practical "
                                "purposes. Now select the \"Major\" chord type. ") +
                 CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Combo3->setCurrentIndex(1); });
        break;
    case 6:
        step.tip(QStringLiteral("There are 4 tone controls on the right-hand side of the Quick Compose bar. Each one "
                                "is identified by name below it. ") +
                 CRLF +
                 QStringLiteral("They are, from left to right: Modulation, Pan, Reverb, and Chorus. Some or all of "
                                "these controls will alter the characteristics of your sound output, depending on the "
                                "type of sound card you have. ") +
                 CRLF + QStringLiteral("In this instance, we'll set all four controls at their maximum values.") +
                 CRLF + close);
        // All four at 127, the largest controller value; the notes take the
        // pan within 0..127 (the note indicator bounds it).
        step.onComposer([](ComposerWindow& f) { f.Effects->T1->setText(QStringLiteral("127")); });
        step.onComposer([](ComposerWindow& f) { f.Effects->T2->setText(QStringLiteral("127")); });
        step.onComposer([](ComposerWindow& f) { f.Effects->T3->setText(QStringLiteral("127")); });
        step.onComposer([](ComposerWindow& f) { f.Effects->T4->setText(QStringLiteral("127")); });
        for (EffectSliders::Kind k : {EffectSliders::Modulation, EffectSliders::Pan, EffectSliders::Reverb,
                                      EffectSliders::Chorus}) {
            step.onComposer([k](ComposerWindow& f) {
                const EffectSliders::Slider& s = f.Effects->sliders[static_cast<size_t>(k)];
                s.pointer->move(s.pointer->x(), s.track->y() + s.track->height() - s.pointer->height());
            });
        }
        break;
    case 7:
        step.tip(QStringLiteral("Right-click the Note selector bar below the note whose values you want to change. "
                                "Doing so will change all the note values to those which you have selected. In this "
                                "case, the instrument, volume, and chord type will be changed. ") +
                 CRLF + close);
        for (int i = 1; i <= 15; ++i)
            step.onComposer(
                [i](ComposerWindow& f) { f.Pic2a_MouseDown(MouseButton::Right, ShiftKey::Shift, i * 12 + 1, 1); });
        break;
    case 8:
        step.tip(QStringLiteral("To play the composition, click button #5 (Play). ") + CRLF +
                 QStringLiteral("Now sit back and listen.") + CRLF + close);
        step.act([] { form1().PlayAndStop_Click(0); });
        break;
    default: break;
    }
}

} // namespace melvora
