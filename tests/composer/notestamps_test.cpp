// Stamped note heads and chord rings are pixel for pixel the painter's own
// ellipses, wherever they fall on the grid's picture (edges included) and in
// whatever colour, over what was drawn before them.
#include "composer/notestamps.h"
#include "test_support.h"

#include <QImage>
#include <QPainter>

namespace melvora {
namespace {

class NoteStampsTest : public test::MelvoraTest {};

QImage gridPicture()
{
    // The grid's picture: white, with a step line and a note bar under the shapes.
    QImage img(61, 37, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(QRect(12, 0, 1, 37), QColor(237, 237, 237));
    p.fillRect(QRect(0, 20, 61, 4), QColor(90, 160, 40));
    return img;
}

TEST_F(NoteStampsTest, StampsAreThePaintersEllipses)
{
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 128, 255), QColor(255, 220, 220), QColor(0, 0, 0)};
    const QPoint centres[] = {{30, 18}, {5, 5}, {0, 0}, {-4, 20}, {60, 36}, {58, 2}, {17, 41}, {-12, -12}};
    NoteStamps stamps;
    for (const QColor& c : colours) {
        for (const QPoint& at : centres) {
            QImage drawn = gridPicture(), stamped = gridPicture();
            {
                QPainter p(&drawn);
                p.setRenderHint(QPainter::Antialiasing, false);
                NoteStamps::drawRing(p, at.x(), at.y(), c);
                NoteStamps::drawHead(p, at.x() + 3, at.y(), c.darker());
            }
            {
                QPainter p(&stamped);
                p.setRenderHint(QPainter::Antialiasing, false);
                stamps.ring(p, at.x(), at.y(), c);
                stamps.head(p, at.x() + 3, at.y(), c.darker());
            }
            EXPECT_TRUE(stamped == drawn) << c.name().toStdString() << " at " << at.x() << "," << at.y();
        }
    }
}

} // namespace
} // namespace melvora
