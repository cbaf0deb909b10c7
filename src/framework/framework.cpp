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

QString skinCaption(int skin)
{
    static const char* const names[SkinCount] = {"XP (Blue)", "3D stylized", "Blue Steel", "Riveted",
                                                 "Gray Steel", "Gunmetal", "Win 98", "XP (Silver)", "Midnight"};
    if (skin < 1 || skin > SkinCount) return {};
    return QString::fromLatin1(names[skin - 1]);
}

QString buttonStyleCaption(int style)
{
    static const char* const names[ButtonStyleCount] = {"", "Rectangular", "Rounded", "Hidden", "Flat", "Round"};
    if (style < 1 || style > ButtonStyleCount) return {};
    return QString::fromLatin1(names[style - 1]);
}

int16_t readSkinTypeSetting()
{
    const ParsedNumber n = parseNumber(GetSetting(SettingsSection, SkinTypeKey, QStringLiteral("1")));
    if (!n.hasNumber || !n.wholeText) return 0;
    return toInt16(n.value).value_or(0);
}

void resetFrameworkState()
{
    FormActiveFlag = false;
    SkinType = 1;
    ButtonStyle = 1;
    ToolTextType = 0;
}

} // namespace melvora
