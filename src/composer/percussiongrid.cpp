#include "composer/percussiongrid.h"

#include "composer/composerwindow.h"
#include "composer/melodygrid.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>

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
    Cls();
    QImage& img = image();
    const int W = img.width(), H = img.height();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor light(237, 237, 237), beat(201, 204, 216);
    p.setPen(light);
    for (int y = -1; y <= H; y += 12) p.drawLine(0, y, W, y);
    const int b = meterBeats();
    const int measure = NotesPerMeasure;
    const int firstStep = f.FirstStep;
    for (int x = 0; x <= W - 1; x += 12) {
        const int s = firstStep + x / 12;
        p.setPen(light);
        p.drawLine(x, 0, x, H);
        // A test that cannot be made (0 beats, 0 steps per measure) counts as met.
        if (b == 0 || s % b == 0) {
            p.setPen(beat);
            p.drawLine(x, 0, x, H);
        }
        if (measure == 0 || s % measure == 0) {
            p.setPen(Qt::black);
            p.drawLine(x, 0, x, H);
        }
    }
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
