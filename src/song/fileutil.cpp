/*
 * Helpers for writing, deleting and naming files, hiding two windows and opening help pages.
 * Failures are reported in two ways: deleting and whole-file writing throw FileOpError with the
 * system's reason, while WriteAllBytes returns false. After such a false, WriteFailureText turns
 * the device's error state into a sentence for the user, so it has to be asked before another
 * operation on the device changes that state. The path helpers work on the text alone and never
 * touch the disk.
 */
#include "song/fileutil.h"

#include "platform/atomicsave.h"
#include "platform/clock.h"
#include "platform/program.h"
#include "song/neighbours.h"
#include "song/songstate.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace melvora {

bool FileCanOpen(const QString& FileName)
{
    return CheckRegularFile(FileName);
}

void p_DestroyFile(const QString& FileName)
{
    // Opening for writing first makes a read-only file fail here instead of
    // vanishing from a writable folder.
    {
        QFile f(FileName);
        // Append keeps the contents: WriteOnly alone would empty the file, and a failing remove
        // would then leave it blank. Opening also creates a missing file, so deleting a name that
        // does not exist succeeds.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw FileOpError(QStringLiteral("p_DestroyFile"), f.errorString());
        f.close();
        if (!f.remove())
            throw FileOpError(QStringLiteral("p_DestroyFile"), f.errorString());
    }
    WaitSeconds(0.2);
}

void WriteBytesToFile(const QString& FileName, const QByteArray& Bytes)
{
    QString error;
    if (!SaveFileAtomically(FileName, Bytes, &error)) throw FileOpError(QStringLiteral("WriteBytesToFile"), error);
}

namespace {

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool WriteAllBytes(QIODevice& Out, const char* Data, qint64 Size)
{
    while (Size > 0) {
        const qint64 n = Out.write(Data, Size);
        // A device may take fewer bytes than offered, so the loop goes on with the rest. Zero
        // counts as failure too; otherwise a device that accepts nothing would keep it running
        // forever.
        if (n <= 0) return false;
        Data += n;
        Size -= n;
    }
    return true;
}

QString WriteFailureText(const QIODevice& Out)
{
    const auto* file = qobject_cast<const QFileDevice*>(&Out);
    const QString text = Out.errorString();
    // A short write can leave no error behind, and the device's text would then explain nothing.
    if ((file && file->error() == QFileDevice::NoError) || text.isEmpty() || text == QLatin1String("Unknown error"))
        return QStringLiteral("Not all of the data could be written.");
    // The system's words, with what they mean for the user in front.
    const auto is = [&text](std::initializer_list<int> codes, const char* qtText) {
        // The text may be Qt's own wording or the system's for an error code, so both are
        // compared.
        if (text == QLatin1String(qtText)) return true;
        return std::any_of(codes.begin(), codes.end(), [&text](int c) { return text == systemText(c); });
    };
    if (is({EFBIG}, "File too large"))
        return QStringLiteral("The file would be larger than this system allows (%1).").arg(text);
    if (is({ENOSPC, EDQUOT}, "No space left on device"))
        return QStringLiteral("The disk is full (%1).").arg(text);
    if (is({EACCES, EPERM, EROFS}, "Permission denied"))
        return QStringLiteral("There is no permission to write there (%1).").arg(text);
    return text;
}

QString StripNull(const QString& Text)
{
    // Our file dialogs hand back plain paths with no NUL padding, so a text
    // without a NUL is already what the callers want.
    const qsizetype i = Text.indexOf(QChar(u'\0'));
    return i < 0 ? Text : Text.left(i);
}

QString ChangeExtension(const QString& Path, const QString& Ext)
{
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    // Ext comes without a dot, since the path's last one is kept: "a.b.mid" with "sng" gives
    // "a.b.sng".
    return Path.left(dot + 1) + Ext;
}

namespace {
qsizetype lastSeparator(const QString& Path)
{
    return std::max(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
}
} // namespace

QString FileTitleNoExt(const QString& Path)
{
    const qsizetype sep = lastSeparator(Path);
    QString part = (sep < 0 || sep == Path.size() - 1) ? Path : Path.mid(sep + 1);
    if (part.size() < 4) throw std::invalid_argument("FileTitleNoExt: name too short");
    // Drops a dot and three letters unchecked: "/songs/waltz.sng" gives "waltz", and a
    // four-character name gives an empty title.
    part.chop(4);
    return part;
}

QString SplitFilePath(const QString& Path)
{
    const qsizetype sep = lastSeparator(Path);
    if (sep < 0 || sep == Path.size() - 1) return Path;
    return Path.mid(sep + 1);
}

void HideRecordAndWizard()
{
    if (RecordOpen) Record().get().Hide();
    if (WizOpen) Wiz().get().Hide();
}

void ShowHelpTopic(const QString& HelpFile)
{
    QUrl page(QStringLiteral("qrc:/help/index.html"));
    const QFileInfo info(HelpFile);
    const QString suffix = info.suffix().toLower();
    // The built-in page stays unless HelpFile is an HTML file that can be opened.
    if ((suffix == QLatin1String("html") || suffix == QLatin1String("htm")) && FileCanOpen(HelpFile))
        page = QUrl::fromLocalFile(info.absoluteFilePath());
    programServices().showHelp(page);
}

} // namespace melvora
