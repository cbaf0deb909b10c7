// The percussion grid `Beatbox`: 12-pixel rows of percussion hits by the same
// 12-pixel step columns as the melody grid. It keeps its picture in a
// persistent image; DrawBeatArray repaints it from the song arrays.
#pragma once

#include "composer/picturebox.h"

namespace melvora {

class ComposerWindow;

class PercussionGrid : public PictureBox {
    Q_OBJECT
public:
    PercussionGrid(ComposerWindow& window, QWidget* parent);
    // Repaints the picture: background, row and bar lines, then the hits of
    // the percussion channels.
    void draw();

private:
    ComposerWindow& w_;
};

} // namespace melvora
