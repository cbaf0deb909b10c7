// Window places in the settings: restored as stored, defaults for bad
// values, pulled back onto the screen when off every screen.
#include "framework/placement.h"
#include "platform/settings.h"
#include "test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

} // namespace
} // namespace melvora
