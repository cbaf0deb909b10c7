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
// last moved it (PlaceByProgram) and the user has not moved it since (by
// any road MovedByUser knows), that is the place it had before the program
// first moved it.
void SavePlacement(const QWidget& w, const QString& leftKey, const QString& topKey);
// Moves the window to `at`, a place the program chose for it (out of the way
// of another window), not the user: SavePlacement does not store it.
void PlaceByProgram(QWidget& w, QPoint at);

// Which places of a window the program asked for, and whether the user moved
// it since, by any road: the program's own drag, the window manager's move
// (its drag, its keyboard menu, another program asking it). The window
// system's notice of a place the program did not ask for is the user's move;
// the place the window manager gives a window the program placed or showed
// (its frame, its own placement when the window is mapped) is the program's,
// and a notice of the place the window already has (the window manager
// restacking it, a dialog over it closing) moves nothing.
// Every skinned window is followed from its making; others from this call on.
void FollowUserMoves(QWidget& w);
// Whether `w` stands where the user moved it: it was moved by the user and
// the program has not placed it since (a show keeps it where it is).
bool MovedByUser(const QWidget& w);
// The program no longer treats `w`'s place as the user's.
void ForgetUserMove(QWidget& w);
// Moves `w` to `at` for the user, as the program's own drag does: a move by
// the user.
void MoveForUser(QWidget& w, QPoint at);

} // namespace melvora
