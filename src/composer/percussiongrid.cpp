#include "composer/percussiongrid.h"

#include "composer/composerwindow.h"
#include "composer/melodygrid.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>

namespace melvora {

PercussionGrid::PercussionGrid(ComposerWindow& window, QWidget* parent) : PictureBox(parent), w_(window)
{
    setObjectName(QStringLiteral("Beatbox"));
    BackColor = QColor(255, 255, 255);
}

void PercussionGrid::draw()
{
    if (IsBusy) return;
    const Composer& f = form1();
    sizeImage();
    QImage& img = image();
    const int W = img.width(), H = img.height();
    // Row lines every 12 pixels, under step lines: pale, at a beat darker,
    // black where a measure starts. Every row is one of two, each worked
    // out once and copied (the painter would lay a span per row per line).
    const QRgb light = qRgb(237, 237, 237), beat = qRgb(201, 204, 216);
    const int b = meterBeats();
    const int measure = NotesPerMeasure;
    const int firstStep = f.FirstStep;
    std::array<int, 2> firstOfKind{-1, -1};
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const size_t k = y % 12 == 11 ? 1 : 0;
        if (firstOfKind[k] >= 0) {
            std::memcpy(row, img.constScanLine(firstOfKind[k]), static_cast<size_t>(W) * sizeof(QRgb));
            continue;
        }
        std::fill(row, row + W, k ? light : BackColor.rgb());
        for (int x = 0; x <= W - 1; x += 12) {
            const int s = firstStep + x / 12;
            // A test that cannot be made (0 beats, 0 steps per measure) counts as met.
            if (measure == 0 || s % measure == 0) row[x] = qRgb(0, 0, 0);
            else if (b == 0 || s % b == 0) row[x] = beat;
            else row[x] = light;
        }
        firstOfKind[k] = y;
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Hits: rows follow the melody grid's first row; rows above or below the
    // picture are kept at its top or bottom row so that every hit is seen.
    const int last = std::min<int>(f.LastStep, NoteArray.lastStep());
    const int bottom = std::max(0, H - 12);
    for (int ch = FirstPercussionChannel; ch <= 12; ++ch) {
        if (!ChannelInUse[static_cast<size_t>(ch)] || TrackHidden[static_cast<size_t>(ch)]) continue;
        const QColor colour = QColor::fromRgb(ch == ActiveChannel ? w_.ChannelColor[static_cast<size_t>(ch)]
                                                                   : w_.PaleChannelColors[static_cast<size_t>(ch)]);
        for (int s = std::max(0, firstStep); s <= last; ++s) {
            const int v = NoteArray.get(ch, s);
            if (v < 0) continue;
            const int y = std::clamp(12 * (v % 1000 - w_.FirstRow), 0, bottom);
            int e = s;
            while (e + 1 <= last && NoteArray.get(ch, e + 1) >= 1000) ++e;
            const int x1 = 12 * (s - firstStep), x2 = x1 + 12 * (e - s);
            p.fillRect(QRect(QPoint(x1 + 2, y + 2), QPoint(x2 + 11, y + 9)), colour);
            s = e;
        }
    }
    p.end();
    update();
}

} // namespace melvora
