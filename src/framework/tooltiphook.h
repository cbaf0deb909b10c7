// Watching other windows' messages for the shared tooltip.
//
// A hooked window gets an event filter of its own (its "hook routine") that
// turns the Qt events the tooltip cares about into message numbers and, for
// the numbers on the window's lists, calls the receiver's zSubclass_Proc. The
// filter never eats an event: the window's own handling always takes place.
//
// The table follows the usual rules: hooking a window takes a free entry (the
// highest free index) or appends one; a message is on a list at most once;
// unhooking a window from inside one of its own hooked events is safe (the
// routine stays alive until that event has returned through it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <vector>

class QEvent;

namespace melvora {

// Message numbers the hook reports.
constexpr int WM_DESTROY = 0x0002;
constexpr int WM_MOUSEACTIVATE = 0x0021;
constexpr int WM_TIMER = 0x0113;
constexpr int WM_MOUSEMOVE = 0x0200;
constexpr int WM_MOUSELEAVE = 0x02A3;

// A hooked window's two message lists: AddHookMessage's `when` adds them up,
// and the receiver's lParam names the one a message matched. AllMessages, as
// a message or as a list's count, stands for every message.
namespace HookList {
constexpr int None = 0, First = 1, Second = 2;
}
constexpr int AllMessages = -1;

// Which message number a Qt event delivered to a hooked window stands for;
// 0 for events the hook does not report. (Destruction is reported from the
// window's destroyed() signal, as WM_DESTROY.) The pointer leaving the window,
// and the window being hidden, are both WM_MOUSELEAVE.
int hookMessageForEvent(const QEvent* e);

// Whether a mouse event delivered to `receiver` belongs to the hooked window
// `window`: the labels, faces and icons laid on a window are parts of it
// (they have no window of their own), so their mouse moves and presses count
// as the window's own.
bool isPartOfHookedWindow(const QObject* receiver, const QObject* window);
// Whether `receiver` is a control of its own inside the hooked window (a
// check box, a button, a panel): the pointer on it has left the window.
bool isControlOnHookedWindow(const QObject* receiver, const QObject* window);

class HookReceiver {
public:
    virtual ~HookReceiver() = default;
    // bBefore: called before the window's own handling (always true here);
    // bHandled/lReturn: a receiver could stop the message (the tooltip never
    // does); hWnd: the hooked window; uMsg: the message number; wParam: the Qt
    // event (null for WM_DESTROY); lParam: the list the message matched (HookList).
    virtual void zSubclass_Proc(bool bBefore, bool& bHandled, qintptr& lReturn, QObject*& hWnd,
                                int& uMsg, QEvent*& wParam, qintptr& lParam) = 0;
};

class HookRoutine;

class WindowHookTable {
public:
    explicit WindowHookTable(HookReceiver& receiver);
    ~WindowHookTable();
    WindowHookTable(const WindowHookTable&) = delete;
    WindowHookTable& operator=(const WindowHookTable&) = delete;

    // Hooks `window`; yields the entry index (-1 for a null window). Does not
    // look for an existing entry of the same window.
    int InstallThunk(QObject* window);
    // Adds `message` to the window's list 1 (HookList::First in `when`) and/or
    // list 2 (HookList::Second); AllMessages means all messages. A message
    // already listed stays once.
    void AddHookMessage(QObject* window, int message, int when);
    // Unhooks every hooked window, from the last entry down to 0; safe inside
    // a hooked event.
    void UnsubclassAll();

    // Inspection, for tests.
    int entryCount() const { return static_cast<int>(entries_.size()); }
    QObject* entryWindow(int index) const;
    int entryCount1(int index) const;
    std::vector<int> entryList1(int index) const;
    bool isHooked(const QObject* window) const;

private:
    struct Entry {
        QObject* window = nullptr;        // null marks a free entry
        QPointer<QObject> live;           // null once the window is gone
        HookRoutine* routine = nullptr;
    };
    int findEntry(const QObject* window) const;
    void clearEntry(Entry& e);

    HookReceiver& receiver_;
    std::vector<Entry> entries_;
};

// The per-window routine: an event filter holding the window's two lists. It
// watches the whole application so that the mouse events of the window's
// parts reach it as well as the window's own.
class HookRoutine : public QObject {
    Q_OBJECT
public:
    HookRoutine(HookReceiver& receiver, QObject* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

    int count1 = 0;                 // or AllMessages
    int count2 = 0;
    std::vector<int> list1, list2;
    // Unhooked: stop calling the receiver, and free itself once no event is
    // passing through it any more.
    void retire();

private:
    void dispatch(int message, QEvent* event);
    int listFor(int message) const;

    HookReceiver* receiver_;
    QObject* window_;
    QPointer<QObject> live_;
    QMetaObject::Connection destroyedConnection_;
    int depth_ = 0;
    bool retired_ = false;
};

} // namespace melvora
