// The percussion grid `Beatbox`: 12 x 12-pixel cells, one column per step
// (in step with the melody grid) and rows that place the hits of the
// percussion channels 8..12. A hit's value is the melody row it was placed
// at, so the rows move with the melody grid's vertical scroll. It keeps its
// picture in a persistent image; draw() repaints it from the song arrays.
#pragma once

#include "composer/picturebox.h"

namespace melvora {

class ComposerWindow;

class PercussionGrid : public PictureBox {
    Q_OBJECT
public:
    PercussionGrid(ComposerWindow& window, QWidget* parent);
    // Repaints the picture: grid, beat and bar lines, then the hits of the
    // percussion channels in use (nothing while the song is busy).
    void draw();

private:
    ComposerWindow& w_;
};

} // namespace melvora
