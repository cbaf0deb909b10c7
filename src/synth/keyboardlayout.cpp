/*
 * Works out the geometry of the keyboard window and the toolbar's tip texts, purely from arguments
 * and constants; no widget is touched and callers apply the returned values. Both key layouts fill
 * a KeyPlaces, which keyAt searches to turn a point into a key index. Key rectangles are in twips,
 * 15 to a pixel, while panels and docking use whole pixels.
 */
#include "synth/keyboardlayout.h"

namespace melvora {

KeyPlaces initialKeyLayout()
{
    KeyPlaces L;
    L[0].key = QRectF(0, -15, 345, 1800);
    L[0].label = QRectF(15, 1125, 315, 240);
    for (int i = 1; i < KeyCount; ++i) {
        // Each key is placed from its left neighbour, so the loop must run upwards from key 0.
        const QRectF& prev = L[size_t(i - 1)].key;
        KeyPlace& k = L[size_t(i)];
        if (isBlackKey(i)) {
            k.key = QRectF(prev.left() + 120, -450, 210, 1200);
            k.label = QRectF(k.key.left(), 600, 210, 240);
        } else {
            // Neighbours overlap by 15. After a white key at 0 the next white starts at 345 - 15 =
            // 330, but with a black key between them at 120 + 210 - 15 = 315.
            k.key = QRectF(prev.left() + prev.width() - 15, -15, 345, 1800);
            k.label = QRectF(k.key.left() + 15, 1125, 315, 240);
        }
    }
    return L;
}

KeyPlaces layoutKeys(double innerWidthTwips, int boxHeightPixels)
{
    // An inner width of 8970 gives w = 345, the white width of initialKeyLayout, yet black keys
    // become 241.5 wide instead of 210.
    const double w = innerWidthTwips / 26.0;
    const double whiteHeight = (boxHeightPixels - 1) * 15.0;
    KeyPlaces L;
    L[0].key = QRectF(0, -15, w, whiteHeight);
    L[0].label = QRectF(15, 1125, w - 30, 240);
    for (int i = 1; i < KeyCount; ++i) {
        const QRectF& prev = L[size_t(i - 1)].key;
        KeyPlace& k = L[size_t(i)];
        if (isBlackKey(i)) {
            k.key = QRectF(prev.left() + 120, -450, 0.7 * w, 1200);
            k.label = QRectF(k.key.left(), 600, w - 30, 240);
        } else {
            k.key = QRectF(prev.left() + prev.width() - 15, -15, w, whiteHeight);
            k.label = QRectF(k.key.left() + 15, 1125, w - 30, 240);
        }
    }
    return L;
}

int keyAt(const KeyPlaces& L, double x, double y)
{
    // Rectangles overlap, so the search runs downwards: a black key is found before the lower
    // white key it covers. Below its bottom edge at 750 the white key is hit. Right and bottom
    // edges are exclusive.
    for (int i = KeyCount - 1; i >= 0; --i) {
        const QRectF& r = L[size_t(i)].key;
        if (x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom()) return i;
    }
    return -1;
}

SynthPanels layoutPanels(int clientWidth, int edgeLeft, int edgeRight, int edgeTop)
{
    SynthPanels P;
    P.Picture6 = QRect(edgeLeft, edgeTop, clientWidth - edgeLeft - edgeRight, Picture6Height);
    P.Picture5 = QRect(P.Picture6.left(), P.Picture6.top() + Picture6Height, P.Picture6.width(), Picture5Height);
    P.Picture1 = QRect(6, 12, P.Picture6.width() - 12, Picture5Height - 12);
    P.Picture2 = QRect(P.Picture5.left(), P.Picture5.top() + Picture5Height + 2, P.Picture5.width(), Picture2Height);
    P.page = QRect(0, 22, P.Picture2.width() - 1, Picture2Height - 22);
    P.Image1Width = P.Picture5.width() + 222;
    return P;
}

// The smaller of the two tops: screen 1080, window 400 and top 800 give 680. A window taller than
// the screen gets a negative top.
int pulledUpTop(int screenHeight, int windowHeight, int top)
{
    return screenHeight - windowHeight < top ? screenHeight - windowHeight : top;
}

// The page area counts as open when at least 30 pixels of client height lie below picture2Top.
// With top 200 and height 300 it closes, giving 208 * 15 = 3120 twips and false.
PageAreaToggle togglePageArea(int picture2Top, int clientHeight)
{
    if (picture2Top + 30 <= clientHeight) return {(picture2Top + 8) * 15, false};
    return {(picture2Top + Picture2Height + 10) * 15, true};
}

DockPlace dockPlacement(int screenHeight, const QRect& c, int kbHeight)
{
    // Below is preferred to above, and an exact fit counts as no room in either place.
    const int roomBelow = screenHeight - c.top() - c.height();
    if (roomBelow > kbHeight) return {DockPlace::Below, c.left(), c.top() + c.height(), c.width()};
    if (c.top() > kbHeight) return {DockPlace::Above, c.left(), c.top() - kbHeight, c.width()};
    return {DockPlace::TopOnly, 0, screenHeight - kbHeight, 0};
}

// On a 1920 screen, widths from 576 to 7680 are kept.
LoadPlace loadPlacement(int screenWidth, int left, int top, int width)
{
    // Too narrow, or wider than any screen set holds: the standard place.
    if (0.3 * screenWidth > width || double(width) > 4.0 * screenWidth) return {500, 500, screenWidth - 1000, true};
    return {left, top, width, false};
}

// Only index 4 depends on recording; an index without a case, such as 10, gives no tip.
std::optional<ToolbarTip> toolbarTip(int Index, bool recording)
{
    auto tip = [](const char* t, const char* x) {
        return ToolbarTip{QString::fromLatin1(t), QString::fromLatin1(x)};
    };
    switch (Index) {
    case 1: return tip("Open", "Open Keyboard File (key)");
    case 2: return tip("Save", "Save Keyboard File (key)");
    case 3: return tip("Edit", "Edit or Create Keyboard File");
    case 4: return recording ? tip("Stop", "Stop Keyboard Recording") : tip("Record/", "Start Keyboard Recording");
    case 5: return tip("Save", "Save Recording as SNG file");
    case 6: return tip("Loop", "Play Continuous Loop");
    case 7: return tip("Play", "Play Keyboard Recording");
    case 8: return tip("Pause", "Pause Playback");
    case 9: return tip("Stop", "Stop Playback");
    case 11: return tip("Editing Toolbar", "Show/Hide Editing Toolbar");
    case 12: return tip("Recording Studio", "Open Recording Studio");
    case 13: return tip("No Sound", "Stop All Sound");
    case 14: return tip("Help", "Open Help File");
    case 15: return tip("Close", "Close Keyboard");
    default: return std::nullopt;
    }
}

} // namespace melvora
