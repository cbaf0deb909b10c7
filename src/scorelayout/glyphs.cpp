/*
 * Draws each notation symbol as filled or stroked vector paths and keeps rendered pictures of
 * them. drawGlyph moves the painter to the glyph's corner and picks the helper for the symbol;
 * glyphImage and glyphImageAt both render through it, so screen pictures and direct vector drawing
 * share the same shapes. glyphInk in turn measures the picture from glyphImage. The digit paths,
 * pictures and ink boxes live in function-local static caches, filled on first request without
 * locking, so calls belong on one thread. Ties depend on their end points, so drawTie stands
 * outside this scheme and caches nothing.
 */
#include "scorelayout/glyphs.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace melvora {

namespace {

const QColor Ink(0, 0, 0);

// A note head: an ellipse tilted up to the right, centred on pixel `c`
// (the pixel's middle is c + 0.5). Hollow heads keep a tilted slot open.
QPainterPath noteHead(QPoint c, bool hollow)
{
    // The ellipse is built around the origin, so it turns about its own centre before it is moved
    // to the pixel's middle. With y pointing down, a negative angle lifts the right end.
    QTransform t;
    t.translate(c.x() + 0.5, c.y() + 0.5);
    t.rotate(-25);
    QPainterPath outer;
    outer.addEllipse(QPointF(0, 0), 4.6, 3.3);
    QPainterPath head = t.map(outer);
    if (hollow) {
        QTransform ti;
        ti.translate(c.x() + 0.5, c.y() + 0.5);
        ti.rotate(-35);
        // The slot's half-length of 3.0 is below the head's smaller radius of 3.3, so it stays
        // inside the outline at any tilt. Subtracting it leaves a real hole, through which
        // whatever lies under the glyph shows.
        QPainterPath inner;
        inner.addEllipse(QPointF(0, 0), 3.0, 1.5);
        head = head.subtracted(ti.map(inner));
    }
    return head;
}

// One flag hanging from a stem end. `down`: the stem points down and the flag
// curls up from its lower end; otherwise it curls down from the upper end.
QPainterPath flag(double stemX, double tipY, bool down)
{
    // The first curve runs out to the free tip, 6.5 right and 12.5 along the stem. The second
    // comes back closer to the stem end and lands 4 along it, so the flag is 4 thick where it is
    // attached.
    QPainterPath f;
    const double s = down ? -1 : 1;      // direction away from the stem end
    f.moveTo(stemX, tipY);
    f.cubicTo(stemX + 1.5, tipY + s * 4.5, stemX + 7.5, tipY + s * 5.5, stemX + 6.5, tipY + s * 12.5);
    f.cubicTo(stemX + 6.0, tipY + s * 8.0, stemX + 2.5, tipY + s * 7.0, stemX, tipY + s * 4.0);
    f.closeSubpath();
    return f;
}

void drawFlags(QPainter& p, int value, bool up)
{
    // Half and quarter notes get no flags, so drawNote can call this for any value. Each further
    // flag sits 5 pixels nearer the head: a sixteenth has its tips at y 0.5 and 5.5 with the stem
    // up, at 31.5 and 26.5 with it down.
    const int flags = value == 8 ? 1 : value == 16 ? 2 : 0;
    for (int i = 0; i < flags; ++i)
        p.fillPath(up ? flag(StemColumnUp + 1, 0.5 + 5 * i, false) : flag(StemColumnDn + 1, 31.5 - 5 * i, true), Ink);
}

void drawNote(QPainter& p, int value, bool up)
{
    const bool hollow = value == 2;
    if (up) {
        p.fillPath(noteHead(NoteHeadUp, hollow), Ink);
        // Rows 0..23: the stem stops at the head's centre row, where the head's ink covers its
        // end.
        p.fillRect(QRect(StemColumnUp, 0, 1, NoteHeadUp.y()), Ink);
    } else {
        p.fillPath(noteHead(NoteHeadDn, hollow), Ink);
        // Rows 7..31, from just under the head's centre row to the bottom edge of the image.
        p.fillRect(QRect(StemColumnDn, NoteHeadDn.y() + 1, 1, 32 - NoteHeadDn.y() - 1), Ink);
    }
    drawFlags(p, value, up);
}

// A thick bar of a sharp or natural, slanting up to the right, centred on yc.
QPainterPath slantBar(double x1, double x2, double yc)
{
    // The centre line falls from yc + 0.75 at x1 to yc - 0.75 at x2, and the bar is 2.5 thick. For
    // yc 12.5 the left edge spans 12.0..14.5 and the right edge 10.5..13.0.
    QPainterPath b;
    b.moveTo(x1, yc + 0.75 + 1.25);
    b.lineTo(x2, yc - 0.75 + 1.25);
    b.lineTo(x2, yc - 0.75 - 1.25);
    b.lineTo(x1, yc + 0.75 - 1.25);
    b.closeSubpath();
    return b;
}

void drawSharp(QPainter& p)
{
    p.fillRect(QRect(13, 7, 1, 19), Ink);   // rows 7..25
    p.fillRect(QRect(17, 6, 1, 19), Ink);   // rows 6..24
    // The bars lie 3.5 above and below y 16, the boundary between rows 15 and 16 that is the
    // sign's middle.
    p.fillPath(slantBar(12, 19, 12.5), Ink);
    p.fillPath(slantBar(12, 19, 19.5), Ink);
}

void drawFlat(QPainter& p)
{
    p.fillRect(QRect(13, 6, 1, 19), Ink);   // rows 6..24
    // The two closed outlines form one path: under the odd-even rule the inner one becomes a hole.
    // The outer one starts at 13.5, inside the stem's column, so no gap opens between stem and
    // bowl.
    QPainterPath bowl;
    bowl.setFillRule(Qt::OddEvenFill);
    bowl.moveTo(13.5, 17.0);
    bowl.cubicTo(15.8, 11.8, 20.6, 11.8, 19.9, 17.2);
    bowl.cubicTo(19.4, 20.5, 15.5, 24.2, 14.2, 25.0);
    bowl.lineTo(13.5, 25.0);
    bowl.closeSubpath();
    bowl.moveTo(14.5, 19.0);
    bowl.cubicTo(16.0, 16.2, 18.2, 15.8, 18.0, 17.5);
    bowl.cubicTo(17.7, 19.3, 16.2, 20.8, 14.5, 22.0);
    bowl.closeSubpath();
    p.fillPath(bowl, Ink);
}

void drawNatural(QPainter& p)
{
    p.fillRect(QRect(13, 6, 1, 14), Ink);   // rows 6..19
    p.fillRect(QRect(18, 12, 1, 14), Ink);  // rows 12..25
    p.fillPath(slantBar(13, 19, 12.5), Ink);
    p.fillPath(slantBar(13, 19, 19.5), Ink);
}

QPen inkPen(double w)
{
    // Round caps add half the pen width beyond a path's ends: the quarter rest's 1.6 pen inks from
    // about y 4.7 although its path starts at 5.5.
    QPen pen(Ink, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

void drawTie(QPainter& p, double x1, double x2, double y, bool below)
{
    const double s = below ? 1 : -1;
    const double len = std::max(1.0, x2 - x1);
    // Short ties are flatter: a length of 12 gives a bow of 3, and from 36 on it stays at 5. The
    // control points lie at 1.3 times the bow because a cubic reaches only three quarters of their
    // height, so the middle comes to about 0.975 of the bow.
    const double bow = std::min(5.0, 2.0 + len / 12);
    QPainterPath tie;
    tie.moveTo(x1, y);
    tie.cubicTo(x1 + len * 0.25, y + s * bow * 1.3, x2 - len * 0.25, y + s * bow * 1.3, x2, y);
    // The way back has control points 2.2 nearer to y, which leaves about 1.65 between the curves
    // in the middle; the 0.6 outline brings that to roughly two pixels. Even at the smallest bow
    // the inner curve still bends to the same side.
    tie.cubicTo(x2 - len * 0.25, y + s * (bow * 1.3 - 2.2), x1 + len * 0.25, y + s * (bow * 1.3 - 2.2), x1, y);
    tie.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Ink, 0.6));
    p.setBrush(Ink);
    p.drawPath(tie);
    p.restore();
}

namespace {

void drawQuarterRest(QPainter& p)
{
    QPainterPath z;
    z.moveTo(13.5, 5.5);
    z.lineTo(18.0, 11.0);
    z.cubicTo(15.5, 13.0, 15.0, 15.5, 18.5, 19.5);
    z.lineTo(15.5, 21.0);
    z.cubicTo(13.0, 21.5, 13.0, 24.5, 16.5, 27.5);
    p.strokePath(z, inkPen(1.6));
    QPainterPath wedge;                      // the heavy middle stroke
    wedge.moveTo(18.0, 11.0);
    wedge.lineTo(14.2, 14.8);
    wedge.lineTo(18.5, 19.5);
    wedge.lineTo(16.2, 15.0);
    wedge.closeSubpath();
    p.fillPath(wedge, Ink);
}

void drawHookRest(QPainter& p, int hooks)
{
    // The stem runs from the top hook down to the left; every hook is a dot in
    // a staff space with a curve up to the stem.
    const double top = hooks == 1 ? 11.0 : 11.5;
    const double bottomX = hooks == 1 ? 14.5 : 13.5;
    const double bottomY = hooks == 1 ? 25.0 : 30.0;
    const double topX = hooks == 1 ? 19.0 : 20.0;
    QPainterPath stem;
    stem.moveTo(topX, top);
    stem.lineTo(bottomX, bottomY);
    p.strokePath(stem, inkPen(1.5));
    for (int i = 0; i < hooks; ++i) {
        const double dotY = hooks == 1 ? 12.5 : 14.0 + 8 * i;
        const double dotX = 13.0 - 1.5 * i;
        const double joinY = top + 8 * i + (hooks == 1 ? 0 : 1.5);
        // Finds the stem's x at height joinY by linear interpolation, so the hook ends on the
        // slanted stem. For the second hook of a sixteenth rest joinY is 21, which gives 20 - 9.5
        // * 6.5 / 18.5, about 16.7.
        const double joinX = topX - (joinY - top) * (topX - bottomX) / (bottomY - top);
        // drawEllipse uses the painter's own pen, and an outline would enlarge the dot; strokePath
        // is handed its pen directly.
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawEllipse(QPointF(dotX + 0.5, dotY + 0.5), 2.2, 2.2);
        QPainterPath hook;
        hook.moveTo(dotX + 0.5, dotY + 2.0);
        hook.cubicTo(dotX + 3.0, dotY + 3.5, joinX - 1.5, dotY + 2.0, joinX, joinY);
        p.strokePath(hook, inkPen(1.3));
    }
}

void drawTrebleClef(QPainter& p)
{
    QPainterPath c;
    c.moveTo(9.5, 31.0);                        // inside the curl, just under the G line
    c.cubicTo(6.5, 31.0, 6.0, 27.0, 8.5, 25.5);
    c.cubicTo(12.0, 24.0, 15.5, 27.0, 14.8, 30.8);
    c.cubicTo(14.2, 34.5, 9.0, 36.0, 5.5, 33.8);
    c.cubicTo(1.2, 31.0, 1.8, 24.5, 6.0, 20.5);
    c.cubicTo(10.0, 16.5, 13.5, 12.5, 13.2, 6.5);
    c.cubicTo(13.0, 2.0, 11.0, 0.6, 10.0, 1.2);
    c.cubicTo(7.5, 2.5, 7.0, 7.0, 8.0, 12.0);
    c.lineTo(10.8, 36.5);
    c.cubicTo(11.3, 40.0, 8.5, 41.3, 6.0, 40.0);
    p.strokePath(c, inkPen(1.7));
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(6.2, 38.3), 2.1, 2.1);
}

void drawBassClef(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(4.0, 8.5), 2.6, 2.6);             // head on the F line
    QPainterPath c;
    c.moveTo(2.0, 7.5);
    c.cubicTo(3.0, 1.0, 11.5, 0.2, 13.2, 6.0);
    c.cubicTo(14.6, 12.0, 9.5, 17.5, 2.0, 20.3);
    p.strokePath(c, inkPen(2.0));
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(17.2, 5.0), 1.4, 1.4);             // dots in the spaces
    p.drawEllipse(QPointF(17.2, 12.0), 1.4, 1.4);
}

