// Where the keyboard window puts its 44 keys, its panels and itself: pure
// functions of the sizes involved, so the window and the tests share them.
//
// Key positions are twips inside the key box. A white key is w = inner width
// / 26 wide; neighbouring white keys overlap by 15 twips; a black key (0.7 w
// wide, 1200 high, top -450) starts 120 twips right of the key before it and
// the white key after it starts 15 twips before its right edge. Only at
// w = 400 do the two pitches agree; elsewhere every white key after a black
// one drifts by 0.3 (400 - w).
#pragma once

#include "synth/synthstate.h"

#include <QRect>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>

namespace melvora {

constexpr bool isBlackKey(int i) { return i % 12 == 1 || i % 12 == 3 || i % 12 == 6 || i % 12 == 8 || i % 12 == 10; }

struct KeyPlace {
    QRectF key;     // twips inside the key box
    QRectF label;   // the key-letter box
};
using KeyPlaces = std::array<KeyPlace, KeyCount>;

// The placement of the load, before the window is first shown (white keys
// 345 x 1800, black 210 x 1200).
KeyPlaces initialKeyLayout();
// The width-dependent placement of every resize: innerWidth in twips, the key
// box's height in pixels.
KeyPlaces layoutKeys(double innerWidthTwips, int boxHeightPixels);
// Topmost key under a point (twips inside the key box), -1 for none: later
// keys lie above earlier ones.
int keyAt(const KeyPlaces& L, double xTwips, double yTwips);

// Panel geometry of the window's client area (pixels), for a client width and
// the widths of the left and right edge pieces and the height of the top one.
struct SynthPanels {
    QRect Picture6, Picture5, Picture1, Picture2, page;
    int Image1Width = 0;
};
constexpr int Picture6Height = 51;
constexpr int Picture5Height = 107;
constexpr int Picture2Height = 100;
SynthPanels layoutPanels(int clientWidth, int edgeLeft, int edgeRight, int edgeTop);
// The window's height at load, in twips: the page area lies below the window.
constexpr int loadHeightTwips(int picture5Top) { return (picture5Top + Picture5Height + 11) * 15; }

// The top a window of `height` at `top` takes so that its bottom is on the
// screen (twips); a window taller than the screen ends with a negative top.
int pulledUpTop(int screenHeight, int windowHeight, int top);

// The page-area command: the new window height in twips and whether the area
// shows, from the area's top (pixels) and the client height.
struct PageAreaToggle {
    int heightTwips = 0;
    bool shown = false;
};
PageAreaToggle togglePageArea(int picture2Top, int clientHeight);

// Docking the keyboard to the composer (all twips). Room below greater than
// the keyboard's height puts it below, the composer's top greater than that
// height puts it above, else only its top moves so it ends at the screen's
// bottom. Both comparisons are strict.
struct DockPlace {
    enum Kind { Below, Above, TopOnly } kind = Below;
    int left = 0, top = 0, width = 0;
};
DockPlace dockPlacement(int screenHeight, const QRect& composer, int keyboardHeight);

// The first placement when the keyboard loads: a stored width below 30 % of
// the screen puts the window at 500, 500, screen width - 1000 wide; `moved`
// says the settings have to be written.
struct LoadPlace {
    int left = 0, top = 0, width = 0;
    bool moved = false;
};
LoadPlace loadPlacement(int screenWidth, int storedLeft, int storedTop, int storedWidth);

// Toolbar tips: title and text of button Index (1..15, no 10); button 4 by
// whether a recording runs. Nothing for other numbers.
struct ToolbarTip {
    QString title, text;
};
std::optional<ToolbarTip> toolbarTip(int Index, bool recording);

} // namespace melvora
