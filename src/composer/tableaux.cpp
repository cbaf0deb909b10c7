// The strips around the grids and the grids' shared services: the pitch
// legend `PicX`, the information bar `Pictop` with its metre caption, the
// save area `SwapScreen` for marks drawn over the melody grid, the play
// marker, and the two scroll bars' change handlers.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/melodygrid.h"
#include "framework/keptlabel.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace melvora {

namespace {

// Grid row of each staff line, top line of the treble staff first.
constexpr std::array<int, 10> StaffLineRows{50, 53, 56, 60, 63, 70, 74, 77, 80, 84};

// SwapScreen holds at least w x h pixels; what it held stays.
void ensureSwap(QImage& swap, int w, int h)
{
    w = std::max(1, w);
    h = std::max(1, h);
    if (!swap.isNull() && swap.width() >= w && swap.height() >= h) return;
    QImage next(QSize(std::max(w, swap.isNull() ? 0 : swap.width()), std::max(h, swap.isNull() ? 0 : swap.height())),
                QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!swap.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, swap);
    }
    swap = std::move(next);
}

void copyRect(const QImage& from, const QRect& src, QImage& to, QPoint at)
{
    QPainter p(&to);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, from, src);
}

} // namespace

// ------------------------------------------------------------- pitch legend

std::vector<LegendLabel> layoutPitchLegend(int firstRow, int rowSpan, int lineHeight, int height, const QFont& font)
{
    const QFontMetrics fm(font);
    const int lh = std::max(1, lineHeight);
    std::vector<LegendLabel> all;
    for (int k = 0; k <= rowSpan; ++k) {
        const int r = firstRow + k;
        if (r < 0 || r > 127) break;
        const QString& N = RowNoteNames[static_cast<size_t>(r)];
        if (N.isEmpty()) continue;
        const bool accidental = N.endsWith(QLatin1Char('#')) || N.endsWith(QLatin1Char('b'));
        const int y0 = k * lh;
        if (!accidental && y0 > height) break;
        if (accidental && lineHeight <= 5) continue;   // no room for sharps and flats at all
        LegendLabel l;
        l.row = r;
        l.text = accidental ? QStringLiteral("       ") + N.mid(1)
                            : QStringLiteral("  ") + N.left(1) + QStringLiteral("   ") + N.mid(1);
        l.at = QPoint(0, y0);
        l.ink = fm.tightBoundingRect(l.text).translated(0, y0 + fm.ascent());
        l.staffRow = std::find(StaffLineRows.begin(), StaffLineRows.end(), r) != StaffLineRows.end();
        all.push_back(l);
    }
    // Staff-line rows first, then the other naturals, then sharps and flats,
    // each from the top down; a name is kept when its letters keep a
    // pixel's distance from every name kept.
    std::vector<LegendLabel> kept;
    auto rank = [](const LegendLabel& l) { return l.staffRow ? 0 : l.text.startsWith(QLatin1String("       ")) ? 2 : 1; };
    for (const int pass : {0, 1, 2}) {
        for (const LegendLabel& l : all) {
            if (rank(l) != pass) continue;
            const QRect room = l.ink.adjusted(0, -1, 0, 1);
            if (std::none_of(kept.begin(), kept.end(), [&](const LegendLabel& o) { return o.ink.intersects(room); }))
                kept.push_back(l);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const LegendLabel& a, const LegendLabel& b) { return a.at.y() < b.at.y(); });
    return kept;
}

void ComposerWindow::DrawPitchLegend()
{
    if (!isVisible()) return;
    PicX->setVisible(true);
    PicX->move(3, MusicBox->y());
    PicX->Cls();
    QImage& img = PicX->image();
    QPainter p(&img);
    // The legend's background: a dark band that the white names stand on.
    QLinearGradient g(0, 0, img.width(), 0);
    g.setColorAt(0, QColor(46, 52, 72));
    g.setColorAt(1, QColor(70, 78, 104));
    p.fillRect(QRect(0, 0, 100, MusicBox->height()), g);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(LineHeight < 9 ? 8 : 9);
    p.setFont(font);
    const int lh = std::max<int>(1, LineHeight);
    // Every staff line's place, in view or not: the grid draws the staves
    // from these.
    for (size_t i = 0; i < StaffLineRows.size(); ++i) StaffLineY[i] = (StaffLineRows[i] - FirstRow) * lh + 5;
    const int boxHeight = MusicBox->height();
    for (int k = 0; k <= RowSpan; ++k) {
        const int r = FirstRow + k;
        if (r < 0 || r > 127) break;
        const QString& N = RowNoteNames[static_cast<size_t>(r)];
        const int y0 = k * lh;
        const bool staffRow = std::find(StaffLineRows.begin(), StaffLineRows.end(), r) != StaffLineRows.end();
        const bool accidental = N.endsWith(QLatin1Char('#')) || N.endsWith(QLatin1Char('b'));
        if (static_cast<size_t>(k) < BlackKeyRows.size()) BlackKeyRows[static_cast<size_t>(k)] = accidental;
        if (!accidental && staffRow) {
            if (y0 > boxHeight) break;
            p.fillRect(QRect(QPoint(0, y0), QPoint(img.width(), y0 + 8)), Qt::white);
        }
    }
    // The names, where they can be read: none runs into another.
    const QFontMetrics fm(font);
    for (const LegendLabel& l : layoutPitchLegend(FirstRow, RowSpan, lh, boxHeight, font)) {
        p.setPen(l.staffRow ? Qt::black : Qt::white);
        p.drawText(l.at + QPoint(0, fm.ascent()), l.text);
    }
    p.end();
    PicX->update();
}

