#include "song/demomedia.h"

#include "platform/folders.h"
#include "song/fileutil.h"

#include <QDir>
#include <QFile>
#include <map>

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

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
        if (FileCanOpen(target)) continue;
        try {
            WriteBytesToFile(target, bytes);
            writtenByThisRun()[target] = bytes;
        } catch (const FileOpError&) {
            // The file stays missing; the next one is written all the same.
        }
    }
}

void RemoveMediaFiles()
{
    const QString folder = MediaFolder();
    auto& written = writtenByThisRun();
    for (const QString& name : demoMediaFiles()) {
        const QString target = joinPath(folder, name);
        const auto it = written.find(target);
        if (it == written.end()) continue;
        const QByteArray wrote = it->second;
        written.erase(it);
        if (!FileCanOpen(target) || contentOf(target) != wrote) continue;
        try {
            p_DestroyFile(target);
        } catch (const FileOpError&) {
            // The file stays; the others are removed all the same.
        }
    }
}

} // namespace melvora
