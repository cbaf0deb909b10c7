/*
 * Checks the arithmetic that turns a composer window size, song position and row height text into
 * spans, scroll ranges and rectangles. No window is opened: a test fills a ComposerLayoutInput
 * through window(), changes the fields it is about and reads the ComposerLayout that
 * layoutComposer returns. The helpers stepSpanFor, rowSpanFor and rowHeightFrom are also called
 * directly, two of them on the same cases as the full layout, so both routes must agree. A span is
 * the last visible index minus the first, one less than the number of steps or rows in a full
 * view.
 */
#include "composer/composerlayout.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

// Baseline input with fixed edge sizes and a valid row height text. Fields not set here keep the
// struct's defaults, so a test that depends on song length, first step or panel height has to set
// it itself.
ComposerLayoutInput window(int W, int H)
{
    ComposerLayoutInput in;
    in.W = W;
    in.H = H;
    in.eL = 4;
    in.eR = 4;
    in.eT = 22;
    in.eB = 6;
    in.rowHeightText = QStringLiteral("8");
    return in;
}

TEST(ComposerLayout, StepSpanFollowsTheWidth)
{
    // The pair 561 and 562 brackets the width at which one more step fits. The narrow widths at
    // the end must give 0, because a negative span would put the last step before the first.
    const struct { int W, span; } cases[] = {{550, 39}, {551, 39}, {561, 39}, {562, 40}, {1920, 153},
                                             {70, 0},   {10, 0},   {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(layoutComposer(window(c.W, 600)).StepSpan, c.span) << "W " << c.W;
        EXPECT_EQ(stepSpanFor(c.W), c.span) << "W " << c.W;
    }
    const ComposerLayout L = layoutComposer(window(550, 600));
    // Half of 39 is 19.5, which becomes 20; truncating to 19 would shift the scroll range built on
    // it.
    EXPECT_EQ(L.HalfStepSpan, 20);
}

TEST(ComposerLayout, ViewIsClampedToTheSong)
{
    struct Case { int numNotes, firstStep, W; int first, last; };
    // At width 550 the span is 39. With 1000 notes the last index is 999, so the view can start no
    // later than 999 - 39 = 960. With 20 notes the same sum gives 19 - 39 = -20, which is raised
    // to 0, and the last step stops at 19.
    const Case cases[] = {
        {1000, 990, 550, 960, 999},   // past the end: the last full view
        {1000, 0, 550, 0, 39},
        {1000, 500, 550, 500, 539},
        {20, 0, 1920, 0, 19},         // a short song in a wide window: never before step 0
        {20, 15, 550, 0, 19},
        {1, 0, 550, 0, 0},
    };
    for (const auto& c : cases) {
        ComposerLayoutInput in = window(c.W, 600);
        in.numNotes = c.numNotes;
        in.firstStep = c.firstStep;
        const ComposerLayout L = layoutComposer(in);
        EXPECT_EQ(L.FirstStep, c.first) << c.numNotes << " " << c.firstStep << " " << c.W;
        EXPECT_EQ(L.LastStep, c.last) << c.numNotes << " " << c.firstStep << " " << c.W;
        EXPECT_GE(L.hscroll.max, L.hscroll.min);
        EXPECT_GE(L.hscroll.value, L.hscroll.min);
        EXPECT_LE(L.hscroll.value, L.hscroll.max);
    }
}

TEST(ComposerLayout, RowsStayWithinTheKeys)
{
    // Row span 20: a grid of 21 rows of 8 pixels.
    ComposerLayoutInput in = window(800, 600);
    in.firstRow = 120;
    ComposerLayout L = layoutComposer(in);
    // The span is read back from the layout, so the two checks below hold for whatever grid height
    // this window leaves.
    const int span = L.RowSpan;
    EXPECT_EQ(L.LastRow, 127);
    EXPECT_EQ(L.FirstRow, 127 - span);
    // A very tall grid: every row fits, the view starts at row 0.
    in = window(800, 2000);
    in.firstRow = 60;
    L = layoutComposer(in);
    EXPECT_EQ(L.RowSpan, 127);
    EXPECT_EQ(L.FirstRow, 0);
    EXPECT_EQ(L.LastRow, 127);
    EXPECT_EQ(L.vscroll.min, L.vscroll.max);
}

TEST(ComposerLayout, RowSpanCountsRowsToTheBottomOfTheGrid)
{
    // 168 / 8 is exactly 21 rows, hence span 20; 170 leaves 2 pixels of a 22nd row, hence 21. The
    // result stays within 0 to 127.
    EXPECT_EQ(rowSpanFor(168, 8), 20);   // 21 whole rows
    EXPECT_EQ(rowSpanFor(170, 8), 21);   // a started row counts
    EXPECT_EQ(rowSpanFor(8, 8), 0);
    EXPECT_EQ(rowSpanFor(5000, 2), 127);
    EXPECT_EQ(rowSpanFor(0, 8), 0);
    // The grid's last row lies inside the grid.
    const ComposerLayout L = layoutComposer(window(900, 700));
    // Together the two checks say that row RowSpan starts inside the grid and that no further row
    // would. The second one holds only while the span is below its cap of 127.
    EXPECT_LT(L.RowSpan * L.LineHeight, L.MusicBox.height());
    EXPECT_GE((L.RowSpan + 1) * L.LineHeight, L.MusicBox.height());
}

TEST(ComposerLayout, ClampsFromTheSpecExamples)
{
    // First row 120 with row span 20 gives rows 107..127.
    ComposerLayoutInput in = window(800, 600);
    // Choose a height whose melody grid holds exactly 21 rows of 8 pixels.
    for (int H = 300; H < 900; ++H) {
        in.H = H;
        // Stops at the first height that gives the wanted span. If none does, the ASSERT_EQ below
        // ends the test before the numbers that depend on it.
        if (layoutComposer(in).RowSpan == 20) break;
    }
    in.firstRow = 120;
    const ComposerLayout L = layoutComposer(in);
    ASSERT_EQ(L.RowSpan, 20);
    EXPECT_EQ(L.FirstRow, 107);
    EXPECT_EQ(L.LastRow, 127);
    EXPECT_EQ(L.HalfRowSpan, 10);
    // The vertical bar works with the middle of the view: every position is a first row plus
    // HalfRowSpan. First rows 0 to 107 therefore become 10 to 117, and first row 107 sits at the
    // maximum.
    EXPECT_EQ(L.vscroll.min, 10);
    EXPECT_EQ(L.vscroll.max, 127 - 20 + 10);
    EXPECT_EQ(L.vscroll.largeChange, 21);
    EXPECT_EQ(L.vscroll.value, 117);
}

TEST(ComposerLayout, HorizontalScrollRange)
{
    ComposerLayoutInput in = window(550, 600);
    in.songLength = 100;
    in.notesPerMeasure = 16;
    in.firstStep = 40;
    const ComposerLayout L = layoutComposer(in);
    EXPECT_EQ(L.hscroll.min, 20);
    // The horizontal maximum adds two spans of 39 to the song length, 178 here, so the bar can
    // travel beyond the song's end. The value is again a middle: first step 40 plus half span 20
    // gives 60.
    EXPECT_EQ(L.hscroll.max, 100 + 2 * 39);
    EXPECT_EQ(L.hscroll.largeChange, 40);
    EXPECT_EQ(L.hscroll.smallChange, 16);
    EXPECT_EQ(L.hscroll.value, 60);
}

TEST(ComposerLayout, DragReachIsLimitedToTheView)
{
    ComposerLayoutInput in = window(550, 600);
    // A reach of 60 is cut to the step span of 39 at this width, while 10 passes unchanged.
    in.dragReach = 60;
    EXPECT_EQ(layoutComposer(in).DragReach, 39);
    in.dragReach = 10;
    EXPECT_EQ(layoutComposer(in).DragReach, 10);
}

TEST(ComposerLayout, BottomPanelHasTwoStates)
{
    // 30 drops to 1 and 80 rises to 110, but exactly 50 is kept when there is room. In the short
    // windows 250 - 110 = 140 and 240 - 50 = 190 are both under 200, so the panel closes.
    const struct { int before, H, after; } cases[] = {
        {30, 600, 1}, {80, 600, 110}, {50, 600, 50}, {110, 600, 110}, {1, 600, 1},
        {110, 250, 1},   // less than 200 above the panel closes it
        {50, 240, 1},
    };
    for (const auto& c : cases) {
        ComposerLayoutInput in = window(800, c.H);
        in.panelHeight = c.before;
        const ComposerLayout L = layoutComposer(in);
        EXPECT_EQ(L.Pic2.height(), c.after) << c.before << " in " << c.H;
        // The panel sits on the bottom edge.
        EXPECT_EQ(L.Pic2.top() + L.Pic2.height(), c.H - in.eB) << c.before << " in " << c.H;
        EXPECT_EQ(L.Picmain.top() + L.Picmain.height(), L.Pic2.top());
    }
}

TEST(ComposerLayout, RegionsOfAWindow)
{
    ComposerLayoutInput in = window(1000, 700);
    in.beatboxHeight = 60;
    ComposerLayout L = layoutComposer(in);
    // 1000 less 4 on either side leaves 992. The toolbar starts at 22 + 1 = 23 and is 50 high, so
    // Picmain begins at 73.
    EXPECT_EQ(L.toolbMenu, QRect(4, 23, 992, 50));
    EXPECT_EQ(L.Picmain.top(), 73);
    EXPECT_EQ(L.Picmain.width(), 992);
    const int PH = L.Picmain.height();
    // The regions from here on are placed relative to Picmain, which is why they count from PH and
    // from 992 instead of the window size.
    EXPECT_EQ(L.HScroll1, QRect(31, PH - 22, 992 - 31 - 14 - 1, 16));
    EXPECT_EQ(L.Pic3.top(), L.HScroll1.top() - 8);
    EXPECT_EQ(L.Pic2a.top(), L.HScroll1.top() - 17);
    EXPECT_EQ(L.Beatbox, QRect(31, 20, 992 - 31 - 14 - 4, 60));
    EXPECT_EQ(L.MusicBox.top(), 83);
    EXPECT_EQ(L.MusicBox.bottom() + 1, L.Pic2a.top());
    EXPECT_EQ(L.MusicBox.width(), 992 - 31 - 14 - 8);
    // QRect::right() is the last column inside the rectangle, so + 2 leaves one free pixel column
    // between grid and scroll bar.
    EXPECT_EQ(L.VScroll1.left(), L.MusicBox.right() + 2);
    EXPECT_EQ(L.Label9.top(), 75);
    EXPECT_EQ(L.P1.top(), 80);
    // Without the percussion grid the melody grid starts at its place and ends
    // a pixel above the note indicator.
    in.beatboxVisible = false;
    L = layoutComposer(in);
    EXPECT_EQ(L.MusicBox.top(), 20);
    EXPECT_EQ(L.MusicBox.bottom() + 2, L.Pic2a.top());
}

TEST(ComposerLayout, RowHeightOutsideTheOfferedRangeKeepsThePrevious)
{
    // Accepted heights run from 2 to 16 and surrounding blanks are ignored. Anything else,
    // including text with trailing letters, returns the previous height instead of the nearest
    // limit.
    const struct { const char* text; int previous, result; } cases[] = {
        {"8", 6, 8}, {"2", 8, 2}, {"16", 8, 16}, {"", 6, 6}, {"abc", 6, 6}, {"1", 6, 6},
        {"17", 6, 6}, {"-4", 6, 6}, {"99999999", 6, 6}, {"7x", 6, 6}, {" 12 ", 6, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowHeightFrom(QString::fromLatin1(c.text), static_cast<int16_t>(c.previous)), c.result) << c.text;
        ComposerLayoutInput in = window(800, 600);
        in.lineHeight = c.previous;
        in.rowHeightText = QString::fromLatin1(c.text);
        EXPECT_EQ(layoutComposer(in).LineHeight, c.result) << c.text;
    }
}

TEST(ComposerLayout, TinyAndHugeWindowsGiveSaneNumbers)
{
    for (const QSize s : {QSize(0, 0), QSize(1, 1), QSize(80, 60), QSize(500, 200), QSize(20000, 12000)}) {
        ComposerLayoutInput in = window(s.width(), s.height());
        // Both positions are far out of range on purpose, so the clamping has to work even where
        // the window leaves no room for a grid.
        in.firstStep = 30000;
        in.firstRow = 500;
        const ComposerLayout L = layoutComposer(in);
        EXPECT_GE(L.FirstStep, 0);
        EXPECT_GE(L.FirstRow, 0);
        EXPECT_LE(L.LastRow, 127);
        EXPECT_GE(L.MusicBox.height(), 0);
        EXPECT_GE(L.hscroll.max, L.hscroll.min);
        EXPECT_GE(L.vscroll.max, L.vscroll.min);
    }
}

} // namespace
} // namespace melvora
