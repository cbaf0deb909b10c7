// The pictures of the composer's toolbars: the icon of each skinned function
// button and of each editing command button, drawn at 16 x 16.
#pragma once

#include <QPixmap>

namespace melvora {

// The function buttons' pictures are numbered 0..FunctionIconCount.
constexpr int FunctionIconCount = 42;
// Icon of function button Index (1..42). `on` chooses the state picture of
// the toggles (41 position display, 42 loop, 25 draw rather than select).
QPixmap functionIcon(int Index, bool on = true);
// Icon of editing command button Cmd2(Index) (1..17); `active` gives the
// editing buttons 12..17 their select-mode picture rather than the greyed one.
QPixmap commandIcon(int Index, bool on = true, bool active = true);

} // namespace melvora
