#include "composer_fixture.h"

#include "composer/channelpanel.h"
#include "composer/commands.h"
#include "composer/composerstate.h"
#include "composer/dispatch.h"
#include "framework/framework.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"

#include <QApplication>
#include <QMenu>

namespace melvora::test {

void ComposerFixture::SetUp()
{
    MelvoraTest::SetUp();
    resetComposerState();
    resetFrameworkState();
    resetComposerDispatch();
    savedRunner_ = MenuHolder::popupRunner();
    MenuHolder::popupRunner() = [this](QMenu* m) { shown.push_back(m->objectName()); };
}

void ComposerFixture::TearDown()
{
    MenuHolder::popupRunner() = savedRunner_;
    setContextHelpHandler(nullptr);
    setComposerCommands(nullptr);
    unloadFrmmenu();
    delete composerForm();
    w = nullptr;
    if (isFrmsetupLoaded()) unloadFrmsetup();
    if (isFrmInstLoaded()) unloadFrmInst();
    if (frminfoLoaded()) unloadFrminfo();
    delete openerF();
    resetComposerDispatch();
    MelvoraTest::TearDown();
}

ComposerWindow& ComposerFixture::load()
{
    w = &loadComposerWindow();
    return *w;
}

ComposerWindow& ComposerFixture::loadAndShow(QSize size)
{
    load();
    w->Show();
    if (size.isValid()) w->resize(size);
    QApplication::processEvents();
    if (size.isValid()) w->Form_Resize();
    return *w;
}

void ComposerFixture::wait(double seconds)
{
    vclock().advance(seconds);
    QApplication::processEvents();
}

} // namespace melvora::test
