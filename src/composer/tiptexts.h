// The texts of the composer's toolbar tips: the skinned function buttons and
// the Melody Maker inputs and channel controls. Pure functions of the index
// and of the state the tip describes.
#pragma once

#include <QString>
#include <optional>

namespace melvora {

struct TipWords {
    QString title;
    QString text;
};

// Tip of skinned function button Index (0..42); nullopt for an index without
// a tip (the last tip then stays). Tip 30 reads the "Insert # of spaces" box,
// 25 the draw mode, 41 and 42 the play-position display and the loop flag.
std::optional<TipWords> toolbarTip(int Index, bool drawMode, bool showPlayPosition, bool loopPlay,
                                   const QString& Txtspc);

// Tip of Melody Maker input or channel control Index (1..39); `activeChannel`
// is the caption of the active-channel label (tip 37).
std::optional<TipWords> melodyMakerTip(int Index, const QString& activeChannel);

} // namespace melvora
