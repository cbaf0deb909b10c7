#include "framework/placement.h"

#include "platform/basic.h"
#include "platform/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <optional>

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
    if (byProgram.isValid() && byUser.isValid() && byProgram.toPoint() == at) at = byUser.toPoint();
    SaveSetting(leftKey, QString::number(pixelsToTwips(at.x())));
    SaveSetting(topKey, QString::number(pixelsToTwips(at.y())));
}

void PlaceByProgram(QWidget& w, QPoint at)
{
    const QVariant byProgram = w.property(ProgramPlaceProperty);
    // Moved by the user since the program last placed it (or never placed
    // by the program): where it stands now is the user's place.
    if (!byProgram.isValid() || byProgram.toPoint() != w.pos()) w.setProperty(UserPlaceProperty, w.pos());
    w.move(at);
    w.setProperty(ProgramPlaceProperty, w.pos());
}

} // namespace melvora
