// Our own art for the skin store, drawn with QPainter at the sizes the
// framework's geometry needs. Every skin has one look record; edge sets,
// backdrops and caption buttons are drawn from it.
#include "framework/skinstore.h"

#include "framework/framework.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <array>
#include <cmath>

namespace melvora {
namespace {

// Classic sends edgePiece down a path of its own that paints with colours fixed in the classic
// helpers. Brushed and Riveted use the same drawing as Plain and only add streaks or rivets to it.
enum class Texture { Plain, Brushed, Riveted, Classic };

// lookOf fills these records by position, so a field added, removed or moved here has to be
// matched in each of its initialisers. titleGradient spreads the four title colours over the
// height of the title pieces.
struct Look {
    std::array<QColor, 4> title;   // title gradient, top to bottom
    QColor highlight;              // top highlight line
    QColor outline;                // outer line of the frame
    QColor frame;                  // frame body
    QColor frameInner;             // line between frame and window body
    int titleH;                    // height of the title pieces
    // Must not be less than side: the bottom corners are this wide too, and edgePiece lays a
    // column of side pixels at their outer edge, starting at cornerW - side for the right one.
    int cornerW;                   // width of the top corners
    // From 3 up, frameBand has room for the outline, the light line and the inner line. At 2 the
    // inner line drops out, because the light line is tested first.
    int side;                      // thickness of the side and bottom frame
    int radius;                    // rounding of the top corners (0 = square)
    Texture texture;
};

// Edge sets of skins 1..9, in the order of their store controls.
Look lookOf(int skin)
{
    // Skin 9 has no case label, so the default serves it and also any number that is not a known
    // skin; the caller gets a usable record either way.
    switch (skin) {
    case Skin::XpBlue:
        return {{QColor(0x3a, 0x8c, 0xff), QColor(0x0a, 0x5f, 0xea), QColor(0x03, 0x4e, 0xdb), QColor(0x00, 0x3c, 0xc4)},
                QColor(0xa8, 0xcc, 0xff), QColor(0x00, 0x2a, 0xa8), QColor(0x07, 0x55, 0xe0), QColor(0x00, 0x2c, 0xa8),
                30, 6, 4, 5, Texture::Plain};
    case Skin::Stylized3D:
        return {{QColor(0x7a, 0x6c, 0xc8), QColor(0x55, 0x46, 0xa6), QColor(0x3d, 0x30, 0x86), QColor(0x2a, 0x20, 0x62)},
                QColor(0xc8, 0xbf, 0xff), QColor(0x17, 0x10, 0x3a), QColor(0x4a, 0x3c, 0x98), QColor(0x1e, 0x16, 0x4a),
                26, 6, 5, 5, Texture::Plain};
    case Skin::BlueSteel:
        return {{QColor(0x9c, 0xb8, 0xda), QColor(0x6e, 0x8f, 0xbc), QColor(0x55, 0x76, 0xa4), QColor(0x3e, 0x5c, 0x88)},
                QColor(0xe0, 0xea, 0xf6), QColor(0x23, 0x36, 0x52), QColor(0x5a, 0x7a, 0xa6), QColor(0x2c, 0x42, 0x62),
                26, 6, 5, 5, Texture::Brushed};
    case Skin::Riveted:
        return {{QColor(0xc2, 0xb8, 0x9c), QColor(0xa5, 0x9b, 0x80), QColor(0x92, 0x88, 0x6e), QColor(0x7a, 0x71, 0x5a)},
                QColor(0xea, 0xe2, 0xc8), QColor(0x3a, 0x34, 0x26), QColor(0x8e, 0x85, 0x6b), QColor(0x4a, 0x43, 0x33),
                28, 12, 7, 5, Texture::Riveted};
    case Skin::GraySteel:
        return {{QColor(0xe8, 0xea, 0xed), QColor(0xcc, 0xcf, 0xd4), QColor(0xb8, 0xbc, 0xc2), QColor(0xa2, 0xa6, 0xad)},
                QColor(0xff, 0xff, 0xff), QColor(0x5a, 0x5e, 0x66), QColor(0xb4, 0xb8, 0xbe), QColor(0x70, 0x74, 0x7c),
                26, 6, 5, 5, Texture::Brushed};
    case Skin::Gunmetal:
        return {{QColor(0x6a, 0x71, 0x7a), QColor(0x4c, 0x52, 0x5a), QColor(0x3c, 0x41, 0x48), QColor(0x2c, 0x30, 0x36)},
                QColor(0x9a, 0xa2, 0xac), QColor(0x12, 0x14, 0x17), QColor(0x40, 0x45, 0x4c), QColor(0x1c, 0x1f, 0x23),
                26, 6, 4, 0, Texture::Brushed};
    // The classic path of edgePiece reads only cornerW and texture from this record. The two empty
    // title colours are therefore never painted, and a new title height or side thickness here has
    // no effect unless the constants in classicTitle and classicBand change as well.
    case Skin::Win98:
        return {{QColor(0x00, 0x00, 0x80), QColor(0x10, 0x84, 0xd0), QColor(), QColor()},
                QColor(0xdf, 0xdf, 0xdf), QColor(0, 0, 0), QColor(0xc0, 0xc0, 0xc0), QColor(0x80, 0x80, 0x80),
                23, 4, 4, 0, Texture::Classic};
    case Skin::XpSilver:
        return {{QColor(0xfb, 0xfb, 0xfd), QColor(0xe0, 0xe0, 0xea), QColor(0xcc, 0xcc, 0xd8), QColor(0xb2, 0xb2, 0xc2)},
                QColor(0xff, 0xff, 0xff), QColor(0x6e, 0x6e, 0x82), QColor(0xc4, 0xc4, 0xd2), QColor(0x84, 0x84, 0x98),
                30, 6, 4, 5, Texture::Plain};
    default: // Skin::Midnight
        return {{QColor(0x2e, 0x3a, 0x52), QColor(0x1c, 0x25, 0x38), QColor(0x14, 0x1b, 0x2a), QColor(0x0c, 0x11, 0x1c)},
                QColor(0x3f, 0xc8, 0xc0), QColor(0x04, 0x06, 0x0a), QColor(0x18, 0x20, 0x30), QColor(0x08, 0x0b, 0x12),
                30, 6, 4, 0, Texture::Plain};   // tall enough for any caption-button set it inherits
    }
}

// Turns an edge set's store name into its skin number by its place in the list, by exact match.
// The result for an unknown name must stay zero, since drawSkinPicture uses it directly as a
// condition.
int skinOfEdgeSet(const QString& name)
{
    // The order is that of the skin numbers, not of the names: "Im5" is at place 6 and so gives
    // skin 7, the classic one. This works only while the skin constants run on without a gap from
    // XpBlue.
    static const char* sets[9] = {"Im4", "Image13", "Image12", "Image15", "Im2", "Im3", "Im5", "Im6", "Im7"};
    for (int i = 0; i < 9; ++i)
        if (name == QLatin1String(sets[i])) return Skin::XpBlue + i;
    return Skin::None;
}

QPixmap blank(int w, int h)
{
    // A new QPixmap holds undefined pixels, so it is filled before anything is drawn; the
    // transparent fill also gives it the alpha channel that the rounded corners and translucent
    // plates need. Like any QPixmap it needs the running GUI application.
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// The two middle stops lie close together, which puts a visible crease across the middle of the
// title: at a height of 30 the colour goes from title[1] to title[2] between y 12.6 and 17.4. The
// gradient starts at y 0 of the piece, so corners and top edge of equal height join without a
// step.
QLinearGradient titleGradient(const Look& k, qreal h)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, k.title[0]);
    g.setColorAt(0.42, k.title[1]);
    g.setColorAt(0.58, k.title[2]);
    g.setColorAt(1.0, k.title[3]);
    return g;
}

// Fine horizontal streaks of brushed metal.
void brush(QPainter& p, const QRect& r, int seed, int strength)
{
    // A generator with a fixed seed repeats its sequence, so a piece gets the same streaks
    // whenever it is drawn again.
    QRandomGenerator rng(static_cast<quint32>(seed));
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // bounded() excludes its limit and needs it positive: a strength of 22 gives an alpha of 0
        // to 21 out of 255. Each row takes two numbers, this one and then the choice of light or
        // dark, so swapping the two calls changes the pattern.
        const int a = static_cast<int>(rng.bounded(strength));
        p.setPen(rng.bounded(2) ? QColor(255, 255, 255, a) : QColor(0, 0, 0, a));
        p.drawLine(r.left(), y, r.right(), y);
    }
}

