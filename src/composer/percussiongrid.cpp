#include "composer/percussiongrid.h"

#include "composer/composerwindow.h"
#include "composer/melodygrid.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>
#include <algorithm>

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
    // black where a measure starts: every row is one of two kinds.
    const QRgb light = qRgb(237, 237, 237), beat = qRgb(201, 204, 216);
    const int b = meterBeats();
    const int measure = NotesPerMeasure;
    const int firstStep = f.FirstStep;
    fillRowsByKind([](int y) { return y % 12 == 11 ? 1 : 0; }, [&](QRgb* row, int k) {
        std::fill(row, row + W, k ? light : BackColor.rgb());
        for (int x = 0; x <= W - 1; x += 12) {
            const int s = firstStep + x / 12;
            // A test that cannot be made (0 beats, 0 steps per measure) counts as met.
            if (measure == 0 || s % measure == 0) row[x] = qRgb(0, 0, 0);
            else if (b == 0 || s % b == 0) row[x] = beat;
            else row[x] = light;
        }
    });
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
