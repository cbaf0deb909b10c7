// The melody grid `MusicBox`: pitch rows (row r = MIDI key 127 - r, drawn
// LineHeight pixels high from FirstRow) by steps (12-pixel columns from
// FirstStep). It keeps its picture in a persistent image that paintEvent
// copies to the screen; draw() repaints the whole picture from the song
// arrays and the view, in a fixed order: guide bands, step grid, clefs, bar
// and beat lines, staff lines, the notes of each melody channel shown (the
// active one last, in its own colour), the selection band and the play mark.
#pragma once

#include "composer/notestamps.h"
#include "composer/picturebox.h"
#include "framework/markerstrip.h"

#include <optional>

namespace melvora {

class ComposerWindow;

// Beats per measure as the setup window's meter box gives it (0 when it holds
// no number), and whether the treble / bass staff is shown.
int meterBeats();
bool trebleStaffShown();
bool bassStaffShown();

class MelodyGrid : public PictureBox {
    Q_OBJECT
public:
    MelodyGrid(ComposerWindow& window, QWidget* parent);
    // Repaints the whole picture (nothing while the song is busy).
    void draw();
    // Pixels of the view column Col (13 wide, full height) saved into a
    // picture and put back; only that column of the screen is repainted, and
    // only when what is put back differs from what is there.
    void saveColumn(int Col, QImage& into) const;
    void restoreColumn(int Col, const QImage& from);
    // The moving marker of a playing song, 4 pixels wide at the left of view
    // column Col. Putting the column back or drawing the grid anew takes it
    // away. On a screen it is a strip over the grid in a window of its own,
    // so a step of the song repaints nothing of the grid; without one (the
    // offscreen platform) it is painted into the picture.
    void drawPlayMarker(int Col);
    void setMarkerStripShown(bool strip);
    const MarkerStrip* markerStrip() const { return strip_ ? &*strip_ : nullptr; }
    // The clefs at the left of the staves, pale under the lines.
    void drawTrebleClef(QPainter& p, double X, double Y);
    void drawBassClef(QPainter& p, double X, double Y);

private:
    ComposerWindow& w_;
    NoteStamps stamps_;
    std::optional<MarkerStrip> strip_;
};

} // namespace melvora