void rivet(QPainter& p, QPointF c, qreal r)
{
    // The gradient's centre sits up and to the left of the rivet's own, so the rivet looks lit
    // from the top left. Beyond 1.3 r the last, darkest colour simply continues, which shades the
    // lower right rim.
    QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.3);
    g.setColorAt(0, QColor(0xfa, 0xf4, 0xe0));
    g.setColorAt(0.45, QColor(0xb0, 0xa6, 0x8a));
    g.setColorAt(1, QColor(0x4a, 0x42, 0x30));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2a, 0x25, 0x1a, 200), 0.8));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    // Antialiasing is switched off whatever it was before, and the pen and brush stay changed. A
    // caller that draws on after a rivet has to set its own.
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Side pieces: columns (or rows) from the outside in.
void frameBand(QPainter& p, const Look& k, int length, int thickness, bool vertical, bool outerFirst)
{
    // One line is drawn per pixel of thickness, coloured by its distance from the outer edge.
    // Example for a thickness of 4 with outerFirst false, as on the right and bottom: t 0 is 3
    // from the outside and gets the inner line, t 3 is 0 from the outside and gets the outline.
    for (int t = 0; t < thickness; ++t) {
        const int fromOutside = outerFirst ? t : thickness - 1 - t;
        QColor c;
        if (fromOutside == 0) c = k.outline;
        else if (fromOutside == 1) c = k.frame.lighter(118);
        else if (fromOutside == thickness - 1) c = k.frameInner;
        else c = k.frame;
        p.setPen(c);
        if (vertical) p.drawLine(t, 0, t, length - 1);
        else p.drawLine(0, t, length - 1, t);
    }
}

// Classic raised frame of skin 7: light outside top/left, dark outside bottom/right.
void classicBand(QPainter& p, int length, bool vertical, bool lightSide)
{
    // Both tables run in drawing order, left to right or top to bottom, not from the outside in.
    // The light side thus begins with its outermost line and the dark side ends with its
    // outermost, black one, which is why no outerFirst flag is needed here.
    static const QColor light[4] = {QColor(0xdf, 0xdf, 0xdf), QColor(0xff, 0xff, 0xff), QColor(0xc0, 0xc0, 0xc0), QColor(0xc0, 0xc0, 0xc0)};
    static const QColor dark[4] = {QColor(0xc0, 0xc0, 0xc0), QColor(0xc0, 0xc0, 0xc0), QColor(0x80, 0x80, 0x80), QColor(0, 0, 0)};
    for (int t = 0; t < 4; ++t) {
        p.setPen(lightSide ? light[t] : dark[t]);
        if (vertical) p.drawLine(t, 0, t, length - 1);
        else p.drawLine(0, t, length - 1, t);
    }
}

