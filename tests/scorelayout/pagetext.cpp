/*
 * Turns layout results into things a test can compare: enum values into names, a drawing mark into
 * one line of text, and a page into a list of such lines or a painted image. The page form of
 * describe passes its marks one by one to the single-mark form, which picks a wording by the type
 * the variant holds. Tests compare these strings whole, so a changed space or number format here
 * breaks their expectations.
 */
#include "pagetext.h"

#include "scorelayout/pagerenderer.h"
#include "scorelayout/scorenumbers.h"

#include <QPainter>
#include <variant>

namespace melvora {

QString glyphName(GlyphId g)
{
    // The enum value is the index, so the strings must stand in the order GlyphId declares its
    // values.
    static const char* const names[GlyphCount] = {
        "Note2Up", "Note2Dn", "Note4Up", "Note4Dn", "Note8Up", "Note8Dn", "Note16Up", "Note16Dn",
        "Pause4", "Pause8", "Pause16", "Sharp", "Flat", "Natural", "TrebleClef", "BassClef",
        "TimeDigit0", "TimeDigit1", "TimeDigit2", "TimeDigit3", "TimeDigit4",
        "TimeDigit5", "TimeDigit6", "TimeDigit7", "TimeDigit8", "TimeDigit9",
        "Flag8Up", "Flag8Dn", "Flag16Up", "Flag16Dn",
    };
    const int i = static_cast<int>(g);
    return (i >= 0 && i < GlyphCount) ? QString::fromLatin1(names[i]) : QString();
}

QString scoreKeyCaption(ScoreKey k)
{
    static const char* const captions[ScoreKeyCount] = {
        "C", "G", "D", "A", "E", "B", "F", "B Flat", "E Flat", "A Flat", "D Flat", "G Flat",
    };
    const int i = static_cast<int>(k);
    return (i >= 0 && i < ScoreKeyCount) ? QString::fromLatin1(captions[i]) : QString();
}

QString describe(const NotationOp& op)
{
    struct V {
        // Keeps the low 24 bits and pads to six hex digits, so 0xFF reads "0000ff".
        static QString colour(unsigned c) { return QStringLiteral("%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')); }
        static QString font(const NotationFont& f)
        {
            return joinedNumber(f.size) + (f.bold ? QStringLiteral("b ") : QStringLiteral(" ")) + f.name;
        }
        QString operator()(const LineOp& l) const
        {
            return QStringLiteral("line %1,%2 %3,%4 w%5").arg(l.x1).arg(l.y1).arg(l.x2).arg(l.y2).arg(l.width);
        }
        QString operator()(const EllipseOp& e) const
        {
            QString s = QStringLiteral("ellipse %1,%2 r%3x%4 w%5")
                            .arg(e.cx).arg(e.cy).arg(joinedNumber(e.rx), joinedNumber(e.ry)).arg(e.width);
            if (e.filled) s += QStringLiteral(" filled ") + colour(e.fillColor);
            return s;
        }
        QString operator()(const GlyphOp& g) const
        {
            return QStringLiteral("glyph %1 %2,%3").arg(glyphName(g.glyph)).arg(g.x).arg(g.y);
        }
        QString operator()(const TextOp& t) const
        {
            // Text and font go in through one call, so a text that itself contains "%4" is not
            // filled in with the font.
            return QStringLiteral("text %1,%2 \"%3\" %4").arg(t.x).arg(t.y).arg(t.text, font(t.font));
        }
        QString operator()(const TieOp& t) const
        {
            return QStringLiteral("tie %1,%2 %3 %4").arg(t.x1).arg(t.x2).arg(t.y).arg(t.below ? "below" : "above");
        }
    };
    return std::visit(V{}, op);
}

QStringList describe(const NotationPage& page)
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(page.ops().size()));
    for (const NotationOp& op : page.ops()) out << describe(op);
    return out;
}

QImage pageImage(const NotationPage& page)
{
    // An empty page still gets one pixel, because a painter cannot begin on a null image.
    QImage img(page.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the paper is filled before painting.
    img.fill(Qt::white);
    QPainter p(&img);
    renderNotationPage(page, p);
    p.end();
    return img;
}

} // namespace melvora
