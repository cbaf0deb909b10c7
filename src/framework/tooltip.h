// The one shared tooltip of the program.
//
// Every window with toolbar tips arms it from its hover handler: it fills
// TipTitle, TipText and TipHwnd, calls InitToolTip and hands the hovered
// button's window to SharedToolTip->ShowToolTip. ExToolTip then watches that
// window (an event filter, see tooltiphook.h), counts the hover timer's ticks
// while the cursor rests, shows a small owner-drawn tip beside the cursor and
// removes it after KillTime ticks, on a click or when the pointer leaves.
#pragma once

#include "framework/framework.h"
#include "framework/tooltipgeometry.h"
#include "framework/tooltiphook.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

namespace melvora {

// Interval asked of the hover timer. The tick counts (DelayTime, KillTime)
// assume the classic timer resolution of about 15.6 ms: 15 rest ticks come to
// a quarter second, 200 ticks to about three seconds.
constexpr int HoverTickMs = 16;

// The tip's background (BackStyle): a solid BackColor, a gradient running
// left to right, or Picture tiled; any other number is a gradient running top
// to bottom.
namespace TipBack {
constexpr int Solid = 1, LeftToRight = 2, Picture = 4;
}

// The icon a tip shows (TipHwnd, ShowToolTip's Icon): none, or one of the
// three the tooltip draws itself; any other number is a handle from
// registerTipIcon().
namespace TipIcon {
constexpr int32_t None = 0, Information = 1, Warning = 2, Error = 3;
}

// The tip window: a frameless tool window that never takes the focus and
// shows the picture composed for it.
class ToolTipWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolTipWindow(bool shadow);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
protected:
    void paintEvent(QPaintEvent* e) override;
private:
    QImage picture_;
};

class ExToolTip : public HookReceiver {
public:
    ExToolTip();
    ~ExToolTip() override;
    ExToolTip(const ExToolTip&) = delete;
    ExToolTip& operator=(const ExToolTip&) = delete;

    // Receiver of the watched windows' messages; acts on uMsg alone.
    void zSubclass_Proc(bool bBefore, bool& bHandled, qintptr& lReturn, QObject*& hWnd, int& uMsg,
                        QEvent*& wParam, qintptr& lParam) override;

    // ---- properties: the setters store, nothing else
    bool Alive() const { return alive_; }
    void setAlive(bool v) { alive_ = v; }
    bool Shadow() const { return shadow_; }
    void setShadow(bool v) { shadow_ = v; }
    QFont& Font() { return font_; }
    void setFont(const QFont& f) { font_ = f; }
    int IconSize() const { return iconSize_; }
    void setIconSize(int v) { iconSize_ = v; }
    int ToolTipStyle() const { return style_; }
    void setToolTipStyle(int v) { style_ = v; }
    uint32_t TextColor() const { return textColor_; }
    void setTextColor(uint32_t v) { textColor_ = v; }
    uint32_t GradientColorStart() const { return gradStart_; }
    void setGradientColorStart(uint32_t v) { gradStart_ = v; }
    uint32_t GradientColorEnd() const { return gradEnd_; }
    void setGradientColorEnd(uint32_t v) { gradEnd_ = v; }
    uint32_t BackColor() const { return backColor_; }
    void setBackColor(uint32_t v) { backColor_ = v; }
    int BackStyle() const { return backStyle_; }
    void setBackStyle(int v) { backStyle_ = v; }
    int DelayTime() const { return delayTime_; }
    void setDelayTime(int v) { delayTime_ = v; }
    int KillTime() const { return killTime_; }
    void setKillTime(int v) { killTime_ = v; }
    const QPixmap& Picture() const { return picture_; }
    void setPicture(const QPixmap& p) { picture_ = p; }

    // Arms the tip for `hWnd`, or, when a tip window is up, removes it and
    // arms nothing. Opacity is a percentage, clamped to 0..100.
    void ShowToolTip(QWidget* hWnd, const QString& Title, const QString& Text, int Icon, int& Opacity);

    // Where the cursor is and which window lies under it; the primary
    // screen's size. Tests install their own.
    struct Environment {
        std::function<QPoint()> cursorPos;
        std::function<QWidget*(QPoint)> windowAt;
        std::function<QSize()> screenSize;
    };
    void setEnvironment(Environment env) { env_ = std::move(env); }

