#include "backends/backends.h"
#include "framework/framework.h"
#include "recording/studio.h"
#include "song/demomedia.h"
#include "song/songstate.h"
#include "songui/opener.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    melvora::installRealBackends();
    melvora::resetSongState();
    melvora::resetFrameworkState();
    melvora::registerStudioCreator();

    melvora::OpenerWindow& opener = melvora::createOpenerF();
    if (!opener.Form_Load()) {
        delete &opener;
        return 0;
    }
    opener.show();
    // The demo files written for the tutorial go when the program ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { melvora::RemoveMediaFiles(); });
    return QApplication::exec();
}
