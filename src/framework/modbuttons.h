// Skinned toolbar buttons and the tooltip-look setting.
#pragma once

#include "framework/skinnedwindow.h"

namespace melvora {

// Fills a window's button templates (Btn(0), Btnup, Btndn) from the skin store
// for the style in "Skin buttons", sizes buttons 1..17 and starts Timer1 so the
// buttons take the new normal picture.
void LoadSkinButtons(SkinnedWindow& Frm);
// True when the window's resting toolbar button face is dark (the black bar
// of style 1), so icons and glyphs on it need a light ink.
bool ButtonFacesDark(const SkinnedWindow& Frm);
// The ink for icons and glyphs on the window's toolbar buttons.
QColor ButtonInk(const SkinnedWindow& Frm);
// Reads "ToolText type" into ToolTextType; a text other than "0", "1", "2"
// changes nothing.
void GetToolTextType();

} // namespace melvora
