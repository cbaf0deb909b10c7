// Shows the CD writer on a scripted burner (two drives, three tracks, a write
// half done) and saves a picture of it: cdwriter_preview [out.png]
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "recording/cdwriter.h"

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QTreeWidget>

using namespace melvora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto msgs = std::make_unique<ScriptedMessageService>();
    msgs->queueAnswer(vbYes);
    setMessageService(std::move(msgs));
    auto b = std::make_unique<ScriptedBurner>();
    b->drives = {{"E", "PLEXTOR", "DVDR PX-716A", "1.11", 3, {7056, 4234, 1411, 706}, true},
                 {"F", "HL-DT-ST", "CD-RW GCE-8525B", "1.02", 1, {3528, 1411}, true}};
    b->tracks.add("/home/user/Melvora/Songs/take1.wav", 187);
    b->tracks.add("/home/user/Melvora/Songs/Blue Rondo.mp3", 245);
    b->tracks.add("/home/user/Melvora/Songs/take2.wav", 59);
    setBurner(std::move(b));
    CDWriter w;
    w.Form_Load();
    w.cboSpeed->setCurrentIndex(2);
    // A refused file: the list is refreshed with the three tracks above.
    auto dialogs = std::make_unique<ScriptedFileDialogService>();
    dialogs->queueAnswer(QStringLiteral("/tmp") + QChar(0) + QStringLiteral("refused.txt"));
    setFileDialogService(std::move(dialogs));
    w.cmdAddFile_Click();
    w.lstTracks->setCurrentItem(w.lstTracks->topLevelItem(1));
    w.prgTotal->setMaximum(3);
    w.prgTotal->setValue(1);
    w.prgTrack->setValue(60);
    w.sbar->setText(QStringLiteral("Writing track..."));
    w.show();
    app.processEvents();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cdwriter.png");
    w.grab().save(out);
    return 0;
}
