/*
 * Holds the skin and button-style globals, reads the stored skin number, and resets the shared
 * state to fixed defaults without consulting settings.
 */
#include "framework/framework.h"

#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "platform/basic.h"
#include "platform/settings.h"

namespace melvora {

// Start values: resetFrameworkState(), run at start-up and by tests.
bool FormActiveFlag;
int16_t SkinType;
int16_t ButtonStyle;

int16_t readSkinTypeSetting()
{
    const ParsedNumber n = parseNumber(GetSetting(SettingsSection, SkinTypeKey, QString::number(Skin::XpBlue)));
    if (!n.hasNumber || !n.wholeText) return Skin::None;
    // A whole number beyond 16 bits, such as 40000, becomes None instead of wrapping negative.
    return toInt16(n.value).value_or(Skin::None);
}

void resetFrameworkState()
{
    FormActiveFlag = false;
    SkinType = Skin::XpBlue;
    ButtonStyle = ButtonLook::Standard;
    ToolTextType = TipLook::Rectangle;
}

} // namespace melvora
