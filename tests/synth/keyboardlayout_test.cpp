// Key layout, panel layout, pull-up, page area, docking and first placement
// as pure functions; the toolbar's tips.
#include "synth/keyboardlayout.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

// Calls the layout functions directly with plain numbers and compares the geometry they return, so
// no window or fixture is needed. Two units meet here: key places, window heights and docking are
// in twips, panel rectangles in pixels, with 15 twips to a pixel. The checks go from single keys
// and hit testing out to the panels, then to the height and place of the window, and end with the
// toolbar's tips. Several cases sit exactly on a limit, where a changed comparison shows first.
TEST(KeyboardLayout, WhiteKeysTileExactlyAtFourHundredTwips)
{
    const KeyPlaces L = layoutKeys(26 * 400, 95);
    int white = 0;
    for (int i = 0; i < KeyCount; ++i) {
        const QRectF& k = L[size_t(i)].key;
        if (isBlackKey(i)) continue;
        EXPECT_DOUBLE_EQ(k.left(), white * 385.0) << i;   // overlap of 15 twips, no drift
        EXPECT_DOUBLE_EQ(k.width(), 400.0);
        EXPECT_DOUBLE_EQ(k.top(), -15.0);
        // The height goes in as 95 pixels and comes out in twips, one pixel less: 94 * 15 = 1410.
        EXPECT_DOUBLE_EQ(k.height(), 94 * 15.0);
        EXPECT_DOUBLE_EQ(L[size_t(i)].label.left(), k.left() + 15);
        EXPECT_DOUBLE_EQ(L[size_t(i)].label.top(), 1125.0);
        ++white;
    }
    EXPECT_EQ(white, 26);
}

TEST(KeyboardLayout, BlackKeysKeepHeightAndTopAndWhiteKeysDriftElsewhere)
{
    for (double w : {300.0, 400.0, 520.0}) {
        const KeyPlaces L = layoutKeys(26 * w, 95);
        double drift = 0;
        for (int i = 1; i < KeyCount; ++i) {
            const QRectF& k = L[size_t(i)].key;
            const QRectF& prev = L[size_t(i - 1)].key;
            if (isBlackKey(i)) {
                EXPECT_DOUBLE_EQ(k.width(), 0.7 * w);
                EXPECT_DOUBLE_EQ(k.top(), -450.0);
                EXPECT_DOUBLE_EQ(k.height(), 1200.0);
                EXPECT_DOUBLE_EQ(k.left(), prev.left() + 120);
                EXPECT_DOUBLE_EQ(L[size_t(i)].label.left(), k.left());
                EXPECT_DOUBLE_EQ(L[size_t(i)].label.top(), 600.0);
                EXPECT_DOUBLE_EQ(L[size_t(i)].label.width(), w - 30);   // wider than the key
            } else {
                EXPECT_DOUBLE_EQ(k.left(), prev.left() + prev.width() - 15);
                // A white key after a black one starts at x + 120 + 0.7w - 15 instead of x + w -
                // 15, which is 0.3 * (400 - w) further right. That is +30 twips at w = 300, 0 at
                // 400 and -36 at 520, added up over the keyboard.
                if (isBlackKey(i - 1)) drift += 0.3 * (400 - w);
            }
        }
        // Key 43 (the 26th white key) sits 25 plain pitches plus the drift right.
        EXPECT_NEAR(L[43].key.left(), 25 * (w - 15) + drift, 1e-6) << w;
    }
}

TEST(KeyboardLayout, InitialPlacementAndHitTestingPreferLaterKeys)
{
    const KeyPlaces L = initialKeyLayout();
    EXPECT_EQ(L[0].key, QRectF(0, -15, 345, 1800));
    EXPECT_EQ(L[1].key, QRectF(120, -450, 210, 1200));
    EXPECT_EQ(L[2].key, QRectF(315, -15, 345, 1800));
    EXPECT_EQ(L[1].label, QRectF(120, 600, 210, 240));
    // Point inside both key 0 and black key 1 (which lies above it).
    EXPECT_EQ(keyAt(L, 200, 100), 1);
    // Below the black key: key 0; right part where key 2 overlaps key 1: key 2.
    EXPECT_EQ(keyAt(L, 200, 1000), 0);
    // At x = 320 keys 0 (to 345), 1 (120 to 330) and 2 (from 315) all hold the point, and the
    // highest index wins.
    EXPECT_EQ(keyAt(L, 320, 100), 2);
    EXPECT_EQ(keyAt(L, 99999, 100), -1);
}

TEST(KeyboardLayout, PanelsFollowTheClientWidth)
{
    // The width left is 800 - 5 - 7 = 788. Picture6 ends at 28 + 51 = 79, where Picture5 starts.
    const SynthPanels P = layoutPanels(800, 5, 7, 28);
    EXPECT_EQ(P.Picture6, QRect(5, 28, 788, 51));
    EXPECT_EQ(P.Picture5, QRect(5, 79, 788, 107));
    EXPECT_EQ(P.Picture1, QRect(6, 12, 776, 95));
    EXPECT_EQ(P.Picture2, QRect(5, 188, 788, 100));
    EXPECT_EQ(P.page, QRect(0, 22, 787, 78));
    EXPECT_EQ(P.Image1Width, 788 + 222);
    EXPECT_EQ(loadHeightTwips(28 + 51), 2955);
}