// A time signature digit: the bold serif figure fitted to two staff spaces
// (rows 0.3 .. 16.7), its ink centred on column 8.
void drawTimeDigit(QPainter& p, int d)
{
    static std::array<std::optional<QPainterPath>, 10> cache;
    auto& slot = cache[static_cast<size_t>(d)];
    // The digit indexes the cache unchecked, so d must be 0..9. A font outline without height is
    // stored as an empty path: the digit then draws nothing and is not tried again.
    if (!slot) {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setBold(true);
        f.setPixelSize(100);
        QPainterPath path;
        path.addText(0, 0, f, QString::number(d));
        const QRectF b = path.boundingRect();
        QPainterPath fitted;
        if (b.height() > 0) {
            const double s = 16.4 / b.height();
            // The calls apply to the points in reverse: the ink's top-left corner goes to the
            // origin, is scaled, then placed. A box 50 wide and 82 high gets scale 0.2 and ends up
            // in columns 3..13, rows 0.3..16.7.
            QTransform t;
            t.translate(8.0 - b.width() * s / 2, 0.3);
            t.scale(s, s);
            t.translate(-b.left(), -b.top());
            fitted = t.map(path);
        }
        slot = fitted;
    }
    p.fillPath(*slot, Ink);
}

} // namespace

QSize glyphSize(GlyphId g)
{
    switch (g) {
    case GlyphId::TrebleClef: return QSize(18, 42);
    case GlyphId::BassClef: return QSize(19, 21);
    case GlyphId::TimeDigit0: case GlyphId::TimeDigit1: case GlyphId::TimeDigit2: case GlyphId::TimeDigit3:
    case GlyphId::TimeDigit4: case GlyphId::TimeDigit5: case GlyphId::TimeDigit6: case GlyphId::TimeDigit7:
    case GlyphId::TimeDigit8: case GlyphId::TimeDigit9: return QSize(16, 17);
    default: return QSize(32, 32);
    }
}