// Paints one title piece of the classic skin: part 0 is the left corner, 1 the top edge, 2 the
// right corner. Only part 1 uses the active or inactive colours, so the corners look the same in
// both variants.
QPixmap classicTitle(int w, bool active, int part)
{
    const int h = 23;
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    p.fillRect(pm.rect(), QColor(0xc0, 0xc0, 0xc0));
    p.setPen(QColor(0xdf, 0xdf, 0xdf));
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(Qt::white);
    p.drawLine(0, 1, w - 1, 1);
    const QColor a = active ? QColor(0x00, 0x00, 0x80) : QColor(0x80, 0x80, 0x80);
    const QColor b = active ? QColor(0x10, 0x84, 0xd0) : QColor(0xb5, 0xb5, 0xb5);
    // The bar covers rows 4 to 21 of the 23. The rows above and below it keep the grey face, with
    // the two light lines at the very top.
    const QRect bar(0, 4, w, 18);
    if (part == 0) {            // top-left corner: frame, then the bar's start
        classicBand(p, h, true, true);
        p.setPen(QColor(0xdf, 0xdf, 0xdf));
        // The band has just covered all rows of the four columns, the light top lines included, so
        // these are drawn again. The second one starts at x 1 to leave the outermost column in its
        // own colour.
        p.drawLine(0, 0, w - 1, 0);
        p.setPen(Qt::white);
        p.drawLine(1, 1, w - 1, 1);
    } else if (part == 1) {     // top edge: the caption bar's gradient
        // This gradient runs across the piece, unlike that of the other skins. At 192 pixels wide
        // it has more columns than its largest colour change has steps: active green goes from 0
        // to 132.
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillRect(bar, g);
    } else {                    // top-right corner
        classicBand(p, h, true, false);
        p.setPen(QColor(0xdf, 0xdf, 0xdf));
        // The light lines stop short so that the two dark columns reach the top. For a width of 4
        // this one covers x 0 to 1 and the white one below it only x 0, which gives the bevel its
        // slanted joint.
        p.drawLine(0, 0, w - 3, 0);
        p.setPen(Qt::white);
        p.drawLine(0, 1, w - 4, 1);
    }
    return pm;
}

// The title pieces of skin 7 come in an active and an inactive variant.
enum class TitleVariant { Active, Inactive };

