// The skinned-window contract: a borderless window that carries the named
// pieces the window framework dresses (title backdrop, caption, caption
// buttons, frame pieces, resize grips, toolbar button templates). A window
// creates the pieces it has and leaves the others null; the framework skips
// what a window lacks.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QTimer;

namespace melvora {

// A screen position in pixels, as the cursor position is reported.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// A picture control of a skinned window. Shows its picture stretched to its
// size; a picture handed over with slice margins keeps those borders unscaled
// and stretches only the middle (plates and frame pieces with rounded ends).
class SkinImage : public QLabel {
    Q_OBJECT
public:
    explicit SkinImage(QWidget* parent = nullptr);
    void setSlice(const QMargins& m) { slice_ = m; update(); }
    QMargins slice() const { return slice_; }
protected:
    void paintEvent(QPaintEvent* e) override;
private:
    QMargins slice_;
};

class SkinnedWindow : public QWidget {
    Q_OBJECT
public:
    explicit SkinnedWindow(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::FramelessWindowHint);
    ~SkinnedWindow() override;

    // Contract pieces; null where the window has none.
    QLabel* Ibak1 = nullptr;                 // title backdrop
    QLabel* Ibak2 = nullptr;                 // caption buttons' backdrop
    std::vector<QLabel*> Ibak5;              // panel tiles (elements 0..7 are skinned)
    QLabel* lblTitle = nullptr;              // caption
    QLabel* fpic = nullptr;                  // icon
    QLabel* imgTitleClose = nullptr;
    QLabel* imgTitleMaxRestore = nullptr;
    QLabel* imgTitleMinimize = nullptr;
    QLabel* imgTitleHelp = nullptr;
    QLabel* imgTitleRestore = nullptr;
    std::array<QLabel*, 8> Winedge{};        // frame: TL, top, TR, right, BR, bottom, BL, left
    std::array<QLabel*, 8> Resizer{};        // grips: left, right, top, bottom, BR, BL, TR, TL
    QLabel* I1 = nullptr;                    // copies of the caption-button pictures
    QLabel* I2 = nullptr;
    QLabel* I3 = nullptr;

    // Skinned toolbar buttons: Btn(0) is the normal template, further elements
    // are button backgrounds (a window may have gaps); Btnup and Btndn are the
    // hover and pressed templates; Picture13 is the toolbar's back panel;
    // Timer1 resets the hover pictures.
    std::map<int, QLabel*> Btn;
    QLabel* Btnup = nullptr;
    QLabel* Btndn = nullptr;
    QWidget* Picture13 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* btn(int i) const { auto it = Btn.find(i); return it == Btn.end() ? nullptr : it->second; }

    // Grip protocol: the grip pressed, its start and end cursor positions.
    bool Resizing = false;
    POINT GripStart;
    POINT GripEnd;
    // Smallest size a grip resize leaves (the composer's 500 x 200); empty for none.
    QSize MinimumGripSize;
    // The window keeps its own look: the skins leave it alone (the score
    // editor's windows while the editor is open).
    bool KeepsOwnLook = false;

    // Called when the toolbar button faces have been loaded for a style, so
    // the window can give its button icons an ink that stands out on them.
    virtual void skinButtonsLoaded() {}

    // Whether the window is resizable by grips (composer, keyboard).
    bool sizable() const { return sizable_; }
    void setSizable(bool s) { sizable_ = s; }

    // Creates every contract piece named in `pieces` as a child control, e.g.
    // {"Ibak1","Ibak2","lblTitle","fpic","imgTitleClose","Winedge"}; "Btn" makes
    // elements 0..17, "Btn:N" element N alone.
    void createContractPieces(const QStringList& pieces);
    // The chrome of a resizable main window (composer, keyboard): title
    // pieces, caption buttons with their tips, frame, grips, the toolbar
    // button templates and Timer1. The title pieces, caption buttons, frame
    // and grips report their mouse events to this window's event filter
    // (moves over the title pieces, buttons and grips too).
    void createResizableChrome(const QString& caption, const QString& closeTip);

protected:
    // A window that comes on screen links the windows it owns to itself
    // again; one that hides hands them to its own owner meanwhile.
    bool event(QEvent* e) override;
    bool sizable_ = false;

private:
    bool relinkPending_ = false;
};

} // namespace melvora
