/*
 * Turns application events into message numbers and reports them to a receiver. One dispatcher
 * filters the whole application and passes each reportable event to the live routines; a routine
 * checks that the event concerns its window and that the number is on one of its lists before
 * calling the receiver. The table creates and retires the routines. InstallThunk has to come
 * before AddHookMessage, which ignores a window without an entry, and a new routine reports
 * nothing until a message is added.
 */
#include "framework/tooltiphook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace melvora {

int hookMessageForEvent(const QEvent* e)
{
    if (!e) return 0;
    switch (e->type()) {
    case QEvent::MouseMove:
        return WM_MOUSEMOVE;
    case QEvent::Timer:
        return WM_TIMER;
    // Qt sends a double-click event in place of the second press, so both must map here or that
    // press would go unreported.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return WM_MOUSEACTIVATE;
    case QEvent::Leave:
    case QEvent::Hide:
        return WM_MOUSELEAVE;
    default:
        return 0;
    }
}

bool isPartOfHookedWindow(const QObject* receiver, const QObject* window)
{
    if (!receiver || !window) return false;
    if (receiver == window) return true;
    if (!receiver->isWidgetType() || !window->isWidgetType()) return false;
    const auto* r = static_cast<const QWidget*>(receiver);
    const auto* w = static_cast<const QWidget*>(window);
    // A part lies inside the window, within the same top-level window, and
    // only labels stand between: a control (a check box, a button, a text box,
    // a panel) is a window of its own, which the pointer enters by leaving
    // the window behind it.
    if (!w->isAncestorOf(r)) return false;
    // The walk starts at the receiver itself, so it must be a label too. A label on a label
    // passes; a label inside a panel fails at the panel.
    for (const QWidget* p = r; p && p != w; p = p->parentWidget())
        if (!qobject_cast<const QLabel*>(p)) return false;
    return true;
}

bool isControlOnHookedWindow(const QObject* receiver, const QObject* window)
{
    if (!receiver || !window || receiver == window || !receiver->isWidgetType() || !window->isWidgetType()) return false;
    // One non-label on the way up is enough, so a label inside a panel counts as a control here as
    // well.
    return static_cast<const QWidget*>(window)->isAncestorOf(static_cast<const QWidget*>(receiver))
           && !isPartOfHookedWindow(receiver, window);
}

// ------------------------------------------------------------------ routine

namespace {

// One application-wide filter hands the events to every live routine (a
// filter installed while another is running would see that event again).
class HookDispatcher : public QObject {
public:
    static HookDispatcher& instance()
    {
        // The application deletes the dispatcher as its child; the QPointer then reads null, and a
        // later call makes a new one instead of using a dangling pointer.
        static QPointer<HookDispatcher> one;
        if (!one) {
            one = new HookDispatcher;
            if (QCoreApplication* app = QCoreApplication::instance()) {
                one->setParent(app);
                app->installEventFilter(one);
            }
        }
        return *one;
    }
    void add(HookRoutine* r) { routines_.push_back(r); }
    void remove(HookRoutine* r)
    {
        // Slots are only emptied here; eventFilter sweeps them out after its next round.
        for (auto& p : routines_)
            if (p == r) p = nullptr;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (routines_.empty() || !hookMessageForEvent(event)) return false;
        // A receiver may hook or unhook windows during the loop, which changes routines_. The copy
        // keeps the iteration valid, its QPointers turn null for routines deleted meanwhile, and a
        // routine added now does not see this event.
        const std::vector<QPointer<HookRoutine>> now = routines_;
        for (const QPointer<HookRoutine>& r : now)
            if (r) r->eventFilter(watched, event);
        std::erase_if(routines_, [](const QPointer<HookRoutine>& p) { return p.isNull(); });
        return false;
    }
private:
    std::vector<QPointer<HookRoutine>> routines_;
};

} // namespace

HookRoutine::HookRoutine(HookReceiver& receiver, QObject* window)
    : receiver_(&receiver), window_(window), live_(window)
{
    // Destruction of the window reaches us as a signal rather than an event.
    destroyedConnection_ =
        connect(window, &QObject::destroyed, this, [this] { dispatch(WM_DESTROY, nullptr); }, Qt::DirectConnection);
    HookDispatcher::instance().add(this);
}

int HookRoutine::listFor(int message) const
{
    // AllMessages matches without looking at the list. A message on both lists is reported once,
    // as First.
    auto on = [message](int count, const std::vector<int>& list) {
        if (count == AllMessages) return true;
        if (count <= 0) return false;
        return std::find(list.begin(), list.end(), message) != list.end();
    };
    if (on(count1, list1)) return HookList::First;
    if (on(count2, list2)) return HookList::Second;
    return HookList::None;
}

bool HookRoutine::eventFilter(QObject* watched, QEvent* event)
{
    // window_ is a raw pointer that the checks below dereference, so live_ has to be tested before
    // them.
    if (retired_ || !live_) return false;   // unhooked, or the window is gone
    const int msg = hookMessageForEvent(event);
    if (!msg) return false;
    // Timer ticks, leaving and hiding are the window's own; mouse moves and
    // presses also count when they land on one of its parts.
    const bool mine = msg == WM_MOUSEMOVE || msg == WM_MOUSEACTIVATE ? isPartOfHookedWindow(watched, window_)
                                                                       : watched == window_;

    // On the leave reported for a control, wParam is still the MouseMove event; only uMsg tells
    // the receiver that the pointer left.
    if (mine) dispatch(msg, event);
    // A move onto a control laid on the window: the pointer has left the window.
    else if (msg == WM_MOUSEMOVE && isControlOnHookedWindow(watched, window_)) dispatch(WM_MOUSELEAVE, event);
    return false;   // never stop the window's own handling
}

