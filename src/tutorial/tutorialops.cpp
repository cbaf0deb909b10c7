/*
 * Carries out the lessons' work on the setup window, the instrument picker and the song's per-note
 * instruments. Channel options are changed with signals blocked except where a click's effect is
 * wanted. The picker's selected rows are read as numbers, which applyPickerToSteps() stores for
 * the active channel. A PickerWait object swaps the tutorial's hint texts for as long as the modal
 * picker is open.
 */
#include "tutorial/tutorialops.h"

#include "composer/composerwindow.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/wizard.h"

#include <QSignalBlocker>
#include <algorithm>

namespace melvora {

namespace {
bool validOption(int Index) { return Index >= 0 && Index <= 12; }

// A Qt list can have a current item that is not selected, so both are checked; a null list also
// gives -1.
int selectedRow(const QListWidget* l)
{
    const QListWidgetItem* it = l ? l->currentItem() : nullptr;
    return it && it->isSelected() ? l->row(it) : -1;
}
} // namespace

void checkTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    if (s.TrackSel[Index]->isChecked()) {
        // The option may still show a channel that something else (a clear,
        // a click on the composer's channel bar) has left since.
        if (ActiveChannel != Index) s.TrackSel_Click(Index);
        return;
    }
    const bool melody = Index < FirstPercussionChannel;
    // Only the option's own group is cleared: for Index 9 that is 8, 10, 11 and 12.
    for (int j = melody ? 0 : FirstPercussionChannel; j <= (melody ? FirstPercussionChannel - 1 : 12); ++j) {
        if (j == Index) continue;
        // The blocker ends with each pass, so the signals of the option checked after the loop
        // still get through.
        const QSignalBlocker block(s.TrackSel[j]);
        s.TrackSel[j]->setChecked(false);
    }
    s.TrackSel[Index]->setChecked(true);   // runs TrackSel_Click(Index)
}

void uncheckTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    const QSignalBlocker block(s.TrackSel[Index]);
    s.TrackSel[Index]->setChecked(false);
}

void showPickerModal(const QString& hint)
{
    FrmInstWindow& picker = FrmInst();
    if (picker.isVisible() && !picker.isModal()) picker.hide();
    // It must be a named local: its destructor puts the hints back once showModal() has returned.
    const PickerWait wait(hint);
    picker.showModal();
}

const QString PickerWaitHint = QStringLiteral("*Waiting: choose an instrument, then OK");
const QString PercussionPickerWaitHint = QStringLiteral("*Waiting: choose a drum sound, then OK");

const std::array<QPointF, 9>& demoMelodyPoints()
{
    static constexpr std::array<QPointF, 9> points{{{8, 87}, {23, 78}, {29, 66}, {42, 51}, {68, 64},
                                                    {76, 92}, {89, 115}, {100, 134}, {115, 163}}};
    return points;
}

PickerWait::PickerWait(const QString& hint)
{
    WizardWindow* wiz = wizForm();
    // With no visible tutorial hints_ stays empty, and the destructor has nothing to restore.
    if (!wiz || !wiz->isVisible()) return;
    placeForLesson(&FrmInst());
    for (auto& [i, l] : wiz->Label4) {
        if (!l) continue;
        hints_.emplace_back(l, l->text());
        l->setText(hint);
    }
}

PickerWait::~PickerWait()
{
    // A label destroyed during the wait has turned its QPointer null and is skipped.
    for (auto& [l, text] : hints_)
        if (l) l->setText(text);
}

int pickerProgramIndex() { return selectedRow(FrmInst().LstInstruments); }
int pickerPercussionIndex() { return selectedRow(FrmInst().LstInstruments2); }

void sendProgramChange(int channel, int program)
{
    if (channel < 0 || channel > 15 || program < 0 || program > 127) return;
    // The channel is the low half of the status byte: channel 9 gives 0xC9. A program change has
    // one data byte, so the last argument is 0.
    midiOutShortMsg(hMidiOut, packShortMsg(0xC0 + channel, program, 0));
}

void applyPickerToSteps(int lastStep)
{
    // The end is fixed before the loop and is inclusive: lastStep 35 with NumNotes 20 covers steps
    // 0 to 20.
    const long last = std::min<long>(lastStep, NumNotes);
    for (long i = 0; i <= last; ++i) {
        // Read again on every pass: the user may change the choice meanwhile.
        const int c = ActiveChannel;
        if (c >= 0 && c < FirstPercussionChannel) {
            const int program = pickerProgramIndex();
            if (program >= 0 && program <= 127) NoteInstArray.set(c, i, program);
        } else if (c >= FirstPercussionChannel && c < ChannelCount) {
            const int sound = pickerPercussionIndex();
            // Percussion codes start above the 0 to 127 of the melody programs: row 5 is stored as
            // 133.
            if (sound >= 0) NoteInstArray.set(c, i, 128 + sound);
        }
        YieldIfInput();
    }
}

QString melodyInstrumentName()
{
    if (!InstrumentName.isEmpty()) return InstrumentName;
    // Program 0 reads resource 100 and program 127 reads 227; outside that range the name is
    // empty.
    return Instrument1 >= 0 && Instrument1 <= 127 ? LoadResString(100 + Instrument1) : QString();
}

} // namespace melvora
