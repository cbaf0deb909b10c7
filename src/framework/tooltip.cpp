#include "framework/tooltip.h"

#include "framework/framework.h"
#include "platform/basic.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QTimerEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <map>

namespace melvora {

// ------------------------------------------------------------ hand-over globals

ExToolTip* SharedToolTip = nullptr;
QString TipText;
QString TipTitle;
int32_t TipHwnd = TipIcon::None;
bool TipShowing = false;
int16_t ToolTextType;   // start value: resetFrameworkState()

ExToolTip& CreateSharedToolTip()
{
    if (!SharedToolTip) SharedToolTip = new ExToolTip;
    return *SharedToolTip;
}

void ReleaseSharedToolTip()
{
    delete SharedToolTip;
    SharedToolTip = nullptr;
}

void InitToolTip()
{
    if (!SharedToolTip) return;
    ExToolTip& t = *SharedToolTip;
    t.setDelayTime(15);
    t.setKillTime(200);
    t.setBackColor(0x80000018);
    t.setTextColor(0x80000012);
    t.setGradientColorStart(0x80000018);
    t.setGradientColorEnd(0x80000001);
    t.setBackStyle(TipBack::Solid);
    t.Font().setFamily(QStringLiteral("Arial"));
    t.setShadow(true);
    t.setToolTipStyle(ToolTextType);
}

namespace {

// A control whose tip the hover handlers give shows its own tip or none: an
// empty tooltip text never lets the tooltip of the panel behind it show
// (over a toolbar button that would be the strip's "Right click for menu").
class OwnTipOnly : public QObject {
public:
    static constexpr const char* Name = "melvoraOwnTipOnly";
    explicit OwnTipOnly(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(Name)); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip || !o->isWidgetType()) return false;
        if (!static_cast<QWidget*>(o)->toolTip().isEmpty()) return false;
        e->accept();
        return true;
    }
};

} // namespace

void keepOwnTipOnly(QWidget* control)
{
    // Found by name: the filter has no meta-object of its own, so a search by
    // type would take any child for it.
    if (!control || control->findChild<QObject*>(QLatin1String(OwnTipOnly::Name), Qt::FindDirectChildrenOnly)) return;
    control->installEventFilter(new OwnTipOnly(control));
}

void ShowHoverTip(QWidget* control, QWidget* window, bool sharedInEveryStyle)
{
    keepOwnTipOnly(control);
    if (ToolTextType == TipLook::Standard) {
        if (control) control->setToolTip(TipText);
        if (!sharedInEveryStyle) return;
    } else if (control) {
        control->setToolTip(QString());
    }
    if (!SharedToolTip) return;
    int opacity = 100;
    SharedToolTip->ShowToolTip(window, TipTitle, TipText, TipHwnd, opacity);
}

// ------------------------------------------------------------------- icons

namespace {

std::map<int32_t, QPixmap>& iconRegistry()
{
    static std::map<int32_t, QPixmap> icons;
    return icons;
}

// Our own art for the three built-in icons, drawn at the asked size.
QPixmap builtInIcon(int32_t which, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF box(0.5, 0.5, s - 1, s - 1);
    QPen outline(QColor(40, 40, 40), std::max(1.0, s / 16));
    if (which == TipIcon::Warning) {
        QPainterPath tri;
        tri.moveTo(s / 2, 0.5);
        tri.lineTo(s - 0.5, s - 0.5);
        tri.lineTo(0.5, s - 0.5);
        tri.closeSubpath();
        p.setPen(QPen(QColor(120, 90, 0), std::max(1.0, s / 16)));
        p.setBrush(QColor(255, 204, 0));
        p.drawPath(tri);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(s * 0.44, s * 0.30, s * 0.12, s * 0.38), s * 0.05, s * 0.05);
        p.drawEllipse(QRectF(s * 0.43, s * 0.75, s * 0.14, s * 0.14));
        return pm;
    }
    const QColor fill = which == TipIcon::Error ? QColor(210, 40, 40) : QColor(30, 100, 210);
    p.setPen(outline);
    p.setBrush(fill);
    p.drawEllipse(box);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (which == TipIcon::Error) {
        QPen cross(Qt::white, std::max(1.5, s / 8), Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    } else {
        p.drawEllipse(QRectF(s * 0.42, s * 0.18, s * 0.16, s * 0.16));
        p.drawRect(QRectF(s * 0.43, s * 0.40, s * 0.14, s * 0.42));
    }
    return pm;
}

} // namespace

