// Where the composer's menu-bar labels and Help button meet the menu holder:
// the menu holder installs a function that pops up its menu n (1 File,
// 2 Edit, 3 Tools, 4 Help) at the mouse and returns when the menu has closed.
// Until it does, the labels pop up nothing.
#pragma once

#include <functional>

namespace melvora {

std::function<void(int)>& menuPopupHook();

} // namespace melvora
