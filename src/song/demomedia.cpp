#include "song/demomedia.h"

#include "platform/folders.h"
#include "song/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace melvora {

namespace {
// Numbers 204 and 205 have no resource; they stay in the list so that the
// removal covers the same names as the extraction.
const char* const kDemoNames[] = {
    "101.sng", "102.sng", "103.sng", "104.sng", "105.sng",
    "201.sng", "202.sng", "203.sng", "204.sng", "205.sng",
    "104a.sng", "104b.sng", "333.mid", "301.sng",
};

// What this run wrote into a file: the bytes, and the file itself (a save
// over it makes a new file, even with the same bytes).
struct Written {
    QByteArray bytes;
    dev_t device = 0;
    ino_t inode = 0;
};

bool identify(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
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

// A folder of this run's own for demos whose name is taken in the media
// folder. It goes only when empty: whatever the user saved there stays.
struct ScratchFolder {
    QTemporaryDir dir{QDir::temp().filePath(QStringLiteral("melvora-demo-XXXXXX"))};
    ScratchFolder() { dir.setAutoRemove(false); }
    void removeIfEmpty() const
    {
        if (!dir.isValid()) return;
        const QDir top(dir.path());
        for (const QString& sub : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) top.rmdir(sub);
        QDir().rmdir(dir.path());
    }
};

// The demo files this run wrote, with what it wrote (only these are removed,
// and only while they are still that file holding it: a user's own file of
// the same name stays), and its scratch folder once one was needed. When the
// run ends, however it ends short of a crash, whatever RemoveMediaFiles would
// remove goes too: a run that never unloads the composer leaves no demo and
// no folder of its own behind.
struct DemoRun {
    std::map<QString, Written> written;
    std::unique_ptr<ScratchFolder> scratch;
    ~DemoRun();
};

DemoRun& demoRun()
{
    static DemoRun run;
    return run;
}

std::map<QString, Written>& writtenByThisRun() { return demoRun().written; }

ScratchFolder* scratchFolder() { return demoRun().scratch.get(); }

const QTemporaryDir& privateFolder()
{
    std::unique_ptr<ScratchFolder>& own = demoRun().scratch;
    if (!own) own = std::make_unique<ScratchFolder>();
    return own->dir;
}

// Removes Path when it is still the file this run wrote there and holds what
// was written; `wait` lets the removal settle as every file removal of the
// program does (not at the run's end, when the clock may be gone).
void removeIfUnchanged(const QString& Path, const Written& wrote, bool wait)
{
    dev_t device = 0;
    ino_t inode = 0;
    if (!identify(Path, &device, &inode) || device != wrote.device || inode != wrote.inode) return;
    if (!FileCanOpen(Path) || contentOf(Path) != wrote.bytes) return;
    if (!wait) {
        QFile::remove(Path);
        return;
    }
    try {
        p_DestroyFile(Path);
    } catch (const FileOpError&) {
        // The file stays.
    }
}

void removeAll(DemoRun& run, bool wait)
{
    const std::map<QString, Written> written = std::move(run.written);
    run.written.clear();
    for (const auto& [path, wrote] : written) removeIfUnchanged(path, wrote, wait);
    if (run.scratch) run.scratch->removeIfEmpty();
}

DemoRun::~DemoRun() { removeAll(*this, false); }

bool writeDemo(const QString& target, const QByteArray& bytes)
{
    try {
        WriteBytesToFile(target, bytes);
    } catch (const FileOpError&) {
        return false;
    }
    Written w{bytes};
    if (!identify(target, &w.device, &w.inode)) return false;
    writtenByThisRun()[target] = w;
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
    // Made again, private, when an earlier clean-up of this run removed it.
    ::mkdir(QFile::encodeName(own.path()).constData(), 0700);
    struct stat st {};
    if (::lstat(QFile::encodeName(own.path()).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    // A file the user saved over an earlier copy stays: the demo then goes
    // into a subfolder of its own.
    for (int n = 1; n <= 50; ++n) {
        const QString copy = n == 1 ? own.filePath(Name) : own.filePath(QString::number(n) + QLatin1Char('/') + Name);
        const QFileInfo at(copy);
        if (at.exists() || at.isSymLink()) {
            if (writtenByThisRun().count(copy) && contentOf(copy) == bytes) return copy;
            continue;
        }
        QDir().mkpath(at.absolutePath());
        return writeDemo(copy, bytes) ? copy : QString();
    }
    return QString();
}

void RemoveDemoFile(const QString& Path)
{
    auto& written = writtenByThisRun();
    const auto it = written.find(Path);
    if (it == written.end()) return;
    const Written wrote = it->second;
    written.erase(it);
    removeIfUnchanged(Path, wrote, true);
}

void RemoveMediaFiles()
{
    removeAll(demoRun(), true);
}

bool IsDemoScratchPath(const QString& Path)
{
    const ScratchFolder* own = scratchFolder();
    if (!own || !own->dir.isValid() || Path.isEmpty()) return false;
    const QString folder = QDir::cleanPath(own->dir.path());
    const QString path = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace melvora