int32_t registerTipIcon(const QPixmap& pixmap)
{
    auto& reg = iconRegistry();
    // The same picture again (a hover handler registers on every hover) keeps its handle.
    for (const auto& [handle, pm] : reg)
        if (!pixmap.isNull() && pm.cacheKey() == pixmap.cacheKey()) return handle;
    const int32_t handle = reg.empty() ? 0x100 : reg.rbegin()->first + 1;
    reg[handle] = pixmap;
    return handle;
}

QPixmap tipIconPixmap(int32_t handle, int size)
{
    if (size <= 0 || size > 256) return {};
    if (handle >= TipIcon::Information && handle <= TipIcon::Error) return builtInIcon(handle, size);
    const auto& reg = iconRegistry();
    auto it = reg.find(handle);
    if (it == reg.end() || it->second.isNull()) return {};
    return it->second;
}

// ------------------------------------------------------------ icon contrast

namespace {
double relativeLuminance(const QColor& c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrastRatio(double l1, double l2)
{
    if (l1 < l2) std::swap(l1, l2);
    return (l1 + 0.05) / (l2 + 0.05);
}

// The colour under the icon's place: the background as drawn so far.
QColor tipBackgroundAt(const QImage& buffer, const QRect& at)
{
    const QPoint c = at.center();
    return buffer.rect().contains(c) ? buffer.pixelColor(c) : QColor(Qt::white);
}

// Draws the icon's shape in `ink`, one pixel out on every side, under the icon.
void drawIconOutline(QPainter& p, const QPixmap& pm, const QRect& at, const QColor& ink)
{
    QImage shape = pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(at.size());
    {
        QPainter q(&shape);
        q.setCompositionMode(QPainter::CompositionMode_SourceIn);
        q.fillRect(shape.rect(), ink);
    }
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) p.drawImage(at.topLeft() + QPoint(dx, dy), shape);
}
} // namespace

double iconContrast(const QImage& icon, const QColor& background)
{
    // The contrast of the icon's darkest-against-background pixels that
    // carry a visible part of it: the ink a reader picks the shape out by.
    const QImage img = icon.convertToFormat(QImage::Format_ARGB32);
    const double lb = relativeLuminance(background);
    std::vector<double> ratios;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ratios.push_back(contrastRatio(relativeLuminance(c), lb));
        }
    if (ratios.empty()) return 1.0;
    // The best tenth of the shape decides: a few dark pixels in a light
    // picture do not make it read.
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    return ratios[ratios.size() / 10];
}

// ----------------------------------------------------------- the tip window

ToolTipWindow::ToolTipWindow(bool shadow)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                           | (shadow ? Qt::WindowFlags() : Qt::NoDropShadowWindowHint))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("ZQT-EXTOOLTIP"));
}

void ToolTipWindow::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void ToolTipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

// ------------------------------------------------------------------ ExToolTip

ExToolTip::ExToolTip() : hooks_(*this)
{
    env_.cursorPos = [] { return QCursor::pos(); };
    env_.windowAt = [](QPoint p) { return QApplication::widgetAt(p); };
    env_.screenSize = [] {
        const QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->size() : QSize(1024, 768);
    };
    Class_Initialize();
}

ExToolTip::~ExToolTip()
{
    hooks_.UnsubclassAll();
    stopHoverTimer();
    destroyTipWindow();
}

void ExToolTip::Class_Initialize()
{
    alive_ = false;
    shadow_ = false;
    font_ = QFont();
    iconSize_ = 16;
    style_ = TipLook::Rectangle;
    textColor_ = 0x80000012;
    gradStart_ = 0x80000018;
    gradEnd_ = 0x80000001;
    backColor_ = 0x80000018;
    backStyle_ = TipBack::Solid;
    delayTime_ = 10;
    killTime_ = 500;
    picture_ = QPixmap();
}

