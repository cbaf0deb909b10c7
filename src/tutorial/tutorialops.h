// Small operations the lessons and the demo routines share: writes of other
// windows' controls done the way the user's input does them, and the picker's
// choice applied to the song.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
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

// Where a window of size `size` stands beside `tutorial` on `screen`: to its
// right, else left, below or above, the first place that lies wholly on the
// screen; where none does, the place on the screen (beside one of the
// tutorial's edges or against a screen edge) that covers the least of the
// rectangles in `keep` (the tutorial's steps), then the least of the tutorial.
QPoint placeBeside(const QRect& tutorial, const QSize& size, const QRect& screen, const std::vector<QRect>& keep = {});
// The tutorial's step labels and its "Show Tips" box that show, in screen
// coordinates: what a window placed beside the tutorial keeps clear of.
std::vector<QRect> tutorialStepAreas();

// The screen area the lesson windows are kept in: the available area of the
// tutorial's screen. A test may set another (an empty rectangle: the screen).
QRect tutorialScreenArea();
void setTutorialScreenArea(const QRect& area);

// Moves `w` beside the shown tutorial window as placeBeside says. The
// tutorial itself never moves: where no side of it has room, `w` overlaps it.
void moveBesideTutorial(QWidget& w);
// A window a step has shown (the recording studio, the setup window, the
// instrument picker) that covers the tutorial goes beside it, so the steps
// stay in view; one that covers nothing of it stays where the user put it.
// A window it owns (the picker the setup window opened), or the window that
// owns it, and that it covers or that covers it, then stands beside it as
// keepApart says.
void keepClearOfTutorial(QWidget* w);

// Where an owner window and a window it owns stand so that neither covers
// the other, both on `screen`: the owned window beside the owner (right,
// left, below or above it), the owner where it is or moved to a screen edge
// when no side has room there. Of these the places that cover the least of
// the rectangles in `keep` (the tutorial's steps), then the least of
// `tutorial`, then move the owner least. Where no place keeps them apart,
// the owner stays and the owned window covers the least of it.
struct OwnerAndOwned {
    QPoint owner;
    QPoint owned;
};
OwnerAndOwned placeApart(const QRect& owner, const QSize& owned, const QRect& screen, const QRect& tutorial = QRect(),
                         const std::vector<QRect>& keep = {});
// Moves `owner` and `owned` as placeApart says when one covers the other.
void keepApart(QWidget& owner, QWidget& owned);

// While a lesson step waits for a choice in the modal instrument picker: the
// picker stands beside the tutorial window (never over its steps where the
// screen has room), and the tutorial's hint line says what it waits for.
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