TEST(KeyboardLayout, PullUpOnlyWhenTheBottomIsBelowTheScreen)
{
    struct Case { int screen, height, top, expected; };
    const Case cases[] = {
        {11520, 2955, 200, 200},      // fits
        {11520, 2955, 8565, 8565},    // bottom exactly on the screen bottom
        {11520, 2955, 9000, 8565},    // pulled up
        {2000, 2955, 100, -955},      // taller than the screen: negative top
    };
    // The limit is screen minus height: 11520 - 2955 = 8565. A top up to that stays as it is.
    for (const Case& c : cases) EXPECT_EQ(pulledUpTop(c.screen, c.height, c.top), c.expected);
}

TEST(KeyboardLayout, PageAreaOpensWhenOutOfViewAndClosesWhenInside)
{
    // Of the page area, which starts at 188, only 197 - 188 = 9 pixels show, so it counts as
    // closed and the toggle opens it.
    const PageAreaToggle open = togglePageArea(188, 197);   // window from the load
    EXPECT_TRUE(open.shown);
    EXPECT_EQ(open.heightTwips, (188 + 100 + 10) * 15);
    const PageAreaToggle close = togglePageArea(188, 298);
    EXPECT_FALSE(close.shown);
    EXPECT_EQ(close.heightTwips, (188 + 8) * 15);
    EXPECT_FALSE(togglePageArea(188, 218).shown);   // 30 pixels inside counts as open
}

TEST(KeyboardLayout, DockingComparisonsAreStrict)
{
    const int screen = 11520, kb = 2955;
    struct Case { QRect composer; DockPlace::Kind kind; int left, top, width; };
    const Case cases[] = {
        {QRect(300, 0, 9000, 6000), DockPlace::Below, 300, 6000, 9000},              // room 5520 > 2955
        {QRect(300, 5610, 9000, 2955), DockPlace::Above, 300, 5610 - kb, 9000},      // room == height: no room
        {QRect(300, kb, 9000, 11520 - 2 * kb), DockPlace::TopOnly, 0, screen - kb, 0},   // top == height: no room
        {QRect(300, 3000, 9000, 8520), DockPlace::Above, 300, 45, 9000},
    };
    for (const Case& c : cases) {
        // Room below is the screen height minus top plus height, in the second case 11520 - 8565 =
        // 2955, just too little. QRect::bottom() is one less than top plus height and would turn
        // that case into Below.
        const DockPlace d = dockPlacement(screen, c.composer, kb);
        EXPECT_EQ(d.kind, c.kind) << c.composer.top();
        EXPECT_EQ(d.top, c.top);
        // The zeros for left and width in the TopOnly row are fillers, since that kind settles the
        // top alone.
        if (d.kind != DockPlace::TopOnly) {
            EXPECT_EQ(d.left, c.left);
            EXPECT_EQ(d.width, c.width);
        }
    }
}

TEST(KeyboardLayout, NarrowStoredWidthIsReplaced)
{
    const LoadPlace keep = loadPlacement(19200, 100, 200, 5760);   // exactly 30 %
    EXPECT_FALSE(keep.moved);
    EXPECT_EQ(keep.width, 5760);
    // One twip under 30 % of 19200 gives up the stored place as well: left and top become 500, and
    // the width 19200 - 2 * 500.
    const LoadPlace moved = loadPlacement(19200, 100, 200, 5759);
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(moved.left, 500);
    EXPECT_EQ(moved.top, 500);
    EXPECT_EQ(moved.width, 18200);
}

TEST(KeyboardLayout, ToolbarTips)
{
    struct Case { int index; bool recording; const char* title; const char* text; };
    const Case cases[] = {
        {1, false, "Open", "Open Keyboard File (key)"},
        {3, false, "Edit", "Edit or Create Keyboard File"},
        {4, false, "Record/", "Start Keyboard Recording"},
        {4, true, "Stop", "Stop Keyboard Recording"},
        {5, false, "Save", "Save Recording as SNG file"},
        {9, false, "Stop", "Stop Playback"},
        {11, false, "Editing Toolbar", "Show/Hide Editing Toolbar"},
        {15, true, "Close", "Close Keyboard"},
    };
    for (const Case& c : cases) {
        const auto t = toolbarTip(c.index, c.recording);
        ASSERT_TRUE(t) << c.index;
        EXPECT_EQ(t->title, QString::fromLatin1(c.title));
        EXPECT_EQ(t->text, QString::fromLatin1(c.text));
    }
    // Index 10 has no tip although it lies between buttons that have one, so callers must test the
    // result before using it.
    for (int none : {0, 10, 16}) EXPECT_FALSE(toolbarTip(none, false)) << none;
}

} // namespace
} // namespace melvora
