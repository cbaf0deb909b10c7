#include "song/demomedia.h"

#include "platform/folders.h"
#include "song/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <vector>

namespace melvora {

namespace {
// Numbers 204 and 205 have no resource; they stay in the list so that the
// removal covers the same names as the extraction.
const char* const kDemoNames[] = {
    "101.sng", "102.sng", "103.sng", "104.sng", "105.sng",
    "201.sng", "202.sng", "203.sng", "204.sng", "205.sng",
    "104a.sng", "104b.sng", "333.mid", "301.sng",
};

// The files this run wrote, with what it wrote: only these are removed, and
// only while they still hold it (a user's own file of the same name stays).
std::map<QString, QByteArray>& writtenByThisRun()
{
    static std::map<QString, QByteArray> files;
    return files;
}

// No demo file comes near this; a larger file is no demo.
constexpr qint64 MaxDemoBytes = qint64(16) * 1024 * 1024;

QByteArray contentOf(const QString& path)
{
    return ReadRegularFile(path, MaxDemoBytes).value_or(QByteArray());
}

QByteArray demoBytes(const QString& name)
{
    QFile resource(QStringLiteral(":/demo/") + name);
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

// A folder of this run's own, removed at exit, for demos whose name is taken
// in the media folder.
const QTemporaryDir& privateFolder()
{
    static const QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("melvora-demo-XXXXXX")));
    return dir;
}

bool writeDemo(const QString& target, const QByteArray& bytes)
{
    try {
        WriteBytesToFile(target, bytes);
    } catch (const FileOpError&) {
        return false;
    }
    writtenByThisRun()[target] = bytes;
    return true;
}
} // namespace

QStringList demoMediaFiles()
{
    QStringList names;
    for (const char* n : kDemoNames) names << QString::fromLatin1(n);
    return names;
}

void ExtractMediaFiles()
{
    const QString folder = MediaFolder();
    QDir().mkpath(folder);
    for (const QString& name : demoMediaFiles()) {
        QFile resource(QStringLiteral(":/demo/") + name);
        if (!resource.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = resource.readAll();
        const QString target = joinPath(folder, name);
        // Anything of that name (a user's file, a folder, a pipe) stays.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) continue;
        writeDemo(target, bytes);   // a failure leaves the file missing; the next one is written all the same
    }
}

QString DemoFilePath(const QString& Name)
{
    const QByteArray bytes = demoBytes(Name);
    const QString folder = MediaFolder();
    const QString target = joinPath(folder, Name);
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink()) {
        QDir().mkpath(folder);
        if (bytes.isEmpty() || writeDemo(target, bytes)) return target;
    } else if (bytes.isEmpty() || contentOf(target) == bytes) {
        return target;
    }
    // The name is taken by a file that is not the demo: it stays as it is.
    const QTemporaryDir& own = privateFolder();
    if (!own.isValid()) return QString();
    const QString copy = own.filePath(Name);
    if (contentOf(copy) == bytes || writeDemo(copy, bytes)) return copy;
    return QString();
}

void RemoveDemoFile(const QString& Path)
{
    auto& written = writtenByThisRun();
    const auto it = written.find(Path);
    if (it == written.end()) return;
    const QByteArray wrote = it->second;
    written.erase(it);
    if (!FileCanOpen(Path) || contentOf(Path) != wrote) return;
    try {
        p_DestroyFile(Path);
    } catch (const FileOpError&) {
        // The file stays.
    }
}

void RemoveMediaFiles()
{
    std::vector<QString> paths;
    for (const auto& [path, bytes] : writtenByThisRun()) paths.push_back(path);
    for (const QString& path : paths) RemoveDemoFile(path);
}

} // namespace melvora
