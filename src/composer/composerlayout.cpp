#include "composer/composerlayout.h"

#include "platform/basic.h"

#include <algorithm>
#include <cmath>

namespace melvora {

using namespace composersize;

int stepSpanFor(int W)
{
    return std::max(0, static_cast<int>(intDiv(W - 70, ColumnWidth)) - 1);
}

int rowSpanFor(int gridHeight, int lineHeight)
{
    if (gridHeight <= 0 || lineHeight <= 0) return 0;
    const int rows = (gridHeight + lineHeight - 1) / lineHeight;
    return std::clamp(rows - 1, 0, 127);
}

int16_t rowHeightFrom(const QString& text, int16_t previous)
{
    const ParsedNumber n = parseNumber(text);
    if (!n.hasNumber || !n.wholeText) return previous;
    const auto v = toInt16(n.value);
    if (!v || *v < MinRowHeight || *v > MaxRowHeight) return previous;
    return *v;
}

ComposerLayout layoutComposer(const ComposerLayoutInput& in)
{
    ComposerLayout L;
    const int W = in.W, H = in.H, eL = in.eL, eR = in.eR, eT = in.eT, eB = in.eB;

    // The bottom panel has two states: open (110) or closed (1); exactly 50
    // counts as open and stays until someone toggles it.
    int panelH = in.panelHeight;
    if (panelH > PanelBoundary) panelH = PanelOpen;
    else if (panelH < PanelBoundary) panelH = PanelClosed;
    // Too little room above an open panel closes it.
    if (H - panelH < MinWindowHeight && panelH != PanelClosed) {
        panelH = PanelClosed;
        L.panelClosed = true;
    }
    const int PW = std::max(0, W - eR - eL);
    L.Pic2 = QRect(eL, H - eB - panelH, PW, panelH);
    L.P3 = QRect(eL, 0, PW, 0);

    L.toolbMenu = QRect(eL, eT + 1, PW, ToolbarHeight);
    L.PB1Width = L.PB2Width = std::max(0, PW - 8);
    const int mainTop = L.toolbMenu.top() + ToolbarHeight;
    const int PH = std::max(0, L.Pic2.top() - mainTop);
    L.Picmain = QRect(eL, mainTop, PW, PH);

    const int scrollW = std::max(0, PW - GridLeft - VScrollWidth - 1);
    L.HScroll1 = QRect(GridLeft, PH - HScrollHeight - 6, scrollW, HScrollHeight);
    L.Pic3 = QRect(GridLeft, L.HScroll1.top() - SelectorHeight, scrollW, SelectorHeight);
    L.Pic2a = QRect(GridLeft, L.HScroll1.top() - SelectorHeight - IndicatorHeight - 1, scrollW, IndicatorHeight);
    L.Beatbox = QRect(GridLeft, BeatboxTop, std::max(0, PW - GridLeft - VScrollWidth - 4), std::max(0, in.beatboxHeight));

    L.TBWidth = std::max(0, PW - 12 - Pt1Width);
    L.TB6Width = std::max(0, PW - 10);

    const int gridW = std::max(0, PW - GridLeft - VScrollWidth - 8);
    if (in.beatboxVisible) {
        const int top = L.Beatbox.top() + L.Beatbox.height() + 3;
        L.MusicBox = QRect(GridLeft, top, gridW, std::max(0, L.Pic2a.top() - top));
    } else {
        L.MusicBox = QRect(GridLeft, L.Beatbox.top(), gridW, std::max(0, L.Pic2a.top() - L.Beatbox.top() - 1));
    }
    // The legend fills the room left of the grids.
    L.PicX = QRect(LegendLeft, L.MusicBox.top(), GridLeft - LegendLeft - 1, L.MusicBox.height());
    L.SideBar = QRect(0, L.MusicBox.top(), SideBarWidth, std::max(0, PH - 1));
    L.P51 = QRect(0, PH - (in.firstPass ? P51FirstHeight : P51Height) - 4, PW, P51Height);
    L.Picture1 = QRect(2, L.Pic2a.top(), 25, IndicatorHeight + SelectorHeight);

    // Row height from the setup window's box; a box that holds no row height
    // keeps the one in use.
    L.LineHeight = rowHeightFrom(in.rowHeightText, static_cast<int16_t>(in.lineHeight));
    if (L.LineHeight < MinRowHeight || L.LineHeight > MaxRowHeight) L.LineHeight = 8;

    L.StepSpan = stepSpanFor(W);
    L.DragReach = std::min(in.dragReach, int(L.StepSpan));
    L.RowSpan = L.MusicBox.height() > 0 ? rowSpanFor(L.MusicBox.height(), L.LineHeight)
                                        : std::clamp(in.rowSpan, 0, 127);
    L.VScroll1 = QRect(L.MusicBox.left() + L.MusicBox.width() + 1, L.MusicBox.top(), VScrollWidth, L.MusicBox.height());
    L.HalfStepSpan = (L.StepSpan + 1) / 2;
    L.HalfRowSpan = (L.RowSpan + 1) / 2;

    // The view within the song: the last step shown is at most NumNotes - 1,
    // and the first never before step 0 (a short song in a wide window shows
    // empty columns on the right).
    long first = in.firstStep, last = first + L.StepSpan;
    const long lastStepOfSong = std::max(0, in.numNotes - 1);
    if (last > lastStepOfSong) {
        last = lastStepOfSong;
        first = last - L.StepSpan;
    }
    if (first < 0) first = 0;
    L.FirstStep = static_cast<int>(first);
    L.LastStep = static_cast<int>(last);
    // Rows stay within 0..127 however tall the grid is.
    long firstRow = std::clamp(in.firstRow, 0, 127), lastRow = firstRow + L.RowSpan;
    if (lastRow > 127) {
        lastRow = 127;
        firstRow = std::max(0L, 127L - L.RowSpan);
    }
    L.FirstRow = static_cast<int>(firstRow);
    L.LastRow = static_cast<int>(lastRow);

    // Scroll values stand for the middle of the view.
    ScrollRange& h = L.hscroll;
    h.min = L.HalfStepSpan;
    h.max = in.songLength + 2 * L.StepSpan;
    // Never past the last full view of the song arrays, never below the minimum.
    h.max = std::min<long>(h.max, lastStepOfSong - L.StepSpan + L.HalfStepSpan);
    h.max = std::max(h.max, h.min);
    h.largeChange = L.StepSpan + 1;
    h.smallChange = std::max(1, in.notesPerMeasure);
    h.value = std::clamp(L.FirstStep + L.HalfStepSpan, h.min, h.max);
    ScrollRange& v = L.vscroll;
    v.min = L.HalfRowSpan;
    v.max = std::max(v.min, 127 - L.RowSpan + L.HalfRowSpan);
    v.largeChange = L.RowSpan + 1;
    v.smallChange = 1;
    v.value = std::clamp(L.FirstRow + L.HalfRowSpan, v.min, v.max);

    L.P52 = QRect(L.VScroll1.left(), 0, 16, std::max(0, L.P51.top()));
    L.Label4 = QRect(0, L.Picmain.top() + L.Picmain.height(), W, 4);
    const int boundary = L.Beatbox.top() + L.Beatbox.height();
    L.Label9 = QRect(GridLeft, boundary - 5, L.MusicBox.width(), 8);
    L.P1 = QRect(GridLeft + 1, boundary, L.MusicBox.width(), 3);
    return L;
}

} // namespace melvora
