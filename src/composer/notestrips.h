// What the two strips under the melody grid share: the note indicator `Pic2a`
// and the polynote selector `Pic3` both show one 12-pixel column per step in
// view (column n = step FirstStep + n).
#pragma once

#include "platform/basic.h"

#include <QColor>
#include <QImage>

namespace melvora {

class ComposerWindow;

inline const QColor StripGridLine(237, 237, 237);
inline const QColor StripMeasureLine(68, 204, 255);

// X moved down to the left edge of its column (positions below 1 stay).
double columnEdge(double X);
// The step of a column edge: FirstStep + X / 12, rounded half to even.
long stepAt(double X);
// The grid of a strip: a line every 12 pixels over the image, a measure line
// where a measure starts, for x up to `width` - 1.
void drawStripGrid(QImage& img, int width);

// The chord type a selector mark stores: the composer's chord list, or in
// chord-entry mode the setup window's (its entry k is chord type k + 1).
int selectorChordType(const ComposerWindow& w);
// Marks (or erases) the active channel's chord type at `step` and paints its
// box on the selector when the step is in view.
void setSelectorStep(ComposerWindow& w, long step, bool mark);
// Stores chord type `type` at `step` of the active channel: a chord type of
// 1 or more is marked in the channel's colour, a single note erased.
void setSelectorStepType(ComposerWindow& w, long step, int type);

} // namespace melvora
