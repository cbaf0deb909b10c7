#include "composer/melodygrid.h"

#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QPainter>

namespace melvora {

MelodyGrid::MelodyGrid(ComposerWindow& window, QWidget* parent) : PictureBox(parent), w_(window)
{
    setObjectName(QStringLiteral("MusicBox"));
    BackColor = QColor(255, 255, 255);
}

namespace {
bool isBlackKey(int row)
{
    const int pc = (127 - row) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

void MelodyGrid::draw()
{
    Cls();
    QImage& img = image();
    QPainter p(&img);
    const int lh = std::max<int>(1, LineHeight);
    const int first = w_.FirstRow;
    const int rows = img.height() / lh + 1;
    for (int i = 0; i < rows; ++i) {
        const int row = first + i;
        if (row > 127) break;
        const int y = i * lh;
        if (ShowSharpGuides == 1 && isBlackKey(row)) p.fillRect(0, y, img.width(), lh, QColor(236, 238, 244));
        // A line under every B: the octaves stand apart.
        if ((127 - row) % 12 == 0) {
            p.setPen(QColor(196, 200, 214));
            p.drawLine(0, y + lh - 1, img.width(), y + lh - 1);
        }
    }
    const int firstStep = form1().FirstStep;
    const int columns = img.width() / 12 + 1;
    const int measure = std::max(1, NotesPerMeasure);
    for (int n = 0; n < columns; ++n) {
        const int step = firstStep + n;
        p.setPen(step % measure == 0 ? QColor(150, 156, 176) : QColor(226, 228, 236));
        p.drawLine(n * 12, 0, n * 12, img.height());
    }
    // Notes: each channel shown in its pale colour, the active one on top.
    auto drawChannel = [&](int c, const QColor& colour) {
        for (int n = 0; n < columns; ++n) {
            const int v = NoteArray.get(c, firstStep + n);
            if (v < 0) continue;
            const int row = v % 1000;
            if (row < first || row > 127) continue;
            p.fillRect(n * 12, (row - first) * lh + 1, 12, std::max(1, lh - 1), colour);
        }
    };
    for (int c = 0; c < FirstPercussionChannel; ++c) {
        if (c == ActiveChannel || !ChannelActive[static_cast<size_t>(c)] || TrackHidden[static_cast<size_t>(c)]) continue;
        drawChannel(c, QColor::fromRgb(w_.PaleChannelColors[static_cast<size_t>(c)]));
    }
    if (ActiveChannel >= 0 && ActiveChannel < FirstPercussionChannel && !TrackHidden[static_cast<size_t>(ActiveChannel)])
        drawChannel(ActiveChannel, QColor::fromRgb(w_.ActiveColor));
    p.end();
    update();
}

void MelodyGrid::saveColumn(int Col, QImage& into) const
{
    into = image().copy(Col * 12, 0, 13, image().height());
}

void MelodyGrid::restoreColumn(int Col, const QImage& from)
{
    if (from.isNull()) return;
    QPainter p(&image());
    p.drawImage(Col * 12, 0, from);
    p.end();
    update();
}

} // namespace melvora
