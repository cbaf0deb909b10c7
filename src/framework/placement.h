// Window places kept in the settings, in twips (15 per pixel), one helper for
// every window that remembers where it was.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace melvora {

// The stored place of a window of `size`, or `fallback` for a key that is
// missing or holds no whole number. A place that would leave the window off
// every screen is pulled back onto the primary screen.
QPoint StoredPlacement(const QString& leftKey, const QString& topKey, QPoint fallback, QSize size);
// Moves the window to its stored place.
void RestorePlacement(QWidget& w, const QString& leftKey, const QString& topKey, QPoint fallback);
// Stores the window's place: the one the user gave it. Where the program
// last moved it (PlaceByProgram) and the user has not moved it since, that
// is the place it had before the program first moved it.
void SavePlacement(const QWidget& w, const QString& leftKey, const QString& topKey);
// Moves the window to `at`, a place the program chose for it (out of the way
// of another window), not the user: SavePlacement does not store it.
void PlaceByProgram(QWidget& w, QPoint at);

} // namespace melvora
