// Setting keys of the keyboard (section "Settings"). "Devices" and
// "Intrumentval" are shared with the composer (song/settingkeys.h).
#pragma once

#include <QString>

namespace melvora::keys {

inline const QString KeyFile = QStringLiteral("keyfile");               // path of the key scheme
inline const QString KeyboardVolume = QStringLiteral("Volume");         // keyboard channel volume
inline const QString InstrumentNameKey = QStringLiteral("Inst Name");   // InstrumentName

} // namespace melvora::keys
