// The score page as the layout tests read it: each mark of a page's display
// list as one line of text, the page painted as the page window paints it,
// and the names the tests' messages give glyphs and keys.
#pragma once

#include "scorelayout/glyphs.h"
#include "scorelayout/notationpage.h"
#include "scorelayout/scoreport.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace melvora {

// "Note2Up", "TrebleClef", ...
QString glyphName(GlyphId g);
// "C", "G", ..., "B Flat", ..., "G Flat", as the key menu names them.
QString scoreKeyCaption(ScoreKey k);

// One line of text describing a mark:
//   "line 3,80 3,174 w1", "ellipse 20,30 r4x3 w1 filled 000000",
//   "glyph TrebleClef 10,75", "text 44,78 \" 4 \" 12b DejaVu Serif",
//   "tie 20,40 30 below".
QString describe(const NotationOp& op);
// Every mark of a page, in drawing order.
QStringList describe(const NotationPage& page);

// The page painted the way the page window paints it (white paper, the
// glyphs' screen pictures), as an image of the page's size.
QImage pageImage(const NotationPage& page);

} // namespace melvora
