// Draws a page's display list. The one renderer for every target: the page
// window's paintEvent and the printer both hand it a QPainter whose
// coordinates are page pixels (the printer scales the painter to its
// resolution first).
#pragma once

#include "scorelayout/notationpage.h"

#include <QImage>
#include <QRect>
#include <cstddef>

class QPainter;

namespace melvora {

struct RenderOptions {
    bool paintBackground = true;   // fill the page white first
    bool vectorGlyphs = false;     // draw glyphs as shapes instead of their cached images
    // Above 0: the glyph pictures are made at this many dots per inch (a page
    // pixel is 1/96 inch) and drawn at their page size, as the printer's
    // quality asks; 0: the screen's pictures.
    int glyphDpi = 0;
    // When valid, only the marks reaching into this part of the page are
    // drawn (a window's exposed part); the pixels there are those of the
    // whole page.
    QRect area = QRect();
};

void renderNotationPage(const NotationPage& page, QPainter& p, const RenderOptions& options = {});

// Draws the marks first .. last - 1 of a page (no background) as
// renderNotationPage draws them on the screen: a picture that drew the marks
// before `first` and then these holds the pixels of the page drawn at once.
void renderNotationMarks(const NotationPage& page, QPainter& p, size_t first, size_t last);

// Text cells are laid out with a pixel-sized font: a point is 96/72 page pixels.
int fontPixelSize(const NotationFont& f);

} // namespace melvora