QColor ExToolTip::TranslateColor(uint32_t oleColor)
{
    if (!(oleColor & 0x80000000u)) {
        return QColor(static_cast<int>(oleColor & 0xff), static_cast<int>((oleColor >> 8) & 0xff),
                      static_cast<int>((oleColor >> 16) & 0xff));
    }
    const QPalette pal = QApplication::palette();
    switch (oleColor & 0x7fffffffu) {
    case 1: return QColor(58, 110, 165);                       // desktop
    case 5: return pal.color(QPalette::Base);                  // window
    case 8: return pal.color(QPalette::Text);                  // window text
    case 15: return pal.color(QPalette::Button);               // button face
    case 18: return pal.color(QPalette::ButtonText);           // button text
    case 23: return pal.color(QPalette::ToolTipText);          // tooltip text
    case 24: return pal.color(QPalette::ToolTipBase);          // tooltip background
    default: return pal.color(QPalette::Window);
    }
}

void ExToolTip::ShowToolTip(QWidget* hWnd, const QString& Title, const QString& Text, int Icon, int& Opacity)
{
    hooks_.UnsubclassAll();
    owner_ = hWnd;
    ownerObject_ = hWnd;
    title_ = Title;
    text_ = Text;
    opacity_ = std::clamp(Opacity, 0, 100);
    icon_ = Icon;

    // Measure: the title in bold (a blank when it is empty), the text regular.
    if (title_.isEmpty()) title_ = QStringLiteral(" ");
    QFont bold = font_;
    bold.setBold(true);
    QFont regular = font_;
    regular.setBold(false);
    const QSize body = tipBodySize(measureTipString(bold, title_), measureTipString(regular, text_), icon_ != TipIcon::None,
                                   iconSize_, isBlankTipTitle(title_));
    tipW_ = body.width();
    tipH_ = body.height();

    if (!ArmOrHideTip()) alive_ = true;
}

bool ExToolTip::ArmOrHideTip()
{
    if (tipWindow_) {
        stopHoverTimer();
        destroyTipWindow();
        return true;
    }
    tracking_ = false;
    shown_ = false;
    // Armed: the owner is hooked and the hover timer waits for the next move.
    stopHoverTimer();
    if (owner_) {
        hooks_.InstallThunk(owner_);
        hooks_.AddHookMessage(owner_, WM_MOUSEMOVE, HookList::First);
        hooks_.AddHookMessage(owner_, WM_TIMER, HookList::First);
        hooks_.AddHookMessage(owner_, WM_MOUSEACTIVATE, HookList::First);
        hooks_.AddHookMessage(owner_, WM_MOUSELEAVE, HookList::First);
        hooks_.AddHookMessage(owner_, WM_DESTROY, HookList::First);
        owner_->setMouseTracking(true);
    }
    return false;
}

void ExToolTip::zSubclass_Proc(bool, bool&, qintptr&, QObject*& hWnd, int& uMsg, QEvent*& wParam, qintptr&)
{
    switch (uMsg) {
    case WM_MOUSEMOVE:
        onMouseMove();
        break;
    case WM_TIMER: {
        // Only our own hover timer counts; the window's other timers are its own.
        if (wParam && wParam->type() == QEvent::Timer) {
            if (static_cast<QTimerEvent*>(wParam)->timerId() != timerId_ || hWnd != timerOwner_) break;
        }
        onTimer();
        break;
    }
    case WM_MOUSEACTIVATE:
        onMouseActivate();
        break;
    case WM_MOUSELEAVE:
        onMouseLeave();
        break;
    case WM_DESTROY:
        // The tip window going ends the tip; the watched window going takes
        // its tip with it.
        if (hWnd && hWnd == ownerObject_) {
            ownerObject_ = nullptr;
            onOwnerGone();
        } else {
            alive_ = false;
        }
        break;
    default:
        break;
    }
}

