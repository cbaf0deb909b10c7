// What the keyboard window's source files share: the setting keys of its
// placement and docking, and the colour of a stored colour number.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>

namespace melvora::synthwindow {

inline const QString FormLeftKey = QStringLiteral("formS left");
inline const QString FormTopKey = QStringLiteral("formS top");
inline const QString FormWidthKey = QStringLiteral("formS Width");
inline const QString FormHeightKey = QStringLiteral("formS Height");
inline const QString PlayingPositionKey = QStringLiteral("Playing position");
inline const QString SynthupKey = QStringLiteral("Synthup");

// A colour number as stored (0x00BBGGRR); one with the top bit set names a
// system colour, which is taken as the button face.
inline QColor vbColour(uint32_t c)
{
    if (c & 0x80000000u) return QApplication::palette().color(QPalette::Button);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace melvora::synthwindow
