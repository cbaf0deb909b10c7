#include "backends/backends.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "score/scorewindow.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "songui/opener.h"
#include "synth/synthwindow.h"
#include "tutorial/wizard.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // A write past the file-size limit fails with its own error, which the
    // savers report; it never ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    melvora::installRealBackends();
    melvora::resetSongState();
    melvora::resetFrameworkState();
    // "Start Program" loads the composer window.
    melvora::registerComposerWindow();
    // The score editor is created on first use.
    melvora::installScoreEditorCreator();
    // The recording studio is created on first use.
    melvora::registerStudioCreator();
    // The keyboard window is created on first use.
    melvora::registerKeyboardWindow();
    // The tutorial is created when the Help menu's "Tutorial" opens it.
    melvora::registerTutorialWindow();

    melvora::OpenerWindow& opener = melvora::createOpenerF();
    if (!opener.Form_Load()) {
        delete &opener;
        return 0;
    }
    opener.show();
    return QApplication::exec();
}
