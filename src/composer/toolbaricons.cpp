/*
 * Paints the toolbar pictures with QPainter on a 16 by 16 grid and hands them out as pixmaps.
 * functionIcon looks in a cache kept by button number and state; on a miss drawFunctionIcon has
 * paint pick a painter from the FunctionIcons table, then lays the drawing over a pale rim of its
 * own shape. commandIcon turns a command number into a function number, takes the finished picture
 * from functionIcon and greys it where asked. The painters share helpers for common shapes, and
 * pen and brush stay as the last helper left them, so the order of drawing inside a painter
 * matters.
 */
#include "composer/toolbaricons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace melvora {

namespace {
// Side of the canvas in pixels. The painters write their coordinates straight for a 16 pixel grid,
// so changing this number alone would resize the canvas without scaling the drawings.
constexpr int S = 16;

const QColor Ink(0x20, 0x28, 0x38);
const QColor Green(0x1E, 0x9E, 0x3C);
const QColor Red(0xD0, 0x28, 0x28);
const QColor Blue(0x24, 0x5C, 0xC8);
const QColor Yellow(0xF0, 0xC0, 0x30);
const QColor Paper(0xFA, 0xFA, 0xF4);

void sheet(QPainter& p, QRectF r)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawRect(r);
}

// Outlines the fill in a darker shade of itself. Pen and brush are left changed, so a painter that
// draws on after a triangle has to set its own again.
void triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& fill)
{
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF({a, b, c}));
}

// The curve ends at (4, 6) and the arrow head is drawn last to cover that end. Without NoBrush the
// open path would be filled as a closed shape.
void undoArrow(QPainter& p, const QColor& c)
{
    QPainterPath path;
    path.moveTo(13, 13);
    path.cubicTo(14, 6, 9, 4, 4, 6);
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    triangle(p, {1.5, 6}, {6.5, 2.5}, {6.5, 9.5}, c);
}

// (x, y) is the centre of the head; the stem rises 8 from there, 2.6 to the right. For (6, 12) it
// runs from (8.6, 12) up to (8.6, 4), so y must be at least 8 for the stem to stay on the canvas.
void note(QPainter& p, double x, double y, const QColor& c)
{
    p.setPen(QPen(c, 1.4));
    p.drawLine(QPointF(x + 2.6, y), QPointF(x + 2.6, y - 8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(x, y), 3, 2.2);
}

void pencil(QPainter& p)
{
    // The pencil is drawn upright around the origin, point down, and the 45 degree turn carries
    // the point from (0, 7.5) to about (2.7, 13.3), the lower left. save and restore keep the
    // shifted axes, the pen and the brush from reaching later drawing.
    p.save();
    p.translate(8, 8);
    p.rotate(45);
    p.setPen(QPen(Ink, 1));
    p.setBrush(Yellow);
    p.drawRect(QRectF(-2.5, -7, 5, 10));
    p.setBrush(QColor(0xF0, 0xD0, 0xA0));
    p.drawPolygon(QPolygonF({QPointF(-2.5, 3), QPointF(2.5, 3), QPointF(0, 7.5)}));
    p.restore();
}

void selection(QPainter& p)
{
    p.setPen(QPen(Blue, 1, Qt::DashLine));
    // The red, green and blue of Blue again, with an alpha of 50 out of 255 so that the marked
    // area stays see-through.
    p.setBrush(QColor(0x24, 0x5C, 0xC8, 50));
    p.drawRect(QRectF(2.5, 2.5, 11, 9));
    triangle(p, {8, 8}, {8, 15.5}, {12.5, 12.5}, Ink);
}

// Keeps to x 2..9, which leaves the right side free for the cross or the sound arcs that the
// callers add.
void speaker(QPainter& p)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(QColor(0x90, 0x98, 0xA8));
    p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2.5), QPointF(9, 13.5), QPointF(5, 10),
                             QPointF(2, 10)}));
}

