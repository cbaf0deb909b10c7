/*
 * Checks which messages a WindowHookTable passes to its HookReceiver, and that the window's own
 * handling runs regardless. The tests hook plain widgets with InstallThunk, list message numbers
 * with AddHookMessage, send events straight to the widget, and compare what Recorder collected
 * with what the widget handled. Some of them unhook, rehook or destroy the table from the Recorder
 * callback, while the event is still being delivered.
 */
#include "framework/tooltiphook.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace melvora {
namespace {

struct Recorder : HookReceiver {
    std::vector<int> messages;
    std::function<void(int)> onMessage;
    void zSubclass_Proc(bool, bool&, qintptr&, QObject*&, int& uMsg, QEvent*&, qintptr&) override
    {
        // Recorded before the callback runs, so the number is kept even when the callback ends the
        // table.
        messages.push_back(uMsg);
        if (onMessage) onMessage(uMsg);
    }
};

// A window that counts the mouse moves it handles itself.
class CountingWidget : public QWidget {
public:
    CountingWidget() { setMouseTracking(true); }
    int moves = 0;
protected:
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

void sendMove(QWidget* w)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void sendPress(QWidget* w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(TipHook, ListedMessagesReachTheReceiverOnceAndTheWindowAlways)
{
    Recorder rec;
    WindowHookTable table(rec);
    CountingWidget w;
    EXPECT_EQ(table.InstallThunk(&w), 0);
    table.AddHookMessage(&w, WM_MOUSEMOVE, 1);
    table.AddHookMessage(&w, WM_MOUSEMOVE, 1);
    // The repeated WM_MOUSEMOVE must not make a second list entry, or one move would risk being
    // reported twice.
    table.AddHookMessage(&w, WM_TIMER, 1);
    EXPECT_EQ(table.entryList1(0), (std::vector<int>{WM_MOUSEMOVE, WM_TIMER}));
    EXPECT_EQ(table.entryCount1(0), 2);
    sendMove(&w);
    sendPress(&w);   // not listed
    QTimerEvent t(12345);
    QCoreApplication::sendEvent(&w, &t);
    EXPECT_EQ(rec.messages, (std::vector<int>{WM_MOUSEMOVE, WM_TIMER}));
    EXPECT_EQ(w.moves, 1);
    // -1: every message.
    table.AddHookMessage(&w, -1, 1);
    sendPress(&w);
    // The same press left no record while it was unlisted. With -1 it arrives, numbered
    // WM_MOUSEACTIVATE.
    EXPECT_EQ(rec.messages.back(), WM_MOUSEACTIVATE);
}

TEST(TipHook, FreeEntriesAreReusedFromTheTop)
{
    Recorder rec;
    WindowHookTable table(rec);
    QWidget a, b, c, d;
    EXPECT_EQ(table.InstallThunk(&a), 0);
    EXPECT_EQ(table.InstallThunk(&b), 1);
    EXPECT_EQ(table.InstallThunk(&c), 2);
    table.UnsubclassAll();
    for (int i = 0; i < table.entryCount(); ++i) EXPECT_EQ(table.entryWindow(i), nullptr);
    // Unhooking empties entries 0, 1 and 2 but keeps them in the table. The search starts at the
    // highest, so a gets 2, d gets 1, and the count stays 3.
    EXPECT_EQ(table.InstallThunk(&a), 2);
    EXPECT_EQ(table.InstallThunk(&d), 1);
    EXPECT_EQ(table.entryCount(), 3);
    // Unhooked windows report nothing any more.
    table.AddHookMessage(&b, WM_MOUSEMOVE, 1);
    sendMove(&b);
    EXPECT_TRUE(rec.messages.empty());
}

TEST(TipHook, UnhookingInsideAHookedMessageReturnsCleanly)
{
    Recorder rec;
    WindowHookTable table(rec);
    CountingWidget w;
    table.InstallThunk(&w);
    table.AddHookMessage(&w, WM_MOUSEMOVE, 1);
    // Removes the hook while its own message is still being handled.
    rec.onMessage = [&](int) { table.UnsubclassAll(); };
    sendMove(&w);
    EXPECT_EQ(w.moves, 1);                     // the window's own handling still ran
    EXPECT_FALSE(table.isHooked(&w));
    sendMove(&w);
    EXPECT_EQ(rec.messages.size(), 1u);         // later messages go straight to the window
    EXPECT_EQ(w.moves, 2);
}

TEST(TipHook, RehookingTheSameWindowInsideItsMessage)
{
    Recorder rec;
    WindowHookTable table(rec);
    CountingWidget w;
    table.InstallThunk(&w);
    table.AddHookMessage(&w, WM_MOUSEMOVE, 1);
    // The hook installed here must not also see the move in progress, otherwise three moves would
    // give more than three reports.
    rec.onMessage = [&](int) {
        table.UnsubclassAll();
        table.InstallThunk(&w);
        table.AddHookMessage(&w, WM_MOUSEMOVE, 1);
    };
    for (int i = 0; i < 3; ++i) sendMove(&w);
    EXPECT_EQ(rec.messages.size(), 3u);         // one report per message, never two
    EXPECT_EQ(w.moves, 3);
    EXPECT_EQ(table.entryCount(), 1);
}

TEST(TipHook, DestroyedWindowsReportAndKeepTheirEntryUntilUnhooked)
{
    Recorder rec;
    WindowHookTable table(rec);
    auto w = std::make_unique<QWidget>();
    QWidget* raw = w.get();
    table.InstallThunk(raw);
    table.AddHookMessage(raw, WM_DESTROY, 1);
    // From here raw dangles, and the test uses it only as a key for isHooked.
    w.reset();
    EXPECT_EQ(rec.messages, (std::vector<int>{WM_DESTROY}));
    EXPECT_TRUE(table.isHooked(raw));
    table.UnsubclassAll();
    EXPECT_FALSE(table.isHooked(raw));
}

TEST(TipHook, TheTableEndingInsideAMessageIsSafe)
{
    Recorder rec;
    auto table = std::make_unique<WindowHookTable>(rec);
    CountingWidget w;
    table->InstallThunk(&w);
    table->AddHookMessage(&w, WM_MOUSEMOVE, 1);
    // Destroys the table from within its own call to the receiver. The first move must still reach
    // the widget, and the second goes there directly.
    rec.onMessage = [&](int) { table.reset(); };
    sendMove(&w);
    sendMove(&w);
    EXPECT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(w.moves, 2);
}

} // namespace
} // namespace melvora
