/*
 * Maps strip pixels to song steps and paints the strips' grid lines, both counted from the first
 * step in view.
 */
#include "composer/notestrips.h"

#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>
#include <cmath>

namespace melvora {

// Whole pixels are taken off, so a fraction survives: 30.7 becomes 24.7, which stepAt still rounds
// to column 2.
double columnEdge(double X)
{
    while (X >= 1 && static_cast<long long>(std::floor(X)) % 12 != 0) X -= 1;
    return X;
}

long stepAt(double X)
{
    return static_cast<long>(form1().FirstStep) + static_cast<long>(roundHalfEven(X / 12));
}

void drawStripGrid(QImage& img, int width)
{
    QPainter p(&img);
    const int H = img.height();
    const long first = form1().FirstStep;
    for (int x = 0; x <= img.width() - 1; x += 12) {
        p.setPen(StripGridLine);
        p.drawLine(x, 0, x, H);
    }
    if (NotesPerMeasure == 0) return;   // no measure lines without a measure
    for (int x = 0; x <= width - 1; x += 12) {
        // With first 12 and 16 steps a measure, x = 48 is step 16 and gets a line.
        if ((x / 12 + first) % NotesPerMeasure != 0) continue;
        p.setPen(StripMeasureLine);
        p.drawLine(x, 0, x, H);
    }
}

} // namespace melvora
