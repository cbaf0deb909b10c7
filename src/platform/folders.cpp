/*
 * Builds the paths of the working folders from one base, which is the override when set and the
 * per-user data location otherwise. The base is worked out again on each call, so a changed
 * override counts from the next call on.
 */
#include "platform/folders.h"

#include "platform/atomicsave.h"

#include <QDir>
#include <QStandardPaths>

namespace melvora {

namespace {
QString& overrideFolder()
{
    static QString f;
    return f;
}

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}
} // namespace

QString ProgramFolder()
{
    if (!overrideFolder().isEmpty()) return ensured(overrideFolder());
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return ensured(base + QStringLiteral("/Melvora"));
}

QString SongsFolder()
{
    return ensured(joinPath(ProgramFolder(), QStringLiteral("Songs")));
}

QString MediaFolder()
{
    return joinPath(ProgramFolder(), QStringLiteral("media"));
}

void RemoveStaleTemporariesAtStart()
{
    RemoveStaleTemporaries();
}

QString joinPath(const QString& folder, const QString& name)
{
    // An empty folder gives the bare name, not "/name", which would be an absolute path; "a" and
    // "a/" with "b" both give "a/b".
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

void setProgramFolderForTests(const QString& path)
{
    overrideFolder() = path;
}

} // namespace melvora
