// Small operations the lessons and the demo routines share: writes of other
// windows' controls done the way the user's input does them, and the picker's
// choice applied to the song.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

namespace melvora {

// Sets the setup window's channel option TrackSel(Index) to checked, as a
// click would: the other options of its group (melody 0..7, percussion
// 8..12) are cleared without running anything, and TrackSel_Click runs when
// the option was not checked yet. A checked option runs TrackSel_Click only
// when its channel is not the active one, so the channel is active afterwards
// whatever ran before.
void checkTrackSel(int Index);
// Clears option TrackSel(Index); runs nothing.
void uncheckTrackSel(int Index);

// Shows the instrument picker modally and returns once the user has chosen or
// cancelled. A picker left open without modality (the setup window's
// instrument labels open it so) is hidden first, so that it comes back modal.
// It waits as PickerWait describes.
// `hint` is the hint line's text meanwhile.
void showPickerModal(const QString& hint);

// The points of the demo melody that Drawnotes1 presses on the melody grid
// (grid pixels), in the order it presses them.
const std::array<QPointF, 9>& demoMelodyPoints();

// While a lesson step waits for a choice in the modal instrument picker: the
// picker stands where the lesson placement puts it (lessonplacement.h), and
// the tutorial's hint line says what it waits for.
class PickerWait {
public:
    explicit PickerWait(const QString& hint);
    ~PickerWait();
    PickerWait(const PickerWait&) = delete;
    PickerWait& operator=(const PickerWait&) = delete;

private:
    std::vector<std::pair<QPointer<QLabel>, QString>> hints_;
};
// The hint line's text while the picker waits for a melody instrument, and
// for a percussion sound.
extern const QString PickerWaitHint;
extern const QString PercussionPickerWaitHint;
// The selected entry of the picker's melody list (a General MIDI program) and
// of its percussion list (list index, 0..46); -1 when none is selected.
int pickerProgramIndex();
int pickerPercussionIndex();
// A program change of `program` on `channel`, sent only when both fit a MIDI
// message (channel 0..15, program 0..127).
void sendProgramChange(int channel, int program);
// Steps 0..lastStep (never past NumNotes) of the active channel take the
// picker's choice as their per-note instrument: the melody program on a melody
// channel, the percussion code (128 + list index) on a percussion channel;
// nothing when that list has no selection. Yields to input after each step.
void applyPickerToSteps(int lastStep);
// The name the composer's instrument box shows for the melody instrument:
// InstrumentName once known, else the name of the program Instrument1 (the
// stored or default instrument the composer took).
QString melodyInstrumentName();

} // namespace melvora
