// The melody grid `MusicBox`: pitch rows (row r = MIDI key 127 - r, drawn
// LineHeight pixels high from FirstRow) by steps (12-pixel columns from
// FirstStep). It keeps its picture in a persistent image; DrawNoteArray
// repaints the whole picture from the song arrays.
#pragma once

#include "composer/picturebox.h"

namespace melvora {

class ComposerWindow;

class MelodyGrid : public PictureBox {
    Q_OBJECT
public:
    MelodyGrid(ComposerWindow& window, QWidget* parent);
    // Repaints the picture: background, sharp guide bands, row and bar lines,
    // then the notes of the channels shown.
    void draw();
    // Pixels of the view column Col saved for the play marker, and put back.
    void saveColumn(int Col, QImage& into) const;
    void restoreColumn(int Col, const QImage& from);

private:
    ComposerWindow& w_;
};

} // namespace melvora