    // ---- state, for tests and the demo
    ToolTipWindow* tipWindow() const { return tipWindow_; }
    QWidget* owner() const { return owner_; }
    bool tracking() const { return tracking_; }
    bool shown() const { return shown_; }
    int tickCounter() const { return counter_; }
    int opacity() const { return opacity_; }
    QSize tipSize() const { return {tipW_, tipH_}; }
    QString title() const { return title_; }
    QString text() const { return text_; }
    int hoverTimerId() const { return timerId_; }
    // Where the icon was drawn in the tip picture (empty without an icon).
    QRect iconRect() const { return iconRect_; }
    const WindowHookTable& hooks() const { return hooks_; }
    // One hover-timer tick, as the owner's timer delivers it.
    void hoverTick() { onTimer(); }

    // Resets every property to its initial value.
    void Class_Initialize();

    // The translated colour of an OLE colour value (system colours looked up).
    static QColor TranslateColor(uint32_t oleColor);

    // Composes the tip picture for a body of size `body` with the given
    // offsets (the back buffer); outside the shape is transparent.
    QImage ComposeTip(QSize body, int hOffset, int vOffset);

private:
    bool ArmOrHideTip();
    bool CreateTipWindow();
    void DrawTipContent(QImage& buffer, const QRegion& shape, int d);
    void DrawTipText(QPainter& p, const QString& s, bool IsTitle, const QString& title, int d);
    void DrawGradient(QPainter& p, const QRect& r, bool Horizontal);
    bool IsCursorOverOwner(QWidget* window) const;

    void onMouseMove();
    void onTimer();
    void onMouseActivate();
    void onMouseLeave();
    void onOwnerGone();
    void startHoverTimer();
    void stopHoverTimer();
    void destroyTipWindow();

    // public properties
    bool alive_ = false;
    bool shadow_ = false;
    QFont font_;
    int iconSize_ = 16;
    int style_ = TipLook::Rectangle;   // TipLook (Standard draws as Balloon)
    uint32_t textColor_ = 0x80000012;
    uint32_t gradStart_ = 0x80000018;
    uint32_t gradEnd_ = 0x80000001;
    uint32_t backColor_ = 0x80000018;
    int backStyle_ = TipBack::Solid;
    int delayTime_ = 10;
    int killTime_ = 500;
    QPixmap picture_;

    // hover state
    QPoint cursorNow_, cursorBefore_;
    int counter_ = 0;
    QPointer<QWidget> owner_;
    const QObject* ownerObject_ = nullptr;   // only compared, never used: tells its destruction apart
    WindowHookTable hooks_;
    QPointer<ToolTipWindow> tipWindow_;
    int tipLeft_ = 0, tipTop_ = 0, vOffset_ = 0, hOffset_ = 0;
    int tipW_ = 0, tipH_ = 0;
    bool tracking_ = false;
    bool shown_ = false;
    int opacity_ = 100;
    QString title_, text_;
    int icon_ = 0;
    QRect iconRect_;
    QPointer<QObject> timerOwner_;
    int timerId_ = 0;
    Environment env_;
};

// ---- hand-over globals
extern ExToolTip* SharedToolTip;   // created by the composer window's load
extern QString TipText;            // text of the next tip
extern QString TipTitle;           // its short title
extern int32_t TipHwnd;            // icon of the next tip (TipIcon), else registerTipIcon()
extern bool TipShowing;            // a hover handler armed a tip; cleared when the pointer leaves
extern int16_t ToolTextType;       // "ToolText type" (TipLook)

// Creates SharedToolTip (once); ReleaseSharedToolTip ends it.
ExToolTip& CreateSharedToolTip();
void ReleaseSharedToolTip();

// Sets the configuration every tip starts from; does nothing while there is
// no SharedToolTip.
void InitToolTip();

// The end of every hover handler: with "ToolText type" 2 the control shows
// TipText as its plain tooltip; otherwise its plain tooltip is emptied and the
// shared tooltip is armed for `window` with TipTitle, TipText and TipHwnd.
// With `sharedInEveryStyle` the shared tooltip is armed in style 2 as well,
// beside the control's plain tooltip.
void ShowHoverTip(QWidget* control, QWidget* window, bool sharedInEveryStyle = false);
// Lets `control` show its own plain tooltip or none, never its panel's.
void keepOwnTipOnly(QWidget* control);

// Icons: TipIcon's Information, Warning and Error are drawn by the tooltip
// itself; a caller's own picture gets a handle here. Unknown handles draw nothing.
int32_t registerTipIcon(const QPixmap& pixmap);
QPixmap tipIconPixmap(int32_t handle, int size);

// How well an icon reads on `background`: the contrast ratio (1 to 21) of the
// darker-or-lighter tenth of its visible pixels against it. A tip draws an
// icon below MinIconContrast with an outline in its ink.
double iconContrast(const QImage& icon, const QColor& background);
constexpr double MinIconContrast = 3.0;

} // namespace melvora
