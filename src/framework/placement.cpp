#include "framework/placement.h"

#include "platform/basic.h"
#include "platform/settings.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QMoveEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace melvora {

namespace {
std::optional<int> storedNumber(const QString& key)
{
    if (!settings().contains(SettingsSection, key)) return std::nullopt;
    const ParsedNumber n = parseNumber(GetSetting(key));
    if (!n.hasNumber) return std::nullopt;
    return toInt32(n.value);
}
} // namespace

QPoint StoredPlacement(const QString& leftKey, const QString& topKey, QPoint fallback, QSize size)
{
    QPoint at = fallback;
    if (const auto v = storedNumber(leftKey)) at.setX(twipsToPixels(*v));
    if (const auto v = storedNumber(topKey)) at.setY(twipsToPixels(*v));
    const QRect wanted(at, size.expandedTo(QSize(1, 1)));
    const auto screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        if (s->availableGeometry().intersects(wanted)) return at;
    // Off every screen (a screen that is gone, a value out of range): onto the
    // primary screen, as near the stored place as it fits.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return at;
    const QRect area = primary->availableGeometry();
    const int x = std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - wanted.width() + 1));
    const int y = std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - wanted.height() + 1));
    return {x, y};
}

void RestorePlacement(QWidget& w, const QString& leftKey, const QString& topKey, QPoint fallback)
{
    w.move(StoredPlacement(leftKey, topKey, fallback, w.size()));
}

namespace {
// Where the program last put a window, and where the user had it before.
constexpr const char* ProgramPlaceProperty = "melvoraProgramPlace";
constexpr const char* UserPlaceProperty = "melvoraUserPlace";
} // namespace

void SavePlacement(const QWidget& w, const QString& leftKey, const QString& topKey)
{
    QPoint at = w.pos();
    const QVariant byProgram = w.property(ProgramPlaceProperty);
    const QVariant byUser = w.property(UserPlaceProperty);
    // Where the program put it, unless the user has moved it since (away
    // and back there).
    if (byProgram.isValid() && byUser.isValid() && byProgram.toPoint() == at && !MovedByUser(w)) at = byUser.toPoint();
    SaveSetting(leftKey, QString::number(pixelsToTwips(at.x())));
    SaveSetting(topKey, QString::number(pixelsToTwips(at.y())));
}

void PlaceByProgram(QWidget& w, QPoint at)
{
    const QVariant byProgram = w.property(ProgramPlaceProperty);
    // Moved by the user since the program last placed it (or never placed
    // by the program): where it stands now is the user's place.
    if (!byProgram.isValid() || byProgram.toPoint() != w.pos() || MovedByUser(w))
        w.setProperty(UserPlaceProperty, w.pos());
    // Placed where it stands: no move, but the place is the program's now.
    if (w.pos() == at) ForgetUserMove(w);
    w.move(at);
    w.setProperty(ProgramPlaceProperty, w.pos());
}

namespace {

// Follows one window: the places the program asked for (a move of the widget
// by the program reaches it as a move event the program sent) and the
// window system's notices of where the window stands (move events of its
// native window, sent by the window system). A notice is the answer to what
// the program asked when it gives a place asked for and not yet answered, or
// the first one after a request or a show (the window manager's adjustment:
// a frame, its placement on map). A notice of the place the window already
// has moves nothing; any other notice is a move by the user.
class MoveWatch : public QObject {
public:
    explicit MoveWatch(QWidget& w) : QObject(&w), w_(&w)
    {
        setObjectName(QLatin1String(Name));
        w.installEventFilter(this);
        watchHandle();
    }
    static MoveWatch* of(const QWidget& w)
    {
        return w.findChild<MoveWatch*>(QLatin1String(Name), Qt::FindDirectChildrenOnly);
    }

    bool user = false;      // the window stands where the user moved it
    bool driving = false;   // the program moves it for the user (its own drag)

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_) {
            switch (e->type()) {
            case QEvent::Move:
                if (!e->spontaneous() && w_->isWindow()) asked(w_->pos());
                break;
            case QEvent::Show:
                watchHandle();
                if (!e->spontaneous()) {
                    mapping_ = true;
                    // Shown again where it stood when hidden: it keeps that place.
                    if (hiddenAt_ && *hiddenAt_ != w_->pos()) hiddenAt_.reset();
                    keep_ = hiddenAt_;
                    hiddenAt_.reset();
                }
                break;
            case QEvent::Hide:
                if (!e->spontaneous() && w_->isWindow()) hiddenAt_ = w_->pos();
                break;
            case QEvent::WinIdChange:
                watchHandle();
                break;
            default:
                break;
            }
        } else if (o == handle_) {
            // The place the notice gives (the window's own place may already
            // be a later one), with the window manager's frame.
            if (e->type() == QEvent::Move && e->spontaneous())
                notice(static_cast<QMoveEvent*>(e)->pos() + (handle_->framePosition() - handle_->position()));
            // On screen where it was asked: no other place comes. (Where
            // the window manager placed it elsewhere, its notice follows.)
            else if (e->type() == QEvent::Expose && handle_->isExposed() && handle_->framePosition() == w_->pos())
                mapping_ = false;
        }
        return false;
    }

