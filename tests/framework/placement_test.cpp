// Window places in the settings: restored as stored, defaults for bad
// values, pulled back onto the screen when off every screen.
#include "framework/placement.h"
#include "platform/settings.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace melvora {
namespace {

class PlacementTest : public test::MelvoraTest {};

TEST_F(PlacementTest, StoredFallbackAndOffScreenPlaces)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(200, 100);
    const QPoint fallback(40, 30);
    struct Case { const char* left; const char* top; QPoint expected; };
    const Case cases[] = {
        {nullptr, nullptr, fallback},
        {"1500", "750", QPoint(100, 50)},                 // twips
        {"abc", "", fallback},                           // no numbers: the fallback
        {"1500", "x", QPoint(100, fallback.y())},
        {"-300000", "-300000", area.topLeft()},          // off every screen: pulled back
        {"99999999", "99999999", QPoint(area.right() - 199, area.bottom() - 99)},
    };
    for (const Case& c : cases) {
        store().clear();
        if (c.left) store().setValue(SettingsSection, "win left", c.left);
        if (c.top) store().setValue(SettingsSection, "win top", c.top);
        EXPECT_EQ(StoredPlacement("win left", "win top", fallback, size), c.expected)
            << (c.left ? c.left : "-") << " " << (c.top ? c.top : "-");
    }
}

TEST_F(PlacementTest, SaveAndRestoreRoundTrip)
{
    QWidget w;
    w.resize(120, 80);
    w.move(70, 45);
    SavePlacement(w, "win left", "win top");
    EXPECT_EQ(GetSetting("win left"), "1050");
    EXPECT_EQ(GetSetting("win top"), "675");
    QWidget other;
    other.resize(120, 80);
    RestorePlacement(other, "win left", "win top", QPoint(0, 0));
    EXPECT_EQ(other.pos(), QPoint(70, 45));
}

// A place the program chose for a window is not stored as the user's: the
// place the user gave it before is, until the user moves it on from there.
TEST_F(PlacementTest, APlaceTheProgramChoseIsNotStoredAsTheUsers)
{
    struct Move { bool byProgram; QPoint to; QPoint stored; };
    const Move moves[] = {
        {false, {70, 45}, {70, 45}},     // the user's place
        {true, {300, 10}, {70, 45}},     // the program moves it away
        {true, {10, 400}, {70, 45}},     // and again
        {false, {120, 90}, {120, 90}},   // the user drags it on from there
        {true, {500, 20}, {120, 90}},
        {false, {500, 20}, {120, 90}},   // "moved" to where it stands: nothing changes
    };
    QWidget w;
    w.resize(120, 80);
    for (const Move& m : moves) {
        if (m.byProgram) PlaceByProgram(w, m.to);
        else w.move(m.to);
        EXPECT_EQ(w.pos(), m.to);
        SavePlacement(w, "win left", "win top");
        EXPECT_EQ(GetSetting("win left"), QString::number(m.stored.x() * 15)) << m.to.x() << "," << m.to.y();
        EXPECT_EQ(GetSetting("win top"), QString::number(m.stored.y() * 15)) << m.to.x() << "," << m.to.y();
    }
}

