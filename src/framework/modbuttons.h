// Skinned toolbar buttons and the tooltip-look setting.
#pragma once

#include "framework/skinnedwindow.h"

namespace melvora {

// Fills a window's button templates (Btn(0), Btnup, Btndn) from the skin store
// for the style in "Skin buttons", sizes buttons 1..17 and starts Timer1 so the
// buttons take the new normal picture.
void LoadSkinButtons(SkinnedWindow& Frm);
// Reads "ToolText type" into ToolTextType; a text other than "0", "1", "2"
// changes nothing.
void GetToolTextType();

} // namespace melvora
