// A walk through every window of the program in one skin and one window size:
// each window is opened the way the user opens it, put through its pages and
// panels, and handed to a visitor while it shows that state, then closed.
// The layout test checks each state; the window preview photographs them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace melvora::test {

enum class TourSize { Smallest, Default };

// Called with the state's name ("setup/Timing", "composer/effects" ...) and
// the top-level window that shows it.
using TourVisitor = std::function<void(const QString& state, QWidget* window)>;

// Needs the test backends and a clean song state; leaves every window closed.
void tourWindows(int skin, TourSize size, const TourVisitor& visit);

} // namespace melvora::test