// Pieces are numbered clockwise from the top left corner: 0 to 2 along the top, 3 the right side,
// 4 the bottom right corner, 5 the bottom, 6 the bottom left corner, 7 the left side. Another
// number gives a null pixmap. The variant matters to the classic texture only; the rest ignore it.
QPixmap edgePiece(int skin, int i, TitleVariant variant)
{
    const Look k = lookOf(skin);
    const int span = 48;   // length of the stretched pieces
    if (k.texture == Texture::Classic) {
        switch (i) {
        case 0: return classicTitle(k.cornerW, variant == TitleVariant::Active, 0);
        case 1: return classicTitle(span * 4, variant == TitleVariant::Active, 1);
        case 2: return classicTitle(k.cornerW, variant == TitleVariant::Active, 2);
        case 3: { QPixmap pm = blank(4, span); QPainter p(&pm); classicBand(p, span, true, false); return pm; }
        case 5: { QPixmap pm = blank(span, 4); QPainter p(&pm); classicBand(p, span, false, false); return pm; }
        case 7: { QPixmap pm = blank(4, span); QPainter p(&pm); classicBand(p, span, true, true); return pm; }
        case 4: case 6: {
            QPixmap pm = blank(k.cornerW, 4);
            QPainter p(&pm);
            classicBand(p, k.cornerW, false, false);
            if (i == 6) { // bottom-left keeps the light outer column above the dark rows
                // The dark rows are down already. These light columns end at row 2 and row 1, so
                // the black bottom row stays whole and the grey row above it loses only its first
                // pixel.
                p.setPen(QColor(0xdf, 0xdf, 0xdf)); p.drawLine(0, 0, 0, 2);
                p.setPen(Qt::white); p.drawLine(1, 0, 1, 1);
            } else {
                // The dark columns of the right side go over the whole 4 x 4 corner and break the
                // bottom rows. The grey and black rows are then drawn again, so each colour forms
                // an unbroken angle with black outermost.
                classicBand(p, 4, true, false);
                p.setPen(QColor(0x80, 0x80, 0x80)); p.drawLine(0, 2, 2, 2);
                p.setPen(Qt::black); p.drawLine(0, 3, 3, 3);
            }
            return pm;
        }
        default: return {};
        }
    }

    // Gives each piece of each skin streaks of its own: piece 1 of skin 3 uses 3 * 97 + 1 = 292.
    // The factor is far above the highest piece number, so no two pieces share a seed.
    const int seed = skin * 97 + i;
    // Draws a title piece in layers whose order matters: soft-edged fill, streaks, highlight and
    // shade inside a clip, then the outline without the clip, then the side line and rivet on top.
    // part is 0 for the left corner, 1 for the top edge and 2 for the right corner.
    auto titlePiece = [&](int w, int part) {
        QPixmap pm = blank(w, k.titleH);
        QPainter p(&pm);
        QPainterPath shape;
        const qreal r = k.radius;
        // The top edge has no outer corner, and a radius of 0 means square corners; both take the
        // plain rectangle.
        if (part == 1 || r == 0) {
            shape.addRect(QRectF(0, 0, w, k.titleH));
        } else {
            // a rect with one rounded top corner, matching the window region
            const qreal W = w, H = k.titleH;
            if (part == 0) {
                shape.moveTo(0, H); shape.lineTo(0, r);
                // The curve's control point is the corner itself and its ends lie r pixels along
                // the two edges. With a radius of 5 it leaves the left edge at y 5 and meets the
                // top at x 5; the area outside stays transparent.
                shape.quadTo(0, 0, r, 0); shape.lineTo(W, 0); shape.lineTo(W, H);
            } else {
                shape.moveTo(0, 0); shape.lineTo(W - r, 0);
                shape.quadTo(W, 0, W, r); shape.lineTo(W, H); shape.lineTo(0, H);
            }
            shape.closeSubpath();
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, titleGradient(k, k.titleH));
        p.setRenderHint(QPainter::Antialiasing, false);
        // Set only after the antialiased fill, so the fill keeps its soft edge while the streaks
        // and lines that follow cannot spill into the transparent corner.
        p.setClipPath(shape);
        // The streaks cover rows 2 to titleH - 3, which leaves the highlight at row 1 and the
        // shade line at the bottom clean.
        if (k.texture == Texture::Brushed) brush(p, QRect(0, 2, w, k.titleH - 4), seed, 22);
        // highlight under the top outline, shade above the window body
        p.setPen(k.highlight);
        p.drawLine(0, 1, w - 1, 1);
        p.setPen(QColor(k.highlight.red(), k.highlight.green(), k.highlight.blue(), 90));
        p.drawLine(0, 2, w - 1, 2);
        p.setPen(k.frameInner);
        p.drawLine(0, k.titleH - 1, w - 1, k.titleH - 1);
        // outer outline
        p.setClipping(false);
        // The clip is gone by now because it would cut into the outline along the curve. The path
        // runs at half-pixel positions, so a pen of width 1 fills exactly the outermost row or
        // column instead of smearing over two.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(k.outline, 1));
        QPainterPath outer;
        if (part == 1) { outer.moveTo(0, 0.5); outer.lineTo(w, 0.5); }
        else if (part == 0) {
            outer.moveTo(0.5, k.titleH); outer.lineTo(0.5, r + 0.5);
            // With a radius of 0 the start, control and end points coincide and the curve shrinks
            // to nothing, so the same code draws a square corner.
            outer.quadTo(0.5, 0.5, r + 0.5, 0.5); outer.lineTo(w, 0.5);
        } else {
            outer.moveTo(0, 0.5); outer.lineTo(w - r - 0.5, 0.5);
            outer.quadTo(w - 0.5, 0.5, w - 0.5, r + 0.5); outer.lineTo(w - 0.5, k.titleH);
        }
        p.drawPath(outer);
        p.setRenderHint(QPainter::Antialiasing, false);
        // the frame's side band continues down the corner's outer side
        if (part != 1) {
            p.setPen(QColor(k.frame.red(), k.frame.green(), k.frame.blue(), 70));
            // The line lies one pixel inside the outline, on the left or right by part, and begins
            // below the rounding so that it does not mark the transparent corner.
            const int x = part == 0 ? 1 : w - 2;
            p.drawLine(x, r + 1, x, k.titleH - 2);
        }
        if (k.texture == Texture::Riveted && part != 1) rivet(p, QPointF(w / 2.0, k.titleH / 2.0 + 1), 3.2);
        return pm;
    };

    switch (i) {
    case 0: return titlePiece(k.cornerW, 0);
    case 1: return titlePiece(span * 4, 1);
    case 2: return titlePiece(k.cornerW, 2);
    case 3: case 7: {
        QPixmap pm = blank(k.side, span);
        QPainter p(&pm);
        // The outer edge of the left piece is its first column and that of the right piece its
        // last, hence the test for 7.
        frameBand(p, k, span, k.side, true, i == 7);
        return pm;
    }
    case 5: {
        QPixmap pm = blank(span, k.side);
        QPainter p(&pm);
        frameBand(p, k, span, k.side, false, false);
        return pm;
    }
    case 4: case 6: {
        const int w = k.cornerW, h = k.side;
        QPixmap pm = blank(w, h);
        QPainter p(&pm);
        // A bottom corner is built from two bands: first the bottom band across the full width,
        // then the side band over its outer columns. For skin 4 the piece is 12 x 7, and the side
        // band takes x 0 to 6 on the left or x 5 to 11 on the right.
        frameBand(p, k, w, h, false, false);
        // the outer side column runs down to the bottom edge
        QPixmap col = blank(k.side, h);
        {
            // The enclosing block ends this painter before col is used as a source below; a pixmap
            // should not be drawn from while a painter is still active on it.
            QPainter q(&col);
            frameBand(q, k, h, k.side, true, i == 6);
        }
        // The last row is left out so that the side band does not cut through the bottom outline.
        // The test keeps a piece of a single row from asking for a height of zero.
        p.drawPixmap(i == 6 ? 0 : w - k.side, 0, col, 0, 0, k.side, h - 1 > 0 ? h - 1 : h);
        p.setPen(k.outline);
        p.drawLine(0, h - 1, w - 1, h - 1);
        if (k.texture == Texture::Riveted) rivet(p, QPointF(w / 2.0, h / 2.0), 2.2);
        return pm;
    }
    default: return {};
    }
}

// ---------------------------------------------------------------- glyphs
enum class Glyph { Help, Minimize, Maximize, Close, Restore };