bool ExToolTip::IsCursorOverOwner(QWidget* window) const
{
    if (!window || !env_.cursorPos || !env_.windowAt) return false;
    QWidget* at = env_.windowAt(env_.cursorPos());
    // A label on the owner is a widget of its own here; it still counts as
    // the owner. A control on it (a check box, a button) does not.
    return at && isPartOfHookedWindow(at, window);
}

void ExToolTip::onMouseMove()
{
    if (IsCursorOverOwner(owner_)) {
        if (!tracking_) {
            tracking_ = true;
            startHoverTimer();
        }
    } else {
        tracking_ = false;   // the next tick that finds the cursor off the owner stops the timer
    }
}

void ExToolTip::onTimer()
{
    if (tracking_ && !shown_) {
        cursorBefore_ = cursorNow_;
        if (env_.cursorPos) cursorNow_ = env_.cursorPos();
        if (cursorNow_ == cursorBefore_) {
            ++counter_;
            if (counter_ > delayTime_) {
                counter_ = 0;
                if (alive_) {
                    CreateTipWindow();
                    shown_ = true;
                }
                return;
            }
        } else {
            counter_ = 0;
        }
    }
    if (!IsCursorOverOwner(owner_)) {
        stopHoverTimer();
        destroyTipWindow();
        tracking_ = false;
        shown_ = false;
        Class_Initialize();
    } else if (counter_ >= killTime_) {
        destroyTipWindow();
        Class_Initialize();
    } else if (tracking_ && tipWindow_) {
        ++counter_;
    }
}

void ExToolTip::onMouseLeave()
{
    // The pointer left the watched window (or the window was hidden): the
    // tip goes at once, as the next hover tick would take it, so that the
    // next button's hover handler finds no tip in the way.
    if (IsCursorOverOwner(owner_)) return;
    if (!tracking_ && !tipWindow_ && !timerId_) return;
    onOwnerGone();
}

void ExToolTip::onOwnerGone()
{
    stopHoverTimer();
    destroyTipWindow();
    tracking_ = false;
    shown_ = false;
    Class_Initialize();
}

void ExToolTip::onMouseActivate()
{
    stopHoverTimer();
    destroyTipWindow();
    tracking_ = false;
    Class_Initialize();
    alive_ = true;
}

void ExToolTip::startHoverTimer()
{
    stopHoverTimer();
    if (!owner_) return;
    timerOwner_ = owner_.data();
    timerId_ = owner_->startTimer(HoverTickMs, Qt::PreciseTimer);
}

void ExToolTip::stopHoverTimer()
{
    if (timerOwner_ && timerId_) timerOwner_->killTimer(timerId_);
    timerOwner_ = nullptr;
    timerId_ = 0;
}

void ExToolTip::destroyTipWindow()
{
    // Deleting the window reports WM_DESTROY through its hook while it is hooked.
    delete tipWindow_.data();
    tipWindow_ = nullptr;
}

bool ExToolTip::CreateTipWindow()
{
    const QSize screen = env_.screenSize ? env_.screenSize() : QSize(1024, 768);
    const TipPlacement place = placeTip(cursorNow_, {tipW_, tipH_}, screen, style_);
    tipLeft_ = place.tipLeft;
    tipTop_ = place.tipTop;
    hOffset_ = place.hOffset;
    vOffset_ = place.vOffset;
    if (tipW_ <= 0 || tipH_ <= 0) return false;

    auto* w = new ToolTipWindow(shadow_);
    w->setGeometry(place.window);
    if (style_ != TipLook::Rectangle) w->setMask(tipShape({tipW_, tipH_}, hOffset_, vOffset_, style_));
    w->setPicture(ComposeTip({tipW_, tipH_}, hOffset_, vOffset_));
    // Opacity through the window itself; nothing of the screen behind is read.
    if (opacity_ < 100) w->setWindowOpacity(opacity_ / 100.0);
    QToolTip::hideText();   // a plain tooltip still up would cover ours
    w->show();
    tipWindow_ = w;
    hooks_.InstallThunk(w);
    hooks_.AddHookMessage(w, WM_DESTROY, HookList::First);
    return true;
}

