// The fixture of the composer window's tests: the song, composer, framework
// and command state at their start values, the menu holder's popups recorded
// instead of run, and at the end every window a test may have opened closed
// again (the composer, the setup window, the instrument picker, the tip
// window, the menu holder, the opener), whatever the test opened.
#pragma once

#include "composer/composerwindow.h"
#include "composer/menuholder.h"
#include "test_support.h"

#include <QSize>
#include <QString>
#include <vector>

namespace melvora::test {

class ComposerFixture : public MelvoraTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The composer window, loaded but not shown.
    ComposerWindow& load();
    // The composer window loaded and shown, its first events run; at `size`
    // when one is given, laid out for it.
    ComposerWindow& loadAndShow(QSize size = {});
    // Lets `seconds` of program time pass and runs the events then due.
    void wait(double seconds);

    ComposerWindow* w = nullptr;   // the window load() loaded
    // The popup menus asked for, by object name. A test may put its own
    // runner in MenuHolder::popupRunner(); the fixture puts the old one back.
    std::vector<QString> shown;

private:
    MenuHolder::PopupRunner savedRunner_;
};

} // namespace melvora::test
