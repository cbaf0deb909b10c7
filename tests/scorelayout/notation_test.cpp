// Staff positions, note names, number conventions, the glyphs' anchor points
// and the renderer checked against the display list it draws.
#include "busysong.h"
#include "pagetext.h"
#include "scorelayout/pagerenderer.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QPainter>
#include <map>

using namespace melvora;

// ------------------------------------------------------------------ numbers

TEST(ScoreNumbers, StoresRoundHalfToEvenAndKeepTheValueOnOverflow)
{
    int16_t v = 7;
    EXPECT_TRUE(store16(v, 2.5));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(store16(v, 3.5));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(store16(v, 107.5));
    EXPECT_EQ(v, 108);
    EXPECT_FALSE(store16(v, 40000));
    EXPECT_EQ(v, 108);
    EXPECT_FALSE(add16(v, 32767, 1));
    EXPECT_EQ(v, 108);
}

TEST(ScoreNumbers, PrintedAndJoinedNumbers)
{
    EXPECT_EQ(printedNumber(4), QStringLiteral(" 4 "));
    EXPECT_EQ(printedNumber(-3), QStringLiteral("-3 "));
    EXPECT_EQ(printedNumber(2.5), QStringLiteral(" 2.5 "));
    EXPECT_EQ(joinedNumber(4), QStringLiteral("4"));
    EXPECT_EQ(joinedNumber(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(Val(QStringLiteral(" 60")), 60);
    EXPECT_EQ(Val(QStringLiteral("x")), 0);
}

// ------------------------------------------------------------------ staff positions

TEST(StaffPositions, FourPixelsPerDiatonicStepAgainstTheLedgerTable)
{
    // The ledger table by rows, first match wins; where it strays from a
    // four-pixel step per diatonic step the right value is given beside it.
    struct Band { int lo, hi, step; };
    const Band table[] = {
        {39, 40, 15}, {41, 43, 19}, {44, 44, 23}, {45, 46, 27}, {47, 48, 31}, {49, 50, 35},
        {51, 51, 39}, {52, 53, 43}, {54, 55, 47}, {56, 56, 51}, {57, 58, 55}, {59, 60, 59},
        {61, 62, 63}, {63, 63, 67}, {64, 65, 71}, {66, 67, 75}, {68, 68, 79}, {69, 70, 83},
        {71, 72, 85}, {73, 74, 91}, {75, 75, 95}, {76, 77, 99}, {78, 79, 103}, {80, 80, 107},
        {81, 82, 110}, {83, 84, 115}, {85, 86, 119}, {87, 87, 123}, {88, 89, 127}, {90, 91, 129},
        {92, 92, 131},
    };
    const std::map<int, int> corrected = {
        {39, 11}, {41, 15}, {71, 87}, {72, 87}, {81, 111}, {82, 111}, {90, 131}, {91, 131}, {92, 135},
    };
    for (int row = -5; row <= 1200; ++row) {
        int want = row < 39 ? 11 : 135;
        for (const Band& b : table)
            if (row >= b.lo && row <= b.hi) { want = b.step; break; }
        if (auto it = corrected.find(row); it != corrected.end()) want = it->second;
        ASSERT_EQ(ScoreEngine::staffStepOf(row), want) << "row " << row;
    }
    // Lines of both staves: F5 D5 B4 G4 E4, middle C, A3 F3 D3 B2 G2.
    const std::pair<int, int> lines[] = {{50, 35}, {53, 43}, {56, 51}, {60, 59}, {63, 67}, {67, 75},
                                         {70, 83}, {73, 91}, {76, 99}, {80, 107}, {84, 115}};
    for (auto [row, step] : lines) EXPECT_EQ(ScoreEngine::staffStepOf(row), step) << row;
}

// ------------------------------------------------------------------ glyphs

namespace {

bool inked(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) >= 128; }

QRect inkBox(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (inked(img, x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(Glyphs, SizesAndTransparentSurround)
{
    for (int i = 0; i < GlyphCount; ++i) {
        const GlyphId g = static_cast<GlyphId>(i);
        const QImage& img = glyphImage(g);
        EXPECT_EQ(img.size(), glyphSize(g)) << qPrintable(glyphName(g));
        EXPECT_TRUE(img.hasAlphaChannel());
        EXPECT_EQ(qAlpha(img.pixel(0, img.height() - 1)), 0) << qPrintable(glyphName(g));
        EXPECT_FALSE(inkBox(img).isEmpty()) << qPrintable(glyphName(g));
    }
    EXPECT_EQ(glyphSize(GlyphId::TrebleClef), QSize(18, 42));
    EXPECT_EQ(glyphSize(GlyphId::BassClef), QSize(19, 21));
    EXPECT_EQ(glyphSize(GlyphId::Pause8), QSize(32, 32));
}

TEST(Glyphs, NoteHeadsAndStemsAtTheirAnchors)
{
    struct Case { GlyphId g; bool up; bool hollow; };
    const Case cases[] = {
        {GlyphId::Note2Up, true, true}, {GlyphId::Note2Dn, false, true},
        {GlyphId::Note4Up, true, false}, {GlyphId::Note4Dn, false, false},
        {GlyphId::Note8Up, true, false}, {GlyphId::Note8Dn, false, false},
        {GlyphId::Note16Up, true, false}, {GlyphId::Note16Dn, false, false},
    };
    for (const Case& c : cases) {
        const QImage& img = glyphImage(c.g);
        const QPoint head = c.up ? NoteHeadUp : NoteHeadDn;
        const QString name = glyphName(c.g);
        EXPECT_EQ(inked(img, head.x(), head.y()), !c.hollow) << qPrintable(name);
        // The head's rim left and right of the centre is ink either way.
        EXPECT_TRUE(inked(img, head.x() - 3, head.y())) << qPrintable(name);
        EXPECT_TRUE(inked(img, head.x() + 3, head.y())) << qPrintable(name);
        if (c.up) {
            for (int y = 0; y <= 20; ++y) EXPECT_TRUE(inked(img, StemColumnUp, y)) << qPrintable(name) << " row " << y;
            EXPECT_FALSE(inked(img, StemColumnDn, 2)) << qPrintable(name);
        } else {
            for (int y = 10; y <= 31; ++y) EXPECT_TRUE(inked(img, StemColumnDn, y)) << qPrintable(name) << " row " << y;
            EXPECT_FALSE(inked(img, StemColumnUp, 28)) << qPrintable(name);
        }
        // The head's centre row is where it is widest: about nine pixels.
        int width = 0;
        for (int x = 0; x < 32; ++x) width += inked(img, x, head.y()) && std::abs(x - head.x()) <= 6;
        if (!c.hollow) {
            EXPECT_GE(width, 8) << qPrintable(name);
        }
    }
    // Flags only on eighths and sixteenths, at the stem's far end.
    auto flagInk = [](GlyphId g, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += inked(glyphImage(g), x, y);
        return n;
    };
    EXPECT_EQ(flagInk(GlyphId::Note4Up, 20, 26, 0, 14), 0);
    EXPECT_GT(flagInk(GlyphId::Note8Up, 20, 26, 0, 14), 4);
    EXPECT_GT(flagInk(GlyphId::Note16Up, 20, 26, 14, 18), flagInk(GlyphId::Note8Up, 20, 26, 14, 18));
    EXPECT_EQ(flagInk(GlyphId::Note4Dn, 14, 20, 18, 31), 0);
    EXPECT_GT(flagInk(GlyphId::Note8Dn, 14, 20, 18, 31), 4);
}

TEST(Glyphs, AccidentalsFillTheirBoxes)
{
    EXPECT_EQ(inkBox(glyphImage(GlyphId::Sharp)), QRect(QPoint(12, 6), QPoint(18, 25)));
    EXPECT_EQ(inkBox(glyphImage(GlyphId::Natural)), QRect(QPoint(13, 6), QPoint(18, 25)));
    const QImage& flat = glyphImage(GlyphId::Flat);
    EXPECT_EQ(inkBox(flat), QRect(QPoint(13, 6), QPoint(19, 24)));
    for (int y = 6; y <= 24; ++y) EXPECT_TRUE(inked(flat, 13, y)) << y;
    QImage bowl = flat.copy(14, 0, 18, 32);
    EXPECT_EQ(inkBox(bowl).top(), 13);
    EXPECT_EQ(inkBox(bowl).bottom(), 24);
    // Both signs are symmetric about the line between rows 15 and 16.
    for (GlyphId g : {GlyphId::Sharp, GlyphId::Natural}) {
        const QRect b = inkBox(glyphImage(g));
        EXPECT_EQ(b.top() + b.bottom(), 31) << qPrintable(glyphName(g));
    }
}

TEST(Glyphs, ClefsAndRestsSitOnTheirLines)
{
    const QImage& treble = glyphImage(GlyphId::TrebleClef);
    // Painted 5 rows above the top line: the clef reaches above the staff and
    // below it, and the curl crosses the G line (row 29) on both sides.
    const QRect tb = inkBox(treble);
    EXPECT_LE(tb.top(), 2);
    EXPECT_GE(tb.bottom(), 39);
    int crossings = 0;
    for (int x = 1; x < 18; ++x) crossings += inked(treble, x, 29) && !inked(treble, x - 1, 29);
    EXPECT_GE(crossings, 2);

    const QImage& bass = glyphImage(GlyphId::BassClef);
    EXPECT_TRUE(inked(bass, 4, 8));             // the head on the F line
    EXPECT_TRUE(inked(bass, 17, 5));            // the dots either side of it
    EXPECT_TRUE(inked(bass, 17, 12));
    EXPECT_FALSE(inked(bass, 17, 8));

    // Rests stay within the staff (rows 1..33 for quarter and eighth, 2..34 for the sixteenth).
    EXPECT_GE(inkBox(glyphImage(GlyphId::Pause4)).top(), 2);
    EXPECT_LE(inkBox(glyphImage(GlyphId::Pause4)).bottom(), 31);
    EXPECT_TRUE(inked(glyphImage(GlyphId::Pause8), 13, 12));   // the hook's dot in the third space
    EXPECT_TRUE(inked(glyphImage(GlyphId::Pause16), 13, 14));
    EXPECT_TRUE(inked(glyphImage(GlyphId::Pause16), 11, 22));
}

// ------------------------------------------------------------------ renderer

namespace {

bool dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; }

} // namespace

class RendererTest : public melvora::test::MelvoraTest {
protected:
    // The first page the engine builds with `editor`'s settings, a thick
    // line and a filled circle drawn on it besides.
    static NotationPage& builtPage(MemoryScorePort& editor, QLine thick, QPoint centre, int radius)
    {
        editor.resetToFirstPage();
        ScoreEngine engine(editor);
        engine.BuildScore();
        NotationPage& page = editor.page(1)->sheet;
        page.DrawWidth = 4;
        page.Line(thick.x1(), thick.y1(), thick.x2(), thick.y2());
        page.FillStyle = 0;
        page.DrawWidth = 1;
        page.Circle(centre.x(), centre.y(), radius, 0.6);
        return page;
    }
};

TEST_F(RendererTest, RenderedPageMatchesItsDisplayList)
{
    MemoryScorePort editor(QSize(420, 320));
    editor.config.bassCount = 1;
    editor.config.key = ScoreKey::A;
    editor.config.title = QStringLiteral("look");
    NotationPage& page = builtPage(editor, QLine(300, 250, 310, 250), QPoint(380, 250), 5);
    const QImage img = pageImage(page);
    ASSERT_EQ(img.size(), page.size());

    QImage covered(img.size(), QImage::Format_Grayscale8);   // where some op may put ink
    covered.fill(0);
    QPainter cover(&covered);
    for (const NotationOp& op : page.ops()) {
        if (const auto* l = std::get_if<LineOp>(&op)) {
            // Every pixel of a line (end points included) is black.
            const int n = std::max(std::abs(l->x2 - l->x1), std::abs(l->y2 - l->y1));
            for (int i = 0; i <= n; ++i) {
                const int x = l->x1 + (n ? (l->x2 - l->x1) * i / n : 0);
                const int y = l->y1 + (n ? (l->y2 - l->y1) * i / n : 0);
                EXPECT_TRUE(dark(img, x, y)) << qPrintable(describe(op)) << " at " << x << "," << y;
            }
            cover.fillRect(QRect(QPoint(std::min(l->x1, l->x2), std::min(l->y1, l->y2)),
                                 QPoint(std::max(l->x1, l->x2), std::max(l->y1, l->y2)))
                               .adjusted(-l->width, -l->width, l->width, l->width), Qt::white);
        } else if (const auto* g = std::get_if<GlyphOp>(&op)) {
            const QImage& gi = glyphImage(g->glyph);
            for (int y = 0; y < gi.height(); ++y)
                for (int x = 0; x < gi.width(); ++x)
                    if (qAlpha(gi.pixel(x, y)) == 255) {
                        EXPECT_TRUE(dark(img, g->x + x, g->y + y)) << qPrintable(describe(op));
                    }
            cover.fillRect(QRect(QPoint(g->x, g->y), gi.size()), Qt::white);
        } else if (const auto* t = std::get_if<TextOp>(&op)) {
            const QRect cell(t->x, t->y, 12 * t->text.size() * fontPixelSize(t->font) / 10 + 4,
                             NotationPage::textLineHeight(t->font));
            int ink = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    ink += img.rect().contains(x, y) && dark(img, x, y);
            EXPECT_GT(ink, 5) << qPrintable(describe(op));
            cover.fillRect(cell, Qt::white);
        } else if (const auto* e = std::get_if<EllipseOp>(&op)) {
            EXPECT_TRUE(e->filled);
            EXPECT_TRUE(dark(img, e->cx, e->cy));
            EXPECT_TRUE(dark(img, e->cx + 4, e->cy));
            EXPECT_FALSE(dark(img, e->cx, e->cy + 5));   // squeezed: ry = 3
            cover.fillRect(QRect(e->cx - 7, e->cy - 7, 15, 15), Qt::white);
        }
    }
    cover.end();
    // Nothing is drawn where no op is.
    int stray = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            stray += qGray(covered.pixel(x, y)) == 0 && img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(stray, 0);
}

TEST_F(RendererTest, VectorGlyphsLandWhereTheImagesDo)
{
    NotationPage page(QSize(120, 80));
    page.PaintGlyph(GlyphId::TrebleClef, 10, 20);
    page.PaintGlyph(GlyphId::Note4Dn, 40, 10);
    page.PaintGlyph(GlyphId::Sharp, 70, 10);
    QImage a(page.size(), QImage::Format_RGB32), b(page.size(), QImage::Format_RGB32);
    {
        QPainter p(&a);
        renderNotationPage(page, p);
    }
    {
        QPainter p(&b);
        renderNotationPage(page, p, RenderOptions{true, true});
    }
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differ += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60;
    EXPECT_EQ(differ, 0);
}

TEST_F(RendererTest, AnExposedPartShowsWhatTheWholePageShowsThere)
{
    // A busy page: three staves of notes of every length, held over bar
    // lines (ties), beamed, with signs; a thick line and a circle besides.
    bench::fillBusySong(40);
    MemoryScorePort editor;
    editor.config.trebleCount = 2;
    editor.config.bassCount = 1;
    editor.config.channelChecked.fill(true);
    editor.config.joinNotes = true;
    editor.config.key = ScoreKey::EFlat;
    editor.config.title = QStringLiteral("parts");
    const NotationPage& page = builtPage(editor, QLine(300, 1050, 360, 1070), QPoint(500, 1060), 9);
    ASSERT_GT(page.ops().size(), 500u);

    // The part painted as a paint event paints it (clipped to the part),
    // once drawing only the marks that reach into it, once drawing all.
    const auto render = [&](const QRect& area, bool onlyThere) {
        QImage img(page.size(), QImage::Format_RGB32);
        img.fill(Qt::red);
        QPainter p(&img);
        p.setClipRect(area);
        RenderOptions o;
        if (onlyThere) o.area = area;
        renderNotationPage(page, p, o);
        return img;
    };
    // Strips and tiles of odd sizes over the whole page, cutting through
    // marks of every kind, and a strip one pixel high.
    std::vector<QRect> areas = {QRect(0, 0, page.width(), 60), QRect(0, 500, page.width(), 1),
                                QRect(page.width() - 37, 0, 37, page.height()), QRect(290, 1040, 230, 40)};
    for (int y = 0; y < page.height(); y += 97)
        for (int x = 0; x < page.width(); x += 131) areas.push_back(QRect(x, y, 131, 97));
    for (const QRect& area : areas) {
        const QImage part = render(area, true), whole = render(area, false);
        int differ = 0;
        for (int y = area.top(); y <= std::min(area.bottom(), page.height() - 1); ++y)
            for (int x = area.left(); x <= std::min(area.right(), page.width() - 1); ++x)
                differ += part.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differ, 0) << "area " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    }
}