void drawGlyph(QPainter& p, GlyphId g, QPointF at)
{
    // The helpers change pen and brush freely; this save and the restore at the end keep that, the
    // shift and the render hint from reaching the caller.
    p.save();
    p.translate(at);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (g) {
    case GlyphId::Note2Up: drawNote(p, 2, true); break;
    case GlyphId::Note2Dn: drawNote(p, 2, false); break;
    case GlyphId::Note4Up: drawNote(p, 4, true); break;
    case GlyphId::Note4Dn: drawNote(p, 4, false); break;
    case GlyphId::Note8Up: drawNote(p, 8, true); break;
    case GlyphId::Note8Dn: drawNote(p, 8, false); break;
    case GlyphId::Note16Up: drawNote(p, 16, true); break;
    case GlyphId::Note16Dn: drawNote(p, 16, false); break;
    case GlyphId::Pause4: drawQuarterRest(p); break;
    case GlyphId::Pause8: drawHookRest(p, 1); break;
    case GlyphId::Pause16: drawHookRest(p, 2); break;
    case GlyphId::Sharp: drawSharp(p); break;
    case GlyphId::Flat: drawFlat(p); break;
    case GlyphId::Natural: drawNatural(p); break;
    case GlyphId::TrebleClef: drawTrebleClef(p); break;
    case GlyphId::BassClef: drawBassClef(p); break;
    case GlyphId::Flag8Up: drawFlags(p, 8, true); break;
    case GlyphId::Flag8Dn: drawFlags(p, 8, false); break;
    case GlyphId::Flag16Up: drawFlags(p, 16, true); break;
    case GlyphId::Flag16Dn: drawFlags(p, 16, false); break;
    // Only the digits have no case of their own. Their enumerators must stay consecutive and
    // ascending for this subtraction, and a new glyph needs its own case above.
    default: drawTimeDigit(p, static_cast<int>(g) - static_cast<int>(GlyphId::TimeDigit0)); break;
    }
    p.restore();
}