// Draws a caption symbol into r and leaves the painter's state as it was. pen means something
// different per glyph: the height of the bar for Minimize and Maximize, half a pixel more than the
// bars of Restore, the stroke width for Close; Help does not use it.
void drawGlyph(QPainter& p, const QRectF& r, Glyph g, const QColor& c, qreal pen)
{
    p.save();
    // Only the diagonals and the letter are smoothed. The other glyphs consist of level and
    // upright edges, which antialiasing would blur at fractional positions.
    p.setRenderHint(QPainter::Antialiasing, g == Glyph::Close || g == Glyph::Help);
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    switch (g) {
    case Glyph::Minimize:
        p.fillRect(QRectF(x, y + h - pen, w * 0.62, pen), c);
        break;
    case Glyph::Maximize:
        p.setPen(QPen(c, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1));
        p.fillRect(QRectF(x, y, w, pen), c);
        break;
    case Glyph::Restore: {
        // Each of the two windows takes 72 percent of the box, the back one at the top right and
        // the front one at the bottom left. In a box of 9 they are 6.48 wide and shifted by 2.52
        // against each other.
        const qreal bw = w * 0.72, bh = h * 0.72;
        p.setPen(QPen(c, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        const QRectF back(x + w - bw, y, bw, bh), front(x, y + h - bh, bw, bh);
        p.fillRect(QRectF(back.left(), back.top(), back.width(), pen - 0.5), c);
        p.drawLine(QPointF(back.right() - 0.5, back.top()), QPointF(back.right() - 0.5, back.bottom() - 0.5));
        // The front window is drawn unfilled, so nothing would hide the back one's lines behind
        // it. The back window therefore gets only the visible parts of its bottom and left edges:
        // right of the front window and above it.
        p.drawLine(QPointF(front.right(), back.bottom() - 0.5), QPointF(back.right() - 0.5, back.bottom() - 0.5));
        p.drawLine(QPointF(back.left() + 0.5, back.top()), QPointF(back.left() + 0.5, front.top()));
        p.drawRect(front.adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillRect(QRectF(front.left(), front.top(), front.width(), pen - 0.5), c);
        break;
    }
    case Glyph::Close:
        p.setPen(QPen(c, pen, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x, y), QPointF(x + w, y + h));
        p.drawLine(QPointF(x + w, y), QPointF(x, y + h));
        break;
    case Glyph::Help: {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // The size is cut to whole pixels: a box 9 high gives 11.25, so 11.
        f.setPixelSize(static_cast<int>(h * 1.25));
        p.setFont(f);
        p.setPen(c);
        // The letter is larger than the box, so the text rectangle is widened by 3 pixels on each
        // side to keep it from being clipped; the centre stays the same.
        p.drawText(r.adjusted(-3, -3, 3, 3), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    p.restore();
}

// The pictures of an XP caption button: at rest, under the pointer, and the
// one a window gets first (skin 8 has all three).
enum class ButtonFace { Rest, Hover, Initial };

// A rounded glossy caption button (XP skins).
QPixmap xpButton(Glyph g, bool silver, ButtonFace state)
{
    const int s = 21;
    QPixmap pm = blank(s, s);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, s - 1, s - 1);
    QLinearGradient f(0, 0, 0, s);
    QColor border, glyph;
    // Only the silver buttons look at state. The blue ones have a single face for all three
    // values, with Close set apart by its red fill; the silver Close differs by its red glyph
    // instead.
    if (!silver) {
        border = QColor(255, 255, 255, 235);
        glyph = Qt::white;
        if (g == Glyph::Close) {
            f.setColorAt(0, QColor(0xf2, 0xa0, 0x84)); f.setColorAt(0.45, QColor(0xe0, 0x60, 0x3a));
            f.setColorAt(1, QColor(0xc2, 0x38, 0x14));
        } else {
            f.setColorAt(0, QColor(0x7c, 0xb0, 0xff)); f.setColorAt(0.45, QColor(0x2f, 0x72, 0xf0));
            f.setColorAt(1, QColor(0x18, 0x56, 0xde));
        }
    } else {
        border = QColor(0x8a, 0x8a, 0x9c);
        glyph = QColor(0x30, 0x30, 0x40);
        if (state == ButtonFace::Hover) {
            f.setColorAt(0, QColor(0xff, 0xff, 0xff)); f.setColorAt(0.5, QColor(0xdc, 0xe8, 0xfc));
            f.setColorAt(1, QColor(0xb0, 0xc8, 0xf0));
            border = QColor(0x4a, 0x78, 0xc8);
        } else {
            f.setColorAt(0, QColor(0xff, 0xff, 0xff)); f.setColorAt(0.5, QColor(0xe6, 0xe6, 0xee));
            // Initial and Rest differ only in the colour at the bottom of the gradient, which is
            // slightly darker for Initial.
            const bool initial = state == ButtonFace::Initial;
            f.setColorAt(1, QColor(initial ? 0xc4 : 0xcc, initial ? 0xc4 : 0xcc, initial ? 0xd2 : 0xd8));
        }
        if (g == Glyph::Close) glyph = QColor(0x8a, 0x1c, 0x10);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(f);
    p.drawRoundedRect(r, 3, 3);
    // gloss on the upper half
    p.setPen(Qt::NoPen);
    // The gloss goes on before the glyph, which would otherwise be paled by it. It spans y 2 to
    // 10.5 of the 21 pixels.
    p.setBrush(QColor(255, 255, 255, silver ? 70 : 45));
    p.drawRoundedRect(QRectF(2, 2, s - 4, s / 2.0 - 2), 2, 2);
    // The box of 9 with 6 pixels on either side is centred in the 21.
    drawGlyph(p, QRectF(6, 6, 9, 9), g, glyph, 2.2);
    return pm;
}

// The store's sets of small caption buttons: Ixx (skins 2, 3, 6), Ix (skins
// 4, 5) and Ibtn98 (skin 7).
enum class SmallSet { Ixx, Ix, Ibtn98 };

// A small bevelled caption button (skins 2 to 7).
QPixmap smallButton(Glyph g, SmallSet set)
{
    const int w = 16, h = 14;
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    // The classic set is finished in this branch: square, without smoothing for its face and
    // edges, and with all its glyphs in black. The two rounded sets share the code after it.
    if (set == SmallSet::Ibtn98) {
        p.fillRect(pm.rect(), QColor(0xc0, 0xc0, 0xc0));
        p.setPen(Qt::white); p.drawLine(0, 0, w - 2, 0); p.drawLine(0, 0, 0, h - 2);
        p.setPen(QColor(0xdf, 0xdf, 0xdf)); p.drawLine(1, 1, w - 3, 1); p.drawLine(1, 1, 1, h - 3);
        p.setPen(QColor(0x80, 0x80, 0x80)); p.drawLine(1, h - 2, w - 2, h - 2); p.drawLine(w - 2, 1, w - 2, h - 2);
        // Drawn last and over the full length, so black owns the top right and bottom left corner
        // pixels; the white lines stop one pixel before them.
        p.setPen(Qt::black); p.drawLine(0, h - 1, w - 1, h - 1); p.drawLine(w - 1, 0, w - 1, h - 1);
        QRectF gr;
        switch (g) {
        case Glyph::Minimize: gr = QRectF(4, 4, 9, 6); break;
        case Glyph::Maximize: gr = QRectF(3, 2, 9, 9); break;
        case Glyph::Restore: gr = QRectF(3, 2, 9, 9); break;
        case Glyph::Close: gr = QRectF(4.5, 3.5, 7, 6); break;
        case Glyph::Help: gr = QRectF(4, 2, 8, 9); break;
        }
        if (g == Glyph::Close) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::black);
            // Row 3 + d gets one pair of pixels moving right and one moving left. At d 0 these are
            // x 4, 5 and 10, 11; at d 3 both pairs fall on 7, 8, the crossing; at d 6 they have
            // changed sides.
            for (int d = 0; d < 7; ++d) {   // two-pixel diagonals, crisp
                p.drawPoint(4 + d, 3 + d); p.drawPoint(5 + d, 3 + d);
                p.drawPoint(10 - d, 3 + d); p.drawPoint(11 - d, 3 + d);
            }
        } else {
            drawGlyph(p, gr, g, Qt::black, 2);
        }
        return pm;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient f(0, 0, 0, h);
    QColor border, glyph;
    if (set == SmallSet::Ixx) {
        f.setColorAt(0, QColor(0xf8, 0xf9, 0xfb)); f.setColorAt(0.5, QColor(0xd6, 0xda, 0xe0));
        f.setColorAt(1, QColor(0xa8, 0xae, 0xb8));
        border = QColor(0x28, 0x2c, 0x34);
        glyph = QColor(0x1a, 0x1d, 0x22);
    } else {
        f.setColorAt(0, QColor(0xf6, 0xf2, 0xe6)); f.setColorAt(0.5, QColor(0xd8, 0xd2, 0xc2));
        f.setColorAt(1, QColor(0xaa, 0xa3, 0x90));
        border = QColor(0x3e, 0x39, 0x2c);
        glyph = QColor(0x10, 0x10, 0x10);
    }
    if (g == Glyph::Close) glyph = QColor(0x9a, 0x12, 0x12);
    p.setPen(QPen(border, 1));
    p.setBrush(f);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2.5, 2.5);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    // A light line just inside the top border, shortened by 2.5 pixels at both ends to stay clear
    // of the rounded corners.
    p.drawLine(QPointF(2.5, 1.5), QPointF(w - 2.5, 1.5));
    QRectF gr;
    switch (g) {
    case Glyph::Minimize: gr = QRectF(4, 4, 9, 6); break;
    case Glyph::Maximize: case Glyph::Restore: gr = QRectF(4, 3, 8, 8); break;
    case Glyph::Close: gr = QRectF(4.5, 3.5, 7, 7); break;
    case Glyph::Help: gr = QRectF(4, 2.5, 8, 9); break;
    }
    drawGlyph(p, gr, g, glyph, g == Glyph::Close ? 1.8 : 2);
    return pm;
}

// The title plate behind icon and caption (and behind the caption buttons).
QPixmap plate(bool light, QMargins* slice)
{
    // The corner arcs end 5.5 pixels in, so the margins of 7 and 6 given in slice enclose them
    // entirely and leave a middle of 46 x 7 without any curve. A larger radius needs larger
    // margins. slice may be null.
    const int w = 60, h = 19;
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    // Both plates are translucent, so the title's own gradient shows through. Their borders
    // contrast with the fill: dark around the light plate, light around the dark one.
    if (light) {
        g.setColorAt(0, QColor(255, 255, 255, 150)); g.setColorAt(1, QColor(255, 255, 255, 70));
        p.setPen(QPen(QColor(60, 50, 30, 120), 1));
    } else {
        g.setColorAt(0, QColor(0, 0, 0, 70)); g.setColorAt(1, QColor(0, 0, 0, 110));
        p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    }
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    if (slice) *slice = QMargins(7, 6, 7, 6);
    return pm;
}

QPixmap panelTile(bool dark, QMargins* slice)
{
    const int s = 48;
    QPixmap pm = blank(s, s);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, s);
    if (dark) { g.setColorAt(0, QColor(0x5a, 0x5f, 0x66)); g.setColorAt(1, QColor(0x3a, 0x3e, 0x44)); }
    else { g.setColorAt(0, QColor(0xf4, 0xf5, 0xf8)); g.setColorAt(1, QColor(0xdc, 0xdf, 0xe6)); }
    p.fillRect(pm.rect(), g);
    p.setPen(dark ? QColor(0x7a, 0x80, 0x88) : QColor(0xff, 0xff, 0xff));
    p.drawLine(0, 0, s - 1, 0); p.drawLine(0, 0, 0, s - 1);
    p.setPen(dark ? QColor(0x20, 0x22, 0x26) : QColor(0xa8, 0xad, 0xb8));
    // The shade lines come after the light ones and so take the top right and bottom left corner
    // pixels. All bevel lines are one pixel wide and lie within the margins of 2 reported in
    // slice.
    p.drawLine(0, s - 1, s - 1, s - 1); p.drawLine(s - 1, 0, s - 1, s - 1);
    if (slice) *slice = QMargins(2, 2, 2, 2);
    return pm;
}

// ------------------------------------------------------ toolbar button faces
QPixmap strip(int w, int h, std::initializer_list<std::pair<qreal, QColor>> stops, QColor top = QColor())
{
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, h);
    for (const auto& [at, c] : stops) g.setColorAt(at, c);
    p.fillRect(pm.rect(), g);
    // The default for top is an invalid colour, which means no line along the upper edge.
    if (top.isValid()) { p.setPen(top); p.drawLine(0, 0, w - 1, 0); }
    return pm;
}

QPixmap boxFace(int w, int h, qreal radius, QColor a, QColor b, QColor border, bool sunken)
{
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    // A pressed face swaps the two gradient colours and turns the light line under the top border
    // into a faint shadow. Callers therefore pass a and b in the same sense, upper colour first,
    // for raised and sunken faces.
    g.setColorAt(0, sunken ? b : a);
    g.setColorAt(1, sunken ? a : b);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    p.setPen(QPen(sunken ? QColor(0, 0, 0, 50) : QColor(255, 255, 255, 170), 1));
    p.drawLine(QPointF(radius + 1, 1.5), QPointF(w - radius - 1, 1.5));
    return pm;
}

QPixmap roundFace(int s, QColor hi, QColor lo, QColor border, bool sunken)
{
    QPixmap pm = blank(s, s);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressing moves the bright spot from the upper to the lower half: for a size of 26 its centre
    // goes from y 8.3 to y 16.1.
    QRadialGradient g(QPointF(s * 0.4, sunken ? s * 0.62 : s * 0.32), s * 0.75);
    g.setColorAt(0, hi);
    g.setColorAt(1, lo);
    p.setPen(QPen(border, 1.2));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    return pm;
}

QPixmap toolbarFace(const QString& name, int i)
{
    // Anything that is neither of these two names counts as pressed; drawSkinPicture lets only one
    // further name through. Within each case the order is rest, hover, pressed.
    const bool normal = name == QLatin1String("Btn");
    const bool hover = name == QLatin1String("Btnup");
    const QColor blueHi(0xe8, 0xf1, 0xff), blueLo(0xb4, 0xce, 0xf4), blueBorder(0x3a, 0x78, 0xd0);
    switch (i) {
    case 6:
        if (normal) return strip(4, 23, {{0, QColor(0x4a, 0x4e, 0x55)}, {0.5, QColor(0x30, 0x33, 0x38)}, {1, QColor(0x1c, 0x1e, 0x21)}}, QColor(0x6a, 0x70, 0x78));
        if (hover) return strip(2, 38, {{0, QColor(0x8c, 0xc4, 0xff)}, {0.5, QColor(0x36, 0x7e, 0xe0)}, {1, QColor(0x1a, 0x4a, 0xa0)}}, QColor(0xc8, 0xe2, 0xff));
        return strip(2, 39, {{0, QColor(0x10, 0x30, 0x66)}, {0.6, QColor(0x24, 0x5c, 0xb8)}, {1, QColor(0x3a, 0x7c, 0xe0)}}, QColor(0x08, 0x18, 0x36));
    case 2:
        if (normal) return boxFace(25, 20, 1.5, QColor(0xfa, 0xfa, 0xfa), QColor(0xd4, 0xd6, 0xda), QColor(0x8a, 0x8e, 0x96), false);
        if (hover) return boxFace(25, 20, 1.5, blueHi, blueLo, blueBorder, false);
        return boxFace(25, 20, 1.5, QColor(0xd6, 0xe4, 0xf8), QColor(0x9c, 0xba, 0xe6), QColor(0x26, 0x58, 0xa8), true);
    case 3:
        if (normal) return boxFace(30, 21, 7, QColor(0xfa, 0xfa, 0xfa), QColor(0xd0, 0xd3, 0xd8), QColor(0x86, 0x8a, 0x94), false);
        if (hover) return boxFace(25, 20, 7, blueHi, blueLo, blueBorder, false);
        return boxFace(25, 20, 7, QColor(0xd6, 0xe4, 0xf8), QColor(0x9c, 0xba, 0xe6), QColor(0x26, 0x58, 0xa8), true);
    case 4:
        // Faces 4 and 5 have no picture at rest, and face 8 has one only at rest. A null pixmap
        // stands for a state without a picture, the same result as for an unknown index.
        if (normal) return {};
        if (hover) return strip(2, 38, {{0, QColor(0xf4, 0xf8, 0xff)}, {1, QColor(0xc6, 0xda, 0xf6)}});
        return strip(2, 39, {{0, QColor(0xa8, 0xc2, 0xe8)}, {1, QColor(0xdc, 0xe8, 0xf8)}});
    case 5:
        if (normal) return {};
        if (hover) return boxFace(25, 20, 0, QColor(0xe2, 0xec, 0xfa), QColor(0xe2, 0xec, 0xfa), QColor(0x6a, 0x9a, 0xe0), false);
        return boxFace(28, 22, 0, QColor(0xb8, 0xce, 0xec), QColor(0xb8, 0xce, 0xec), QColor(0x3a, 0x6e, 0xc0), true);
    case 21:
        if (normal) return roundFace(26, QColor(0xff, 0xff, 0xff), QColor(0xa8, 0xae, 0xb8), QColor(0x70, 0x76, 0x80), false);
        if (hover) return roundFace(26, QColor(0xf0, 0xf7, 0xff), QColor(0x6a, 0xa2, 0xea), QColor(0x2e, 0x64, 0xb8), false);
        return roundFace(26, QColor(0xd0, 0xe2, 0xfa), QColor(0x3c, 0x70, 0xc0), QColor(0x1e, 0x48, 0x90), true);
    case 8:
        if (normal) return strip(3, 27, {{0, QColor(0xee, 0xee, 0xf0)}, {1, QColor(0xc8, 0xca, 0xce)}});
        return {};
    default:
        return {};
    }
}

} // namespace

// Finds a picture by its store name and index; a negative index asks for a picture that stands
// alone under its name. What matches nothing comes back as a null pixmap. Drawn pictures are not
// kept here, so a repeated call paints again.
QPixmap drawSkinPicture(const QString& name, int index, QMargins* slice)
{
    // Cleared first, so margins left in the caller's variable from an earlier picture do not
    // survive; only the plates and panel tiles set them again.
    if (slice) *slice = QMargins();
    // An edge set's name ends the search here, whatever the index, so the later tests never see
    // one.
    if (const int skin = skinOfEdgeSet(name)) {
        if (index >= 0 && index <= 7) {
            return edgePiece(skin, index, TitleVariant::Active);
        }
        // Index 10 is the inactive left corner and 11 the inactive top edge. There is no 12, and
        // the right corner looks the same in both variants.
        if (skin == Skin::Win98 && (index == 10 || index == 11))
            return edgePiece(Skin::Win98, index - 10, TitleVariant::Inactive);
        return {};
    }
    // The note icons of the composer's notation style (32 x 32, transparent
    // around the symbol) are art files: resources/notes/<name>.png.
    if (index < 0 && name.startsWith(QLatin1String("Img"))) {
        // A name without an art file gives a null pixmap and falls through to the tests below.
        QPixmap icon(QStringLiteral(":/notes/%1.png").arg(name));
        if (!icon.isNull()) return icon;
    }
    if (name == QLatin1String("Ibaccolor1") && index < 0) return plate(false, slice);
    if (name == QLatin1String("Ibaccolor2") && index < 0) return plate(true, slice);
    if (name == QLatin1String("Imbak") && (index == 11 || index == 12)) return panelTile(index == 12, slice);

    struct Single { const char* name; Glyph g; bool silver; ButtonFace state; };
    static const Single singles[] = {
        {"xpBtnMin", Glyph::Minimize, false, ButtonFace::Rest}, {"xpBtnMax", Glyph::Maximize, false, ButtonFace::Rest},
        {"xpBtnCls", Glyph::Close, false, ButtonFace::Rest}, {"xpBtnRst", Glyph::Restore, false, ButtonFace::Rest},
        {"xpBtnMinS", Glyph::Minimize, true, ButtonFace::Initial}, {"xpBtnMaxS", Glyph::Maximize, true, ButtonFace::Initial},
        {"xpBtnClsS", Glyph::Close, true, ButtonFace::Initial}, {"xpBtnRstS", Glyph::Restore, true, ButtonFace::Initial},
        {"xpBtnMinS1", Glyph::Minimize, true, ButtonFace::Hover},
        {"xpBtnMinS2", Glyph::Minimize, true, ButtonFace::Rest}, {"xpBtnMaxS2", Glyph::Maximize, true, ButtonFace::Rest},
        {"xpBtnClsS2", Glyph::Close, true, ButtonFace::Rest},
    };
    // These names are matched whole, so "xpBtnMin" does not catch "xpBtnMinS", and the order of
    // the table does not matter.
    if (index < 0)
        for (const Single& s : singles)
            if (name == QLatin1String(s.name)) return xpButton(s.g, s.silver, s.state);

    static const Glyph fiveSet[5] = {Glyph::Help, Glyph::Minimize, Glyph::Maximize, Glyph::Close, Glyph::Restore};
    if (name == QLatin1String("Ixx") && index >= 0 && index <= 4) return smallButton(fiveSet[index], SmallSet::Ixx);
    if (name == QLatin1String("Ix") && index >= 0 && index <= 4) return smallButton(fiveSet[index], SmallSet::Ix);
    // This set has no Help button, so its indexes are one lower than in the sets of five: Close is
    // 2 here and 3 there.
    static const Glyph set98[4] = {Glyph::Minimize, Glyph::Maximize, Glyph::Close, Glyph::Restore};
    if (name == QLatin1String("Ibtn98") && index >= 0 && index <= 3) return smallButton(set98[index], SmallSet::Ibtn98);

    if (name == QLatin1String("Btn") || name == QLatin1String("Btnup") || name == QLatin1String("Btndnlit"))
        return toolbarFace(name, index);
    return {};
}

} // namespace melvora