void clearIcon(QPainter& p, bool)
{
    sheet(p, {2.5, 1.5, 10, 13});
    p.setPen(QPen(Red, 2));
    p.drawLine(QPointF(5, 5), QPointF(12, 12));
    p.drawLine(QPointF(12, 5), QPointF(5, 12));
}

// An open folder.
void openIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Yellow.darker(115));
    p.drawRect(QRectF(1.5, 4.5, 12, 9));
    p.setBrush(Yellow);
    p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
}

// A diskette.
void saveIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Blue);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(0xD0, 0xD8, 0xE8));
    p.drawRect(QRectF(3.5, 9.5, 9, 5));
}

// The editing toolbars.
void pencilIcon(QPainter& p, bool) { pencil(p); }

void undoIcon(QPainter& p, bool) { undoArrow(p, Blue); }

// Undo of the single note effects.
void undoEffectsIcon(QPainter& p, bool) { undoArrow(p, QColor(0x90, 0x30, 0xB0)); }

void backToStartIcon(QPainter& p, bool)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawRect(QRectF(2, 3, 2, 10));
    triangle(p, {4.5, 8}, {9.5, 3}, {9.5, 13}, Ink);
    triangle(p, {9.5, 8}, {14.5, 3}, {14.5, 13}, Ink);
}

void playIcon(QPainter& p, bool) { triangle(p, {4, 2}, {4, 14}, {14, 8}, Green); }

void playSegmentIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1.2));
    p.drawLine(QPointF(1.5, 2), QPointF(1.5, 14));
    p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
    triangle(p, {5, 3}, {5, 13}, {12, 8}, Green);
}

void pauseIcon(QPainter& p, bool)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRect(QRectF(3.5, 2.5, 3.5, 11));
    p.drawRect(QRectF(9, 2.5, 3.5, 11));
}

void stopIcon(QPainter& p, bool)
{
    p.setPen(QPen(Red.darker(140), 1));
    p.setBrush(Red);
    p.drawRect(QRectF(3.5, 3.5, 9, 9));
}

void stopAllSoundIcon(QPainter& p, bool)
{
    speaker(p);
    p.setPen(QPen(Red, 1.8));
    p.drawLine(QPointF(10.5, 5.5), QPointF(14.5, 10.5));
    p.drawLine(QPointF(14.5, 5.5), QPointF(10.5, 10.5));
}

// Setup: a gear.
void setupIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 2.2));
    // Eight teeth, 45 degrees apart, each a stroke from radius 4 to 7. The save and restore inside
    // the loop keep the turns from adding up, and the disc of radius 4.8 drawn afterwards hides
    // the inner ends.
    for (int a = 0; a < 8; ++a) {
        p.save();
        p.translate(8, 8);
        p.rotate(a * 45);
        p.drawLine(QPointF(0, 4), QPointF(0, 7));
        p.restore();
    }
    p.setPen(QPen(Ink, 1));
    p.setBrush(QColor(0xA8, 0xB0, 0xC0));
    p.drawEllipse(QPointF(8, 8), 4.8, 4.8);
    p.setBrush(Paper);
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

void recordIcon(QPainter& p, bool)
{
    p.setPen(QPen(Red.darker(150), 1));
    p.setBrush(Red);
    p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
}

void keyboardIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawRect(QRectF(0.5, 3.5, 15, 10));
    for (int k = 1; k < 5; ++k) p.drawLine(QPointF(0.5 + k * 3, 3.5), QPointF(0.5 + k * 3, 13.5));
    p.setBrush(Ink);
    // Each dark key is 2 wide and centred on a dividing line: k = 2 gives x 5.5..7.5 around the
    // line at 6.5. The line at k = 3 gets none, which makes the gap in the pattern of a piano
    // keyboard.
    for (int k : {1, 2, 4}) p.drawRect(QRectF(k * 3 - 0.5, 3.5, 2, 6));
}

void notationIcon(QPainter& p, bool)
{
    p.setPen(QPen(QColor(0x80, 0x88, 0x98), 1));
    for (int l = 0; l < 5; ++l) p.drawLine(QPointF(0, 3.5 + l * 2.5), QPointF(16, 3.5 + l * 2.5));
    note(p, 6, 12, Ink);
    note(p, 11.5, 9.5, Ink);
}

