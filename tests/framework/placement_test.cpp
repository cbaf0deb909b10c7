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

} // namespace
} // namespace melvora
