// The window framework's shared state: whether a skinned window is active,
// the skin and button-style numbers other windows read, and the tooltip look.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace melvora {

// A skinned window is active: set by each window's activation, cleared by its
// deactivation; the title bar is drawn active or inactive by it.
extern bool FormActiveFlag;
// Skin number 1..9 from "Skin type" (default 1), kept by the composer's load and
// its skin menu for the title-bar layout.
extern int16_t SkinType;
// Toolbar button style 1..6 from "Skin buttons".
extern int16_t ButtonStyle;
// Tooltip look from "ToolText type": 0 rectangle, 1 balloon, 2 standard tooltips
// (defined with the shared tooltip; GetToolTextType writes it).
extern int16_t ToolTextType;

// The framework's settings (section "Settings").
inline const QString SkinTypeKey = QStringLiteral("Skin type");
inline const QString SkinButtonsKey = QStringLiteral("Skin buttons");
inline const QString ToolTextTypeKey = QStringLiteral("ToolText type");

constexpr int SkinCount = 9;
constexpr int ButtonStyleCount = 6;

// The skin numbers "Skin type" stores (SkinType). None is what a text that is
// no 16-bit number reads as: it dresses nothing, as any number outside 1..9.
namespace Skin {
constexpr int16_t None = 0;
constexpr int16_t XpBlue = 1, Stylized3D = 2, BlueSteel = 3, Riveted = 4, GraySteel = 5, Gunmetal = 6,
                  Win98 = 7, XpSilver = 8, Midnight = 9;
}
// The toolbar button styles "Skin buttons" stores (ButtonStyle).
namespace ButtonLook {
constexpr int16_t Standard = 1, Rectangular = 2, Rounded = 3, Hidden = 4, Flat = 5, Round = 6;
}
// The tooltip looks "ToolText type" stores (ToolTextType).
namespace TipLook {
constexpr int16_t Rectangle = 0, Balloon = 1, Standard = 2;
}

// Reads "Skin type" as the skin application does: a text that is no number, or
// a number outside the 16-bit range, gives 0.
int16_t readSkinTypeSetting();

// Back to start values (tests).
void resetFrameworkState();

} // namespace melvora