private:
    static constexpr const char* Name = "melvoraMoveWatch";
    // A request not answered after this long had no answer (a window manager
    // that keeps the window where it is sends no new place).
    static constexpr int AnswerWithinMs = 5000;

    struct Request {
        QPoint at;
        QDeadlineTimer expires;
    };

    void watchHandle()
    {
        QWindow* h = w_ ? w_->windowHandle() : nullptr;
        if (!h || h == handle_) return;
        if (handle_) handle_->removeEventFilter(this);
        handle_ = h;
        h->installEventFilter(this);
        lastNotice_ = h->framePosition();
    }

    void asked(QPoint at)
    {
        keep_.reset();
        hiddenAt_.reset();
        user = driving;
        if (driving) userPlace_ = at;
        programPlace_ = driving ? std::nullopt : std::optional<QPoint>(at);
        // The place the window system last gave, nothing else asked since:
        // nothing new to answer. (Asked back there before an earlier request
        // was answered, both answers may still come.)
        while (!pending_.empty() && pending_.front().expires.hasExpired()) pending_.pop_front();
        if (at == lastNotice_ && handle_ && handle_->handle() && pending_.empty()) return;
        pending_.push_back({at, QDeadlineTimer(AnswerWithinMs)});
        if (pending_.size() > 16) pending_.pop_front();
    }

    void notice(QPoint at)
    {
        const QPoint before = std::exchange(lastNotice_, at);
        while (!pending_.empty() && pending_.front().expires.hasExpired()) pending_.pop_front();
        // A place asked for: answered, with every request before it.
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i].at != at) continue;
            pending_.erase(pending_.begin(), pending_.begin() + long(i) + 1);
            mapping_ = false;
            return;
        }
        // The place the window already has: the one the window system last
        // gave, the window's own, or the one the program last gave it and
        // nobody has moved it from since. Nobody moved the window. A window
        // manager repeats the place when it restacks the window (a tip or
        // dialog over it closing, another window raised), and Qt passes the
        // repeat on as a move while the window stands elsewhere than the
        // program last asked (placed on map by the window manager, moved by
        // the user) or has asked for a new place not yet answered, which
        // stays awaited. Shown, the window was put where it stood.
        if (at == before || at == w_->pos() || at == programPlace_) {
            if (mapping_) {
                mapping_ = false;
                keep_.reset();
            }
            return;
        }
        // The window manager's answer to the oldest request, or to the show.
        const bool shown = mapping_;
        if (!pending_.empty() || mapping_) {
            if (!pending_.empty()) pending_.pop_front();
            mapping_ = false;
            // A window hidden and shown again where it stood (a new owner
            // is told the window system on a new map) keeps the place the
            // program gave it: a window manager that places it anew on map,
            // e.g. wholly onto the screen, is undone.
            const std::optional<QPoint> keep = std::exchange(keep_, std::nullopt);
            if (shown && !user && keep && at != *keep)
                QMetaObject::invokeMethod(
                    this,
                    [this, to = *keep] {
                        if (w_ && !user && w_->isVisible()) w_->move(to);
                    },
                    Qt::QueuedConnection);
            // A window the user moved, shown again, stays where the user
            // put it: a window manager that places it anew on map is undone.
            if (shown && user && at != userPlace_)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!w_ || !user) return;
                        driving = true;
                        w_->move(userPlace_);
                        driving = false;
                    },
                    Qt::QueuedConnection);
            return;
        }
        user = true;
        userPlace_ = at;
        programPlace_.reset();
    }

    QPointer<QWidget> w_;
    QPointer<QWindow> handle_;
    std::deque<Request> pending_;
    QPoint lastNotice_;
    QPoint userPlace_;
    std::optional<QPoint> programPlace_;   // where the program last put it, while it stands there
    bool mapping_ = false;   // shown, not yet on screen
    std::optional<QPoint> hiddenAt_;   // where it stood when the program hid it
    std::optional<QPoint> keep_;       // where it is shown again
};

} // namespace

void FollowUserMoves(QWidget& w)
{
    if (!MoveWatch::of(w)) new MoveWatch(w);
}

bool MovedByUser(const QWidget& w)
{
    const MoveWatch* m = MoveWatch::of(w);
    return m && m->user;
}

void ForgetUserMove(QWidget& w)
{
    if (MoveWatch* m = MoveWatch::of(w)) m->user = false;
}

void MoveForUser(QWidget& w, QPoint at)
{
    MoveWatch* m = MoveWatch::of(w);
    if (m) m->driving = true;
    w.move(at);
    if (m) {
        m->driving = false;
        m->user = true;
    }
}

} // namespace melvora
