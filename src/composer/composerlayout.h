// The composer window's layout as a pure function: from the window's inner
// size, its edge pieces, the bottom panel and the percussion grid's height,
// the row height and the song's extent, it computes where every region goes,
// how many steps and rows the grids show, the view clamped to the song and
// the ranges of both scroll bars. The window applies the result to its
// controls; tests check it without any window.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

namespace melvora {

// Fixed sizes of the composer window's parts, in pixels.
namespace composersize {
constexpr int ToolbarHeight = 50;    // toolbMenu
constexpr int GridLeft = 31;         // left edge of the grids inside Picmain
constexpr int BeatboxTop = 20;       // top of the percussion grid inside Picmain
constexpr int HScrollHeight = 16;
constexpr int VScrollWidth = 14;
constexpr int IndicatorHeight = 8;   // Pic2a
constexpr int SelectorHeight = 8;    // Pic3
constexpr int LegendLeft = 3;        // PicX
constexpr int LegendWidth = 37;
constexpr int SideBarWidth = 48;
constexpr int PanelOpen = 110;       // Pic2 open
constexpr int PanelClosed = 1;       // Pic2 closed
constexpr int PanelBoundary = 50;    // at or above: open
constexpr int PanelRoom = 300;       // least room above an opened panel
constexpr int PanelWindowHeight = 360;
constexpr int Pt1Width = 34;
constexpr int TB6Height = 20;
constexpr int TB5Height = 13;
constexpr int P51Height = 15;
constexpr int P51FirstHeight = 18;
constexpr int ColumnWidth = 12;      // one step on every strip
constexpr int MinRowHeight = 2;      // row heights the setup window offers
constexpr int MaxRowHeight = 16;
constexpr int MinWindowWidth = 500;  // what a grip resize leaves at least
constexpr int MinWindowHeight = 200;
constexpr int DefaultBeatboxHeight = 60;
} // namespace composersize

struct ComposerLayoutInput {
    int W = 0, H = 0;                   // inner size, pixels
    int eL = 0, eR = 0, eT = 0, eB = 0; // edge pieces: Winedge(7), (3), (1), (5)
    int panelHeight = composersize::PanelClosed;   // Pic2's height before the pass
    int panelTop = 0;                   // Pic2's top before the pass
    int beatboxHeight = composersize::DefaultBeatboxHeight;
    bool beatboxVisible = true;         // the setting "Percussion"
    bool firstPass = false;             // P51 still has the height it was built with
    int lineHeight = 8;                 // LineHeight before the pass
    QString rowHeightText;              // the setup window's row-height box
    int numNotes = 1000;
    int songLength = 0;
    int notesPerMeasure = 16;
    int firstStep = 0;                  // view before the pass
    int firstRow = 42;
    int rowSpan = 0;                    // kept when the pass cannot compute one
    int dragReach = 0;
};

struct ScrollRange {
    int min = 0, max = 0, largeChange = 1, smallChange = 1, value = 0;
};

struct ComposerLayout {
    // Regions: window coordinates for toolbMenu, Picmain, Pic2, P3 and Label4;
    // Picmain coordinates for the rest.
    QRect toolbMenu, Picmain, Pic2, P3, Label4;
    int PB1Width = 0, PB2Width = 0;
    int TBWidth = 0;                    // TB1, TB2, TB4, TB5
    int TB6Width = 0;
    QRect HScroll1, VScroll1, Pic3, Pic2a, Beatbox, MusicBox, PicX, SideBar, P51, P52, Picture1;
    QRect Label9, P1;
    bool panelClosed = false;           // the pass closed the panel for lack of room

    // View fields.
    int16_t LineHeight = 8;
    int StepSpan = 0, HalfStepSpan = 0, RowSpan = 0, HalfRowSpan = 0;
    int FirstStep = 0, LastStep = 0, FirstRow = 0, LastRow = 0;
    int DragReach = 0;
    ScrollRange hscroll, vscroll;
};

// One layout pass (Form_Resize without the drawing).
ComposerLayout layoutComposer(const ComposerLayoutInput& in);

// Steps shown by a window of inner width W: (W - 70) \ 12 - 1 (never below 0).
int stepSpanFor(int W);
// Rows a melody grid of the given height shows, less one: every row that
// starts inside the grid counts, so the grid is drawn and counted to its
// bottom (never above 127).
int rowSpanFor(int gridHeight, int lineHeight);
// The row height the setup window's box asks for; the previous height when
// the text is no whole number in 2..16.
int16_t rowHeightFrom(const QString& text, int16_t previous);

} // namespace melvora