QImage ExToolTip::ComposeTip(QSize body, int hOffset, int vOffset)
{
    const QSize size(body.width(), body.height() + std::abs(vOffset));
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 4096 || size.height() > 4096) return {};
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    const QRegion shape = tipShape(body, hOffset, vOffset, style_ == TipLook::Rectangle ? TipLook::Rectangle : TipLook::Balloon);
    DrawTipContent(buffer, shape, tipBodyTop(vOffset));
    return buffer;
}

void ExToolTip::DrawTipContent(QImage& buffer, const QRegion& shape, int d)
{
    QPainter p(&buffer);
    p.setClipRegion(shape);
    const QRect all = buffer.rect();
    // Background
    if (backStyle_ == TipBack::Solid) {
        p.fillRect(all, TranslateColor(backColor_));
    } else if (backStyle_ == TipBack::Picture) {
        if (!picture_.isNull()) p.fillRect(all, QBrush(picture_));
    } else {
        DrawGradient(p, all, backStyle_ == TipBack::LeftToRight);
    }
    // The one-pixel outline along the shape
    const QColor ink = TranslateColor(textColor_);
    for (const QRect& r : tipOutline(shape)) p.fillRect(r, ink);
    // Icon, with an outline in the tip's ink where it would not read on
    // the tip's own colours (a light button picture on the pale balloon)
    iconRect_ = QRect();
    if (icon_ != TipIcon::None) {
        const QPixmap pm = tipIconPixmap(icon_, iconSize_);
        if (!pm.isNull()) {
            const QRect at(12, d + 8, iconSize_, iconSize_);
            iconRect_ = at;
            const QColor back = backStyle_ == TipBack::Solid ? TranslateColor(backColor_) : tipBackgroundAt(buffer, at);
            if (iconContrast(pm.toImage(), back) < MinIconContrast) drawIconOutline(p, pm, at, ink);
            p.drawPixmap(at, pm);
        }
    }
    // Title, then text
    DrawTipText(p, title_, true, QString(), d);
    DrawTipText(p, text_, false, title_, d);
}

void ExToolTip::DrawTipText(QPainter& p, const QString& s, bool IsTitle, const QString& title, int d)
{
    QFont f = font_;
    f.setBold(IsTitle);
    p.setFont(f);
    p.setPen(TranslateColor(textColor_));
    const bool hasIcon = icon_ != TipIcon::None;
    QPoint origin;
    if (IsTitle) {
        origin = tipTitleOrigin(hasIcon, iconSize_, d);
    } else {
        QFont regular = font_;
        regular.setBold(false);
        const int th = measureTipString(regular, title).height;
        origin = tipTextOrigin(hasIcon, iconSize_, d, th, isBlankTipTitle(title));
    }
    const QFontMetrics fm(f);
    const QStringList lines = tipLines(s);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPoint(origin.x(), origin.y() + i * fm.height() + fm.ascent()), lines[i]);
}

void ExToolTip::DrawGradient(QPainter& p, const QRect& r, bool Horizontal)
{
    const QColor start = TranslateColor(gradStart_);
    const QColor end = TranslateColor(gradEnd_);
    auto ole = [](const QColor& c) {
        return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8)
               | (static_cast<uint32_t>(c.blue()) << 16);
    };
    gradStart_ = ole(start);
    gradEnd_ = ole(end);
    const int n = Horizontal ? r.width() : r.height();
    if (n <= 0) return;
    const float sr = static_cast<float>(end.red() - start.red()) / static_cast<float>(n);
    const float sg = static_cast<float>(end.green() - start.green()) / static_cast<float>(n);
    const float sb = static_cast<float>(end.blue() - start.blue()) / static_cast<float>(n);
    for (int i = 0; i <= n; ++i) {
        auto comp = [i](int base, float step) {
            return std::clamp(static_cast<int>(roundHalfEven(base + step * static_cast<float>(i))), 0, 255);
        };
        p.setPen(QColor(comp(start.red(), sr), comp(start.green(), sg), comp(start.blue(), sb)));
        if (Horizontal) p.drawLine(r.left() + i, r.top(), r.left() + i, r.bottom());
        else p.drawLine(r.left(), r.top() + i, r.right(), r.top() + i);
    }
}

} // namespace melvora
