// A composer shown on fresh state for a test that ends the program's windows
// the way the user would, and the taking apart of what such a test leaves:
// the studio, the setup windows, the opener and the shared tooltip the
// composer's load made. Also how many frames a WAV file holds, as a musician's
// check that a take is whole.
#pragma once

#include "backends/sndfilelib.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

namespace melvora::test {

// The frames of the WAV file at `path`, or -1 when it does not open as one.
inline qint64 wavFrames(const QString& path)
{
    SF_INFO info{};
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return -1;
    sndfile::lib().sf_close(f);
    return info.frames;
}

class ShownComposerTest : public MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        resetFrameworkState();
        composer_ = &loadComposerWindow();
        composer_->Show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        beforeWindowsGo();
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete composerForm();
        if (isFrmsetupLoaded()) unloadFrmsetup();
        if (isFrmInstLoaded()) unloadFrmInst();
        if (frminfoLoaded()) unloadFrminfo();
        delete openerF();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        afterWindowsGo();
        ReleaseSharedToolTip();
        resetStudioRecordings();
        resetNeighbours();
        MelvoraTest::TearDown();
    }
    // What a test's own windows and devices need before and after the
    // composer's windows are taken apart.
    virtual void beforeWindowsGo() {}
    virtual void afterWindowsGo() {}

    ComposerWindow* composer_ = nullptr;
};

} // namespace melvora::test