// ---------------------------------------------------------- information bar

void ComposerWindow::PrintTopBar()
{
    const Composer& f = form1();
    const int top = (!Beatbox->isHidden() ? Beatbox->y() : MusicBox->y()) - Pictop->height();
    Pictop->setGeometry(30, top, MusicBox->width(), Pictop->height());
    Pictop->BackColor = Qt::black;
    Pictop->Cls();
    const int NV = static_cast<int>(roundHalfEven(Val(frmsetupValues().NoteX())));
    const int B = static_cast<int>(roundHalfEven(Val(frmsetupValues().TxtMeter())));
    if (!TopBarOverlay) {
        TopBarOverlay = new KeptLabel(Pictop);
        TopBarOverlay->setObjectName(QStringLiteral("TopBarOverlay"));
        TopBarOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Black behind the caption, so the measure numbers and ticks it
        // stands over do not run through its text.
        TopBarOverlay->setStyleSheet(QStringLiteral("color:#ffffff;background:#000000;padding-left:4px;"));
        TopBarOverlay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        TopBarOverlay->show();
    }
    // With no beats the division has no result and the caption stays.
    if (B != 0) {
        TopBarOverlay->setText(QStringLiteral("   ") + QString::number(B) + QStringLiteral(" BPM") + QStringLiteral("  1/")
                               + QString::number(NV) + QStringLiteral(" Note per Beat    (")
                               + QString::number(static_cast<double>(NotesPerMeasure) / B, 'g', 15)
                               + QStringLiteral(" Divisions -   1/") + QString::number(NotesPerMeasure)
                               + QStringLiteral(" Note per Division)"));
    }
    // The caption at the bar's right end, as wide as its text.
    const int captionWidth = std::min(Pictop->width(), TopBarOverlay->sizeHint().width() + 4);
    TopBarOverlay->setGeometry(Pictop->width() - captionWidth, 0, captionWidth, Pictop->height());
    QImage& img = Pictop->image();
    QPainter p(&img);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetrics fm(font);
    const int P = B != 0 ? static_cast<int>(roundHalfEven(static_cast<double>(NotesPerMeasure) / B)) : 0;
    const long first = f.FirstStep;
    const long last = first + intDiv(roundHalfEven(width() - 70), 12) - 1;
    for (long s = first; s <= last; ++s) {
        const int x = static_cast<int>((s - first) * 12);
        if (NotesPerMeasure != 0 && s % NotesPerMeasure == 0) {
            p.drawText(x + 4, -2 + fm.ascent(), QStringLiteral(" %1 ").arg(s / NotesPerMeasure));
        } else if (P != 0 && (s - 1) % P == 0) {
            p.drawText(x - 10, fm.ascent(), QStringLiteral("|"));
        }
    }
    p.end();
    Pictop->update();
    placeScrollThumbs();
    P51->show();
    P52->show();
}

// -------------------------------------------------------------- save area

void ComposerWindow::GetRow(int Row)
{
    const QImage& m = MusicBox->image();
    ensureSwap(SwapScreen, m.width(), 15);
    copyRect(m, QRect(0, Row * 12, m.width(), 15), SwapScreen, QPoint(0, 0));
}

void ComposerWindow::PutRow(int Row)
{
    QImage& m = MusicBox->image();
    ensureSwap(SwapScreen, m.width(), 15);
    copyRect(SwapScreen, QRect(0, 0, m.width(), 15), m, QPoint(0, Row * 12));
    MusicBox->update(QRect(0, Row * 12, m.width(), 15));
}

void ComposerWindow::GetColumn(int Col)
{
    ensureSwap(SwapScreen, 13, MusicBox->image().height());
    MusicBox->saveColumn(Col, SwapScreen);
}

void ComposerWindow::PutColumn(int Col)
{
    ensureSwap(SwapScreen, 13, MusicBox->image().height());
    MusicBox->restoreColumn(Col, SwapScreen);
}

void ComposerWindow::GetBox()
{
    const QImage& m = MusicBox->image();
    ensureSwap(SwapScreen, m.width(), m.height());
    copyRect(m, m.rect(), SwapScreen, QPoint(0, 0));
}

void ComposerWindow::PutBox()
{
    QImage& m = MusicBox->image();
    ensureSwap(SwapScreen, m.width(), m.height());
    copyRect(SwapScreen, m.rect(), m, QPoint(0, 0));
    MusicBox->update();
}

void ComposerWindow::drawPlayMarker(int Col) { MusicBox->drawPlayMarker(Col); }

// ---------------------------------------------------------------- scrolling

void ComposerWindow::HScroll1_Change()
{
    if (ResizeInProgress) return;
    Composer& f = form1();
    f.FirstStep = std::max(0, HScroll1->value() - f.HalfStepSpan);
    f.LastStep = std::max(0, std::min(f.StepSpan + f.FirstStep, NumNotes - 10));
    PrintTopBar();
    if (!f.SuppressGridRedraw) {
        DrawNoteArray();
        DrawBeatArray();
    }
    f.GridRedrawn = true;
    DrawNoteIndicator();
    DrawPolySelector();
}

void ComposerWindow::VScroll1_Change()
{
    if (IsBusy || ResizeInProgress) return;
    FirstRow = std::clamp(VScroll1->value() - HalfRowSpan, 0, 127);
    LastRow = std::min(127, RowSpan + FirstRow);
    DrawPitchLegend();
    DrawNoteArray();
    form1().GridRedrawn = true;
}

} // namespace melvora