// Tutorial: an open book.
void tutorialIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(1.5, 2.5), QPointF(1.5, 13), QPointF(8, 14.5)}));
    p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(14.5, 2.5), QPointF(14.5, 13), QPointF(8, 14.5)}));
    p.setPen(QPen(Blue, 1));
    for (int l = 0; l < 3; ++l) {
        p.drawLine(QPointF(3, 6 + l * 2.5), QPointF(6.5, 6.8 + l * 2.5));
        p.drawLine(QPointF(9.5, 6.8 + l * 2.5), QPointF(13, 6 + l * 2.5));
    }
}

void helpIcon(QPainter& p, bool)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    QFont f = p.font();
    // A size in pixels rather than points keeps the sign the same height whatever resolution the
    // paint device reports.
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
}

// Exit: a door and an arrow out.
void exitIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(QColor(0xB0, 0x80, 0x50));
    p.drawRect(QRectF(1.5, 1.5, 7, 13));
    p.setPen(QPen(Red, 2));
    p.drawLine(QPointF(6, 8), QPointF(12, 8));
    triangle(p, {15, 8}, {11, 4.5}, {11, 11.5}, Red);
}

// Melody maker: two beamed notes.
void melodyMakerIcon(QPainter& p, bool)
{
    note(p, 4.5, 13, Ink);
    note(p, 11, 11, Ink);
    p.setPen(QPen(Ink, 2));
    // The beam joins the stem tops that note works out: 4.5 + 2.6 = 7.1 at 13 - 8 = 5, and 11 +
    // 2.6 = 13.6 at 11 - 8 = 3. Moving a note means moving this line too.
    p.drawLine(QPointF(7.1, 5), QPointF(13.6, 3));
}

// Single note effects: three sliders.
void effectsIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    for (int k = 0; k < 3; ++k) {
        const double x = 3.5 + k * 4.5;
        p.drawLine(QPointF(x, 2), QPointF(x, 14));
        p.setBrush(k == 1 ? Red : Blue);
        p.drawRect(QRectF(x - 2, 4 + k * 3, 4, 3));
    }
}

// Static note test: a sounding speaker.
void staticNoteTestIcon(QPainter& p, bool)
{
    speaker(p);
    p.setPen(QPen(Green, 1.4));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, hence the factor 16. Starting at -60 and sweeping
    // 120 gives an arc that bulges to the right, away from the speaker.
    p.drawArc(QRectF(6, 4, 7, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(5, 1.5, 10.5, 13), -60 * 16, 120 * 16);
}

// Create melody: a star wand.
void createMelodyIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 2));
    p.drawLine(QPointF(2, 14), QPointF(9, 7));
    QPolygonF star;
    // Ten corners 36 degrees apart, alternately at radius 5 and 2.2. The quarter turn taken off
    // the angle puts the first tip straight up: k = 0 gives (11, 0).
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? 2.2 : 5;
        const double a = k * 3.14159265 / 5 - 3.14159265 / 2;
        star << QPointF(11 + r * std::cos(a), 5 + r * std::sin(a));
    }
    p.setPen(QPen(Yellow.darker(150), 1));
    p.setBrush(Yellow);
    p.drawPolygon(star);
}

// The draw/select toggle: the pencil in draw mode, else the selection.
void drawOrSelectIcon(QPainter& p, bool on)
{
    if (on) pencil(p);
    else selection(p);
}

void copyIcon(QPainter& p, bool)
{
    sheet(p, {1.5, 1.5, 8, 10});
    sheet(p, {6.5, 4.5, 8, 10});
}

// Cut: scissors.
void cutIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1.4));
    p.drawLine(QPointF(4, 1), QPointF(11, 11));
    p.drawLine(QPointF(12, 1), QPointF(5, 11));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Red, 1.6));
    p.drawEllipse(QPointF(4, 13), 2.3, 2.3);
    p.drawEllipse(QPointF(12, 13), 2.3, 2.3);
}

