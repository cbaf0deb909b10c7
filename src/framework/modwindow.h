// Skin application, title-bar layout, drag, grip resize and maximize of the
// skinned windows.
#pragma once

#include "framework/skinnedwindow.h"

#include <QRect>
#include <QRegion>
#include <functional>
#include <initializer_list>

class QPainter;
class QEvent;

namespace melvora {

// Applies the skin chosen by "Skin type" to a window: pictures, caption look,
// region, frame pieces and grips for its current size. Pieces the window lacks
// are skipped.
void ApplySkin(SkinnedWindow& Frm, bool Sizable);
// Sets the window's region for a skin (rounded, rectangular or none).
void SetFormRegion(SkinnedWindow& Frm, int SkinType);

// The region a skin gives a window of W x H pixels: the rectangle of the
// rounded rectangle (right and bottom exclusive, as the window system takes
// them) and its corner ellipse; `none` when the skin sets no region.
struct FormRegionShape {
    bool none = true;
    QRect rect;          // left, top, right - left, bottom - top
    int ellipseW = 0;
    int ellipseH = 0;
};
FormRegionShape formRegionShape(int skinType, int W, int H);
// The rounded-rectangle region of the window system for a shape.
QRegion roundRectRegion(const QRect& r, int ellipseW, int ellipseH);

// Title-bar layouts: resizable windows with four caption buttons, and fixed
// dialogs with a close button.
void ArrangeTitleBar(SkinnedWindow& Frm, int SkinType);
void ArrangeFixedTitleBar(SkinnedWindow& Frm);

// Called on a press on a window's title or frame: once the pointer has gone a
// drag's distance from the press with the left button held, the program moves
// the window with it until the release; a release before that is a click and
// moves nothing. The move is measured from the press event's own position and
// the window's place at that press, so motion made before a late-read press
// is handled still counts. The window's new place is the user's (MovedByUser).
void DragForm(QWidget& Frm);
// Gives the window of `w` its native window now, as its first show would.
// For a window with a parent widget (an owned window made as its owner's
// child) QWidget::winId() would also make every control of the parent a
// native window of its own, each created, mapped, exposed and flushed apart
// when the parent shows: the window is created as a show creates it instead.
void CreateNativeWindow(QWidget& w);
// Makes the window of `owner` the owner of the top-level window `w`: the
// window system keeps `w` above it. (Under X only a window of dialog or tool
// type carries its owner, so every window shown owned is made as a dialog.) `w` does not become its child and keeps
// its own life; when the owner goes, `w` has none until it is given another.
// A window already on screen takes a new owner by showing again.
void SetWindowOwner(QWidget& w, QWidget* owner);
// Runs `f` once, soon after the window of `w` is next on screen (mapped and
// exposed; under a window manager that means the manager has taken it in).
// Nothing runs when `w` goes first.
void WhenOnScreen(QWidget& w, std::function<void()> f);
// Tells the window system again, for every window on screen that has an
// owner, which window owns it: its owner, or while that is hidden the nearest
// owner up the chain that shows. A window manager links an owned window to
// its owner only while both are on screen; an owner that is hidden and shown
// again (the setup window handed from the tutorial back to the composer)
// would leave the windows it owns as ordinary windows, which a click on the
// composer buries. Owned windows of a window that just came on screen go
// above it again.
void RelinkOwnedWindows(QWidget* shown = nullptr);
// Resizes a window by the grip `Index` after the cursor went from StartPt to EndPt.
// The chrome of a fixed skinned dialog, for its event filter: the close image
// moves down-right while pressed and runs `close` when released over it;
// presses on the frame pieces and on `titlePieces` drag the window. True when
// the event was one of these (it is consumed then).
bool HandleDialogChrome(SkinnedWindow& Frm, QObject* o, QEvent* e, const std::function<void()>& close,
                        std::initializer_list<const QWidget*> titlePieces);
// Our own panel behind a dialog's controls (a skin paints its pieces over it).
void PaintDialogPanel(QPainter& p, const QRect& r);

void ResizeFromGrip(SkinnedWindow& Frm, const POINT& StartPt, const POINT& EndPt, int Index);
// Normal <-> maximized; a minimized window goes back to normal.
void ToggleMaximize(QWidget& Frm);

// The rectangle grip `Index` gives a window at `r` for a drag of (dx, dy)
// pixels; `moves` is false for an index that is no grip.
QRect gripRectangle(int Index, const QRect& r, int dx, int dy, bool* moves);
// The pixel deltas of the last grip resize.
int lastGripDx();
int lastGripDy();

} // namespace melvora
