// A window built before it is asked for. Building a skinned window with all
// its controls holds the UI thread (which also sends the song being played)
// for several milliseconds, so the next one is built while the program idles,
// a part per turn of the event loop and only in turns with room before the
// song's next step. The window that asks for it takes it whole or as far as
// it got, and finishes it itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace melvora {

class WindowAhead {
public:
    struct Recipe {
        // A new window, not built yet.
        std::function<QWidget*()> make;
        // Builds or readies one more part of `w`; false when none is left.
        std::function<bool(QWidget* w)> nextPart;
        // The window whose showing starts the first build (the program has
        // settled by then); asked again every two seconds until it is shown.
        std::function<QWidget*()> settledWhenShown;
    };
    explicit WindowAhead(Recipe recipe) : recipe_(std::move(recipe)) {}

    // The first build: once the program has settled.
    void startWhenSettled();
    // The next build (after a window was closed): now if the program has
    // settled, else once it has.
    void prepareOnceSettled();
    // Makes the next window now, unless there is one, and builds it in turns.
    void prepare();
    // The window built ahead, finished or not (nullptr when there is none);
    // it is no longer this keeper's.
    QWidget* take();
    // The window built ahead has every part.
    bool ready() const { return window_ && complete_; }

private:
    void buildStep(QWidget* w);

    Recipe recipe_;
    QPointer<QWidget> window_;
    bool complete_ = false;
};

} // namespace melvora