// The window system's notice of a place the program did not ask for (the
// window manager moved the window: its drag, its keyboard menu, another
// program) is the user's move; the program's own moves, shows and drag are
// told apart from it.
TEST_F(PlacementTest, APlaceNotAskedForIsTheUsers)
{
    QWidget w(nullptr, Qt::FramelessWindowHint);
    w.resize(200, 120);
    w.move(100, 80);
    FollowUserMoves(w);
    // Runs the window system's notices until the window stands at `at`.
    auto settle = [&](QPoint at) {
        const QDeadlineTimer bound(5000);
        while (!bound.hasExpired() && (w.pos() != at || !w.windowHandle() || w.windowHandle()->framePosition() != at))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return w.pos() == at;
    };
    // By the window system: the window's own native window is moved, which
    // the program never asked for.
    auto byWindowSystem = [&](QPoint at) { w.windowHandle()->setFramePosition(at); };
    struct Step { const char* what; std::function<void()> act; QPoint at; bool user; };
    const Step steps[] = {
        {"shown where the program put it", [&] { w.show(); }, {100, 80}, false},
        {"moved by the program", [&] { w.move(300, 200); }, {300, 200}, false},
        {"moved by the program twice before the window system answers",
         [&] { w.move(320, 210); w.move(340, 220); }, {340, 220}, false},
        {"moved away and back by the program before the window system answers",
         [&] { w.move(0, 0); w.move(340, 220); }, {340, 220}, false},
        {"moved by the window manager", [&] { byWindowSystem({350, 260}); }, {350, 260}, true},
        {"hidden and shown again", [&] { w.hide(); w.show(); }, {350, 260}, true},
        {"placed by the program", [&] { PlaceByProgram(w, {20, 30}); }, {20, 30}, false},
        {"partly off the screen by the window manager", [&] { byWindowSystem({-150, 500}); }, {-150, 500}, true},
        {"placed again", [&] { w.move(40, 40); }, {40, 40}, false},
        {"dragged by the program's own drag", [&] { MoveForUser(w, {90, 70}); }, {90, 70}, true},
        {"forgotten", [&] { ForgetUserMove(w); }, {90, 70}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        ASSERT_TRUE(settle(s.at)) << "stands at " << w.pos().x() << "," << w.pos().y();
        EXPECT_EQ(MovedByUser(w), s.user);
    }
}

// A shown window followed from its making, and the window system's notices
// run until it stands where it is asked to stand.
class FollowedWindowTest : public PlacementTest {
protected:
    void SetUp() override
    {
        PlacementTest::SetUp();
        w.resize(200, 120);
        w.move(100, 80);
        FollowUserMoves(w);
        w.show();
        ASSERT_TRUE(settle({100, 80}));
    }
    bool settle(QPoint at)
    {
        const QDeadlineTimer bound(5000);
        while (!bound.hasExpired() && (w.pos() != at || !w.windowHandle() || w.windowHandle()->framePosition() != at))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return w.pos() == at;
    }
    // The window manager moves the window (its drag, its keyboard move,
    // another program asking it): the window's native window is moved.
    void byWindowSystem(QPoint at) { w.windowHandle()->setFramePosition(at); }
    QWidget w{nullptr, Qt::FramelessWindowHint};
};

// Every move by the window manager is the user's, however small and in
// whichever direction, also from a place the program chose.
TEST_F(FollowedWindowTest, AMoveByTheWindowManagerIsTheUsersInEveryDirection)
{
    const QPoint program(300, 200);
    const QPoint moves[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {40, -30}, {-40, 30}};
    for (const QPoint d : moves) {
        SCOPED_TRACE(testing::Message() << "moved by " << d.x() << "," << d.y());
        PlaceByProgram(w, program);
        ASSERT_TRUE(settle(program));
        ASSERT_FALSE(MovedByUser(w));
        byWindowSystem(program + d);
        ASSERT_TRUE(settle(program + d));
        EXPECT_TRUE(MovedByUser(w));
        // Moved on and back to where the program put it: still the user's.
        byWindowSystem(program + d + d);
        ASSERT_TRUE(settle(program + d + d));
        byWindowSystem(program);
        ASSERT_TRUE(settle(program));
        EXPECT_TRUE(MovedByUser(w));
    }
}

// The program places the window while the window system still has to tell
// of a move by the window manager: the window ends where the program put
// it, and that place stays the program's, whichever answer comes first.
TEST_F(FollowedWindowTest, TheProgramsPlaceStaysTheProgramsWhenANoticeComesBetween)
{
    struct Case { const char* what; QPoint wm; QPoint program; };
    const Case cases[] = {
        {"moved right, placed left", {160, 80}, {20, 80}},
        {"moved up, placed down", {100, 10}, {100, 300}},
        {"moved down by 1 px, placed up", {100, 81}, {100, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.move(100, 80);
        ASSERT_TRUE(settle({100, 80}));
        ForgetUserMove(w);
        byWindowSystem(c.wm);      // told only once the program is idle again
        PlaceByProgram(w, c.program);
        ASSERT_TRUE(settle(c.program));
        EXPECT_FALSE(MovedByUser(w));
    }
}

// The place stored is the user's: the one the window manager moved it to,
// also when that is exactly where the program had put it.
TEST_F(FollowedWindowTest, SavePlacementStoresWhereTheUserMovedIt)
{
    struct Step { const char* what; bool byUser; QPoint to; QPoint stored; };
    const Step steps[] = {
        {"placed by the program", false, {300, 200}, {100, 80}},
        {"moved by the user by 1 px", true, {301, 200}, {301, 200}},
        {"placed by the program again", false, {500, 40}, {301, 200}},
        {"moved away by the user", true, {520, 60}, {520, 60}},
        {"and back to the program's place", true, {500, 40}, {500, 40}},
        {"placed there by the program", false, {500, 40}, {500, 40}},
        {"placed elsewhere", false, {10, 10}, {500, 40}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.byUser) byWindowSystem(s.to);
        else PlaceByProgram(w, s.to);
        ASSERT_TRUE(settle(s.to));
        SavePlacement(w, "win left", "win top");
        EXPECT_EQ(GetSetting("win left"), QString::number(s.stored.x() * 15));
        EXPECT_EQ(GetSetting("win top"), QString::number(s.stored.y() * 15));
    }
}

} // namespace
} // namespace melvora