// Insert notes: the clip goes in between.
void insertNotesIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(QColor(0xC8, 0xD0, 0xE0));
    p.drawRect(QRectF(0.5, 9.5, 5, 6));
    p.drawRect(QRectF(10.5, 9.5, 5, 6));
    triangle(p, {8, 14}, {4, 8}, {12, 8}, Green);
    p.setPen(QPen(Green, 2.5));
    // The shaft comes after the head because triangle sets a thin pen of its own; the wide pen set
    // just before is for this line.
    p.drawLine(QPointF(8, 1), QPointF(8, 8));
}

void overwriteNotesIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(QColor(0xC8, 0xD0, 0xE0));
    p.drawRect(QRectF(2.5, 9.5, 11, 6));
    triangle(p, {8, 14}, {4, 8}, {12, 8}, Red);
    p.setPen(QPen(Red, 2.5));
    p.drawLine(QPointF(8, 1), QPointF(8, 8));
}

void insertSpacesIcon(QPainter& p, bool)
{
    p.setPen(QPen(Ink, 1.2));
    p.drawLine(QPointF(1.5, 2), QPointF(1.5, 14));
    p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
    p.setPen(QPen(Blue, 1.6));
    p.drawLine(QPointF(4, 8), QPointF(12, 8));
    triangle(p, {3, 8}, {6.5, 5}, {6.5, 11}, Blue);
    triangle(p, {13, 8}, {9.5, 5}, {9.5, 11}, Blue);
}

// Duplicate notes: a repeat sign.
void duplicateNotesIcon(QPainter& p, bool)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawRect(QRectF(1.5, 2, 2.5, 12));
    p.drawRect(QRectF(5, 2, 1, 12));
    p.drawEllipse(QPointF(8.5, 6), 1.3, 1.3);
    p.drawEllipse(QPointF(8.5, 10), 1.3, 1.3);
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Blue);
    p.drawText(QRectF(9, 8, 7, 8), Qt::AlignCenter, QStringLiteral("2"));
}

// The play position display: the marker in red, or grey and struck out.
void playPositionIcon(QPainter& p, bool on)
{
    p.setPen(QPen(on ? Red : QColor(0xA0, 0xA0, 0xA0), 2));
    p.drawLine(QPointF(8, 4), QPointF(8, 15));
    triangle(p, {8, 5}, {4, 1}, {12, 1}, on ? Red : QColor(0xA0, 0xA0, 0xA0));
    if (!on) {
        p.setPen(QPen(Ink, 1.4));
        p.drawLine(QPointF(3, 14), QPointF(13, 4));
    }
}

// Loop: a circling arrow in green, or grey and struck out.
void loopIcon(QPainter& p, bool on)
{
    const QColor c = on ? Green : QColor(0xA0, 0xA0, 0xA0);
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    // Starts at 20 degrees and sweeps 300 counterclockwise, which leaves a gap of 60 degrees on
    // the right, where the arrow head goes.
    p.drawArc(QRectF(2.5, 3.5, 11, 9), 20 * 16, 300 * 16);
    triangle(p, {14.5, 5}, {10, 3.5}, {13.5, 9}, c);
    if (!on) {
        p.setPen(QPen(Ink, 1.4));
        p.drawLine(QPointF(3, 14), QPointF(13, 2));
    }
}

