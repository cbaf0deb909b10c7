#include "song/fileutil.h"

#include "platform/clock.h"
#include "platform/program.h"
#include "song/neighbours.h"
#include "song/songstate.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <utility>

namespace melvora {

bool FileCanOpen(const QString& FileName)
{
    if (FileName.isEmpty()) return false;
    const QFileInfo info(FileName);
    if (info.isDir()) return false;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    f.close();
    return true;
}

bool FileExists(const QString& Path)
{
    if (Path.isEmpty()) return false;
    const QFileInfo info(Path);
    if (!info.exists()) return false;
    if (info.isDir()) return true;
    return !info.isHidden();
}

void p_DestroyFile(const QString& FileName)
{
    // Opening for writing first makes a read-only file fail here instead of
    // vanishing from a writable folder.
    {
        QFile f(FileName);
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
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw FileOpError(QStringLiteral("WriteBytesToFile"), f.errorString());
    if (f.write(Bytes) != Bytes.size()) {
        const QString err = f.errorString();
        f.cancelWriting();
        throw FileOpError(QStringLiteral("WriteBytesToFile"), err);
    }
    if (!f.commit()) throw FileOpError(QStringLiteral("WriteBytesToFile"), f.errorString());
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
    part.chop(4);
    return part;
}

QString SplitFilePath(const QString& Path)
{
    const qsizetype sep = lastSeparator(Path);
    if (sep < 0 || sep == Path.size() - 1) return Path;
    return Path.mid(sep + 1);
}

bool QuickSortRange(std::vector<int16_t>* Values, long Lo, long Hi)
{
    if (!Values || Hi <= Lo) return false;
    auto& v = *Values;
    const long n = static_cast<long>(v.size());
    if (Lo < 0 || Hi >= n) throw std::out_of_range("QuickSortRange: index outside the array");
    long i = Lo;
    long j = Hi;
    const int16_t pivot = v[static_cast<size_t>((Lo + Hi) / 2)];
    while (i <= j) {
        while (v[static_cast<size_t>(i)] < pivot && i < Hi) ++i;
        while (pivot < v[static_cast<size_t>(j)] && j > Lo) --j;
        if (i <= j) {
            std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    }
    if (Lo < j) QuickSortRange(Values, Lo, j);
    if (i < Hi) QuickSortRange(Values, i, Hi);
    return true;
}

bool SortArray(std::vector<int16_t>* Values, int16_t Flag)
{
    if (!Values || Values->empty()) return false;
    if (!QuickSortRange(Values, 0, static_cast<long>(Values->size()) - 1)) return false;
    return Flag == 0;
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
    if ((suffix == QLatin1String("html") || suffix == QLatin1String("htm")) && FileCanOpen(HelpFile))
        page = QUrl::fromLocalFile(info.absoluteFilePath());
    programServices().showHelp(page);
}

} // namespace melvora
