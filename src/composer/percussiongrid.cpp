#include "composer/percussiongrid.h"

#include "composer/composerwindow.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>

namespace melvora {

PercussionGrid::PercussionGrid(ComposerWindow& window, QWidget* parent) : PictureBox(parent), w_(window)
{
    setObjectName(QStringLiteral("Beatbox"));
    BackColor = QColor(250, 250, 246);
}

void PercussionGrid::draw()
{
    Cls();
    QImage& img = image();
    QPainter p(&img);
    const int firstStep = form1().FirstStep;
    const int columns = img.width() / 12 + 1;
    const int measure = std::max(1, NotesPerMeasure);
    p.setPen(QColor(226, 228, 236));
    for (int y = 11; y < img.height(); y += 12) p.drawLine(0, y, img.width(), y);
    for (int n = 0; n < columns; ++n) {
        const int step = firstStep + n;
        p.setPen(step % measure == 0 ? QColor(150, 156, 176) : QColor(226, 228, 236));
        p.drawLine(n * 12, 0, n * 12, img.height());
    }
    // Hits of the percussion channels, one 12-pixel row each from the top.
    for (int c = FirstPercussionChannel; c < SongChannels; ++c) {
        if (TrackHidden[static_cast<size_t>(c)]) continue;
        const int y = (c - FirstPercussionChannel) * 12;
        if (y >= img.height()) break;
        const QColor colour = QColor::fromRgb(w_.ChannelColor[static_cast<size_t>(c)]);
        for (int n = 0; n < columns; ++n)
            if (NoteArray.get(c, firstStep + n) >= 0) p.fillRect(n * 12 + 1, y + 1, 10, 10, colour);
    }
    p.end();
    update();
}

} // namespace melvora