// The picture of each function button, by its number (0: none). `on` is the
// toggles' state.
using IconPainter = void (*)(QPainter& p, bool on);
// The position in the table is the button number, so an entry put in or taken out moves the
// pictures of the buttons after it. Several painters stand in more than one place: 7 and 35 both
// show playIcon. Painters of pictures without two states ignore `on`.
constexpr IconPainter FunctionIcons[FunctionIconCount + 1] = {
    nullptr,            clearIcon,          openIcon,         saveIcon,         pencilIcon,        // 0..4
    undoIcon,           backToStartIcon,    playIcon,         pauseIcon,        stopIcon,          // 5..9
    stopAllSoundIcon,   setupIcon,          recordIcon,       keyboardIcon,     notationIcon,      // 10..14
    tutorialIcon,       helpIcon,           exitIcon,         melodyMakerIcon,  effectsIcon,       // 15..19
    pencilIcon,         undoEffectsIcon,    staticNoteTestIcon, createMelodyIcon, undoIcon,        // 20..24
    drawOrSelectIcon,   copyIcon,           cutIcon,          insertNotesIcon,  overwriteNotesIcon, // 25..29
    insertSpacesIcon,   duplicateNotesIcon, clearIcon,        openIcon,         saveIcon,          // 30..34
    playIcon,           playSegmentIcon,    pauseIcon,        stopIcon,         backToStartIcon,   // 35..39
    openIcon,           playPositionIcon,   loopIcon,                                              // 40..42
};

// A number outside the table, or 0 with its null entry, paints nothing, so the caller ends up with
// a fully transparent picture.
void paint(QPainter& p, int i, bool on)
{
    if (i >= 0 && i <= FunctionIconCount && FunctionIcons[i]) FunctionIcons[i](p, on);
}
} // namespace

namespace {
// Declared ahead because functionIcon calls it before its definition; both blocks belong to the
// same unnamed namespace.
QPixmap drawFunctionIcon(int Index, bool on);
} // namespace

QPixmap functionIcon(int Index, bool on)
{
    // Drawn once per picture: the toolbars ask for them whenever they are built.
    static QHash<int, QPixmap> drawn;
    // Number and state packed into one key: 42 gives 85 when on and 84 when off, so no two pairs
    // meet. A picture that ignores the state simply takes up two entries.
    const int key = Index * 2 + (on ? 1 : 0);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    QPixmap pm = drawFunctionIcon(Index, on);
    drawn.insert(key, pm);
    return pm;
}

namespace {
QPixmap drawFunctionIcon(int Index, bool on)
{
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, Index, on);
    // Ends the painter before the image is used as a source below.
    p.end();
    // A faint light rim keeps dark strokes legible on the dark button faces.
    QImage rim(S, S, QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    QPainter r(&rim);
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            // Stamps the drawing one pixel off in the eight directions around it, which gives its
            // outline grown by a pixel. The unshifted copy is left for the end.
            if (dx || dy) r.drawImage(dx, dy, img);
        }
    }
    // SourceIn keeps the new colour just where something is already painted, so the fill turns the
    // grown shape into translucent white and leaves the surroundings clear.
    r.setCompositionMode(QPainter::CompositionMode_SourceIn);
    r.fillRect(rim.rect(), QColor(255, 255, 255, 150));
    // The mode must go back before the icon is laid on top: under SourceIn the clear parts of the
    // icon would wipe out the rim.
    r.setCompositionMode(QPainter::CompositionMode_SourceOver);
    r.drawImage(0, 0, img);
    r.end();
    return QPixmap::fromImage(rim);
}
} // namespace

QPixmap commandIcon(int Index, bool on, bool active)
{
    // Function number for each command number, with slot 0 unused. The two orders differ: command
    // 5 takes picture 36, and commands 14 and 15 take 29 and 28, crosswise.
    static const int same[18] = {0, 1, 2, 3, 7, 36, 8, 9, 6, 41, 42, 25, 26, 27, 29, 28, 30, 31};
    // Gives a null pixmap here, unlike functionIcon, which returns a blank 16 by 16 picture for an
    // unknown number.
    if (Index < 1 || Index > 17) return {};
    QPixmap pm = functionIcon(same[Index], on);
    // Works on an image of its own, so the picture in functionIcon's cache keeps its colours.
    // Buttons 1..11 disregard `active`. The fill keeps each pixel's opacity, so the pale rim turns
    // grey along with the icon.
    if (Index >= 12 && !active) {
        // The greyed picture: the icon's shape in a light grey.
        QImage img = pm.toImage();
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), QColor(0xB0, 0xB0, 0xB0));
        p.end();
        pm = QPixmap::fromImage(img);
    }
    return pm;
}

} // namespace melvora
