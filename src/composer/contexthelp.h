// The composer's context help: the help text of each explained control and
// where its tip window goes (offsets in twips from the composer's top-left).
#pragma once

#include <QPoint>
#include <QString>

namespace melvora {

// Positions the offsets depend on: the controls' pixel positions inside their
// containers and the composer's height in twips.
struct ContextHelpGeometry {
    int musicBoxTop = 0;
    int picmainTop = 0;
    int pic2Top = 0;
    int text5Left = 0;
    int pb10Left = 0;
    int cmdUndoLeft = 0;
    int windowHeightTwips = 0;
};

// Help index 1..11 (6 unused): the text, "" for an index without one.
QString contextHelpText(int index);
// The tip's offset from the composer's left and top edge, twips.
QPoint contextHelpOffset(int index, const ContextHelpGeometry& g);

} // namespace melvora