void HookRoutine::dispatch(int message, QEvent* event)
{
    if (retired_) return;
    const int list = listFor(message);
    if (list == HookList::None) return;
    // Counts the receiver calls in progress, which may nest. If the receiver unhooks this window,
    // retire() sees a depth of 1 and only marks the routine; the count then drops to 0 below and
    // the routine frees itself. Callers must not touch members after dispatch returns.
    ++depth_;
    bool handled = false;
    qintptr result = 0;
    // The receiver gets references to these locals, so what it writes to them leaves the routine's
    // own state alone. live_ is already null during WM_DESTROY, hence window_.
    QObject* hwnd = window_;
    int msg = message;
    QEvent* wparam = event;
    qintptr lparam = list;
    receiver_->zSubclass_Proc(true, handled, result, hwnd, msg, wparam, lparam);
    --depth_;
    // Unhooked while the receiver ran: nothing of ours is touched after this.
    if (retired_ && depth_ == 0) delete this;
}

// The routine may be gone when this returns, so the caller must drop its pointer.
void HookRoutine::retire()
{
    count1 = count2 = 0;
    list1.clear();
    list2.clear();
    retired_ = true;
    disconnect(destroyedConnection_);
    HookDispatcher::instance().remove(this);
    if (depth_ == 0) delete this;
}

// ------------------------------------------------------------------- table

WindowHookTable::WindowHookTable(HookReceiver& receiver) : receiver_(receiver) {}

// Routines are not owned by the vector; left alive, they would go on calling the receiver.
WindowHookTable::~WindowHookTable() { UnsubclassAll(); }

int WindowHookTable::InstallThunk(QObject* window)
{
    if (!window) return -1;
    int index = -1;
    // After three windows were hooked and UnsubclassAll ran, the next hooks take entries 2, 1 and
    // 0, and a fourth is appended as 3.
    for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i) {
        if (!entries_[static_cast<size_t>(i)].window) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        entries_.emplace_back();
        index = static_cast<int>(entries_.size()) - 1;
    }
    // Taken only after emplace_back, which may move the entries.
    Entry& e = entries_[static_cast<size_t>(index)];
    e.window = window;
    e.live = window;
    e.routine = new HookRoutine(receiver_, window);   // watches through the application
    return index;
}

int WindowHookTable::findEntry(const QObject* window) const
{
    if (!window) return -1;
    // For a window hooked twice the lowest index wins, so added messages go to that entry's
    // routine.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].window == window) return static_cast<int>(i);
    return -1;
}

void WindowHookTable::AddHookMessage(QObject* window, int message, int when)
{
    const int index = findEntry(window);
    if (index < 0) return;
    HookRoutine* r = entries_[static_cast<size_t>(index)].routine;
    if (!r) return;
    auto add = [message](int& count, std::vector<int>& list) {
        // The list is left as it is, and the count stays AllMessages when single messages are
        // added later, so they never narrow it.
        if (message == AllMessages) {
            count = AllMessages;
            return;
        }
        if (std::find(list.begin(), list.end(), message) != list.end()) return;
        // A zero marks an empty slot, reused before the list grows and left out of the count.
        auto slot = std::find(list.begin(), list.end(), 0);
        if (slot != list.end()) *slot = message;
        else list.push_back(message);
        if (count != AllMessages) count = static_cast<int>(std::count_if(list.begin(), list.end(), [](int m) { return m != 0; }));
    };
    // The values of `when` are bits: First + Second = 3 adds the message to both lists.
    if (when & HookList::Second) add(r->count2, r->list2);
    if (when & HookList::First) add(r->count1, r->list1);
}

void WindowHookTable::clearEntry(Entry& e)
{
    if (e.routine) e.routine->retire();
    e.routine = nullptr;
    e.window = nullptr;
    e.live = nullptr;
}

void WindowHookTable::UnsubclassAll()
{
    // Entries are emptied, not erased, so entryCount() stays the same and the indices remain
    // valid.
    for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i) {
        Entry& e = entries_[static_cast<size_t>(i)];
        if (e.window) clearEntry(e);
    }
}

QObject* WindowHookTable::entryWindow(int index) const
{
    if (index < 0 || index >= entryCount()) return nullptr;
    return entries_[static_cast<size_t>(index)].window;
}

int WindowHookTable::entryCount1(int index) const
{
    if (index < 0 || index >= entryCount() || !entries_[static_cast<size_t>(index)].routine) return 0;
    // Yields -1 when the list stands for all messages, even if entryList1 is empty.
    return entries_[static_cast<size_t>(index)].routine->count1;
}

std::vector<int> WindowHookTable::entryList1(int index) const
{
    if (index < 0 || index >= entryCount() || !entries_[static_cast<size_t>(index)].routine) return {};
    return entries_[static_cast<size_t>(index)].routine->list1;
}

bool WindowHookTable::isHooked(const QObject* window) const { return findEntry(window) >= 0; }

} // namespace melvora