const QImage& glyphImage(GlyphId g)
{
    static std::array<std::optional<QImage>, GlyphCount> cache;
    const int i = static_cast<int>(g);
    auto& slot = cache[static_cast<size_t>(i)];
    if (!slot) {
        QImage img(glyphSize(g), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        drawGlyph(p, g);
        // The painter must let go of the image before it is moved into the cache. A filled slot is
        // not replaced, so the returned reference stays valid.
        p.end();
        slot = std::move(img);
    }
    return *slot;
}

QRect glyphInk(GlyphId g)
{
    static QRect boxes[GlyphCount];
    // A separate flag is needed because an empty box is a valid result for a glyph without ink.
    static bool known[GlyphCount] = {};
    const int i = static_cast<int>(g);
    if (i < 0 || i >= GlyphCount) return {};
    if (!known[i]) {
        const QImage& img = glyphImage(g);
        QRect box;
        // The box starts null and grows by one pixel at a time: ink at (3, 2) and (5, 7) alone
        // would give columns 3..5, rows 2..7.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) >= 128) box |= QRect(x, y, 1, 1);
        boxes[i] = box;
        known[i] = true;
    }
    return boxes[i];
}

const QImage& glyphImageAt(GlyphId g, int dpi)
{
    // Clamping comes before the lookup, so out-of-range values share the entry of the nearest
    // limit.
    dpi = std::clamp(dpi, 24, 2400);
    if (dpi == 96) return glyphImage(g);
    static std::map<std::pair<int, int>, QImage> cache;
    const auto key = std::make_pair(static_cast<int>(g), dpi);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const double scale = dpi / 96.0;
        const QSize natural = glyphSize(g);
        // Rounding up keeps the last partial row and column: the 19 × 21 bass clef at 144 dpi gets
        // 29 × 32 pixels. The shapes are redrawn under the scale, not stretched from the 96 dpi
        // picture.
        QImage img(std::max(1, int(std::ceil(natural.width() * scale))),
                   std::max(1, int(std::ceil(natural.height() * scale))), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(scale, scale);
        drawGlyph(p, g);
        p.end();
        // Map entries do not move when others are added, so references handed out earlier stay
        // valid.
        it = cache.emplace(key, std::move(img)).first;
    }
    return it->second;
}

} // namespace melvora
