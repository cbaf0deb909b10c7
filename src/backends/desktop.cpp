#include "backends/backends.h"
#include "backends/midifilesender.h"
#include "backends/soundlog.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTextBrowser>
#include <csignal>

namespace melvora {

namespace {
QPointer<QTextBrowser>& helpSlot()
{
    static QPointer<QTextBrowser> w;
    return w;
}
} // namespace

QTextBrowser* helpWindow()
{
    return helpSlot().data();
}

void DesktopProgramServices::showHelp(const QUrl& page)
{
    auto& w = helpSlot();
    if (!w) {
        w = new QTextBrowser;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowTitle(QStringLiteral("Melvora Help"));
        w->setOpenExternalLinks(true);
        w->resize(640, 560);
    }
    w->setSource(page);
    w->home();
    w->show();
    w->raise();
    w->activateWindow();
}

bool DesktopProgramServices::openWebAddress(const QUrl& address)
{
    return QDesktopServices::openUrl(address);
}

void installRealBackends()
{
    // Before any sound library probes its devices.
    routeSoundLibraryMessages();
    // A write past the file-size limit fails with an error the savers report
    // (and the earlier file stays) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    setMessageService(std::make_unique<QtMessageService>());
    setFileDialogService(std::make_unique<QtFileDialogService>());
    setProgramServices(std::make_unique<DesktopProgramServices>());
    setMidiSystem(createDefaultMidiSystem());
    setMediaSystem(createRealMediaSystem());
    setMp3Library(createLameMp3Library());
    setBurner(createLibburnBurner());
    setPrinter(createQtPrinter());
}

bool shutDownRealBackends()
{
    // The devices first, their notes stopped, while the synthesizer runs;
    // then the media (players and recordings end, a recording's tap on the
    // synthesizer goes) and the CD writer; the synthesizer last.
    closeAllMidiOut();
    setMediaSystem(nullptr);
    MidiFileSender::shutDown();
    setBurner(nullptr);
    return shutDownBuiltinSynth();
}

} // namespace melvora
