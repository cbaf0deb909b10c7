#include "platform/savejournal.h"

#include "platform/atomicsave.h"
#include "platform/folders.h"
#include "platform/savefiles.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace melvora::savejournal {

// A record of the journal is a line:
//   + pid seconds nanoseconds path folder-device   about to give the name (the time: before it)
//   = pid device inode path                        the file now has it
//   - pid path                                     the name is gone (or was never given)
//   ~ pid path                                     the name is claimed: its file is ours only while empty
//   * pid path                                     the file is worth keeping once it holds data
// with the path in hexadecimal (a name may hold any byte but '/' and NUL).
// Process 0 holds the records a start kept for a later one: their files lie
// in a folder that was away (a stick pulled, a share not mounted yet).
//
// Every instance changes the journal only while it holds an advisory lock on
// it, and a rewrite puts a whole new journal in the old one's place.
namespace {

struct State {
    std::mutex m;
    int living = 0;        // names of this process not crossed out yet
};
State& state()
{
    static auto* s = new State;   // saves may still end on threads while the program ends
    return *s;
}

QByteArray path()
{
    return QFile::encodeName(joinPath(ProgramFolder(), QStringLiteral("saves at work")));
}

QByteArray pid()
{
    return QByteArray::number(static_cast<qlonglong>(::getpid()));
}

// Whether the journal's folder refused a record written at its end.
std::atomic<bool>& appendsRefused()
{
    static std::atomic<bool> refused{false};
    return refused;
}

// Said once in the log: the journal cannot be kept, so saves go on without it.
void journalUnkept(const char* why, int code)
{
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    qWarning("Melvora: saves at work are not journalled (%s: %s); a save killed half way may leave its "
             "temporary file behind",
             why, std::strerror(code));
}

// The journal's lock, tried without blocking and waited for a short while
// at most: another instance holds it only for a few short writes, and a
// lock service that does not answer (a share's) must not hold a save up.
// 0 when held; else -1 with errno set (EWOULDBLOCK: still held elsewhere).
int lockBriefly(int fd)
{
    constexpr int Tries = 400;   // about two seconds in all
    for (int attempt = 0; attempt < Tries; ++attempt) {
        if (savefiles::lockFile(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -1;
        const timespec pause{0, std::min(attempt + 1, 10) * 500000L};   // 0.5 ms, growing to 5 ms
        ::nanosleep(&pause, nullptr);
    }
    errno = EWOULDBLOCK;
    return -1;
}

// The journal, locked against every other instance (and every other thread:
// each takes its own descriptor) for as long as this lives. Where it cannot
// be opened or locked (a read-only data folder, a share without locks) it is
// not held: nothing is journalled, and the save goes on.
class Locked {
public:
    Locked() : path_(path())
    {
        // A rewrite puts a new file in the journal's place: a lock taken on
        // the old one while it happened is taken again on the new one.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                journalUnkept("it cannot be opened", errno);
                return;
            }
            if (lockBriefly(fd_) != 0) {
                journalUnkept("it cannot be locked", errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
            struct stat locked {}, named {};
            if (::fstat(fd_, &locked) == 0 && ::stat(path_.constData(), &named) == 0
                && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Locked()
    {
        if (fd_ >= 0) ::close(fd_);   // the lock goes with it
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool held() const { return fd_ >= 0; }

    QByteArray read() const
    {
        QByteArray text;
        if (fd_ < 0) return text;
        char buffer[16384];
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, n);
            at += n;
        }
        return text;
    }

    // One write at the end: a record is whole or not there. A journal whose
    // folder refuses a write at the end of a file it reopened (a FAT stick
    // through fusefat answers EPERM) is rewritten whole, the record added,
    // from then on; said once in the log.
    void append(const QByteArray& line)
    {
        if (fd_ < 0) return;
        if (!appendsRefused().load()) {
            const off_t end = ::lseek(fd_, 0, SEEK_END);
            if (end >= 0) {
                const ssize_t n = ::write(fd_, line.constData(), static_cast<size_t>(line.size()));
                if (n == static_cast<ssize_t>(line.size())) return;
                const int code = n < 0 ? errno : EIO;
                (void)!::ftruncate(fd_, end);   // a cut record would be read as another
                if (!appendsRefused().exchange(true))
                    qWarning("Melvora: the journal of saves at work refused a record at its end (%s); it is "
                             "rewritten whole for each record from now on",
                             std::strerror(code));
            }
        }
        // Never a cut record: the text read up to its last whole line.
        QByteArray text = read();
        text.truncate(text.lastIndexOf('\n') + 1);
        if (!replace(text + line)) journalUnkept("it cannot be rewritten either", errno);
    }

    // The journal holds Text alone from now on, or nothing: a complete new
    // journal takes the old one's place; with nothing to hold it goes.
    // False, with errno set, when the old journal stays.
    bool replace(const QByteArray& text)
    {
        if (fd_ < 0) return true;
        const QByteArray fresh = path_ + ".new";   // only the lock's holder writes it
        if (text.isEmpty()) {
            ::unlink(path_.constData());
            ::unlink(fresh.constData());   // left by a rewrite that was killed
            return true;
        }
        const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const ssize_t n = ::write(fd, text.constData(), static_cast<size_t>(text.size()));
        bool whole = n == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        int code = whole ? 0 : n >= 0 && n < text.size() ? EIO : errno;
        ::close(fd);
        if (whole && ::rename(fresh.constData(), path_.constData()) != 0) {
            whole = false;
            code = errno;
        }
        if (!whole) {
            ::unlink(fresh.constData());
            errno = code;
        }
        return whole;
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

void append(const QByteArray& line)
{
    Locked journal;
    journal.append(line);
}

} // namespace

// A claimed name is removed by a later start only while it is still empty:
// the saved file may have taken its place before the record was crossed out.

void intend(const QByteArray& file, bool claim)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);   // the clock file times are taken from
    struct stat folder {};
    const qsizetype slash = file.lastIndexOf('/');
    const bool folderKnown = ::stat(slash > 0 ? file.left(slash).constData() : "/", &folder) == 0;
    const std::lock_guard lock(state().m);
    ++state().living;
    append("+ " + pid() + ' ' + QByteArray::number(static_cast<qlonglong>(now.tv_sec)) + ' '
           + QByteArray::number(static_cast<qlonglong>(now.tv_nsec)) + ' ' + file.toHex()
           + (folderKnown ? ' ' + QByteArray::number(static_cast<qulonglong>(folder.st_dev)) : QByteArray()) + '\n'
           + (claim ? "~ " + pid() + ' ' + file.toHex() + '\n' : QByteArray()));
}


void named(const QByteArray& file, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::lock_guard lock(state().m);
    append("= " + pid() + ' ' + QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ' '
           + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ' + file.toHex() + '\n');
}

void keep(const QByteArray& file)
{
    const std::lock_guard lock(state().m);
    append("* " + pid() + ' ' + file.toHex() + '\n');
}

namespace {

// The lines of Text whose process is (or is not) Pid.
QByteArray linesOf(const QByteArray& text, const QByteArray& process, bool same)
{
    QByteArray out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() >= 3 && (f[1] == process) == same) out += line + '\n';
    }
    return out;
}

} // namespace

void crossOut(const QByteArray& file)
{
    const std::lock_guard lock(state().m);
    state().living = std::max(0, state().living - 1);
    Locked journal;
    if (state().living == 0) {
        // Nothing of this process at work any more: the journal keeps only
        // what other processes wrote (earlier runs' records wait for a
        // start's sweep), and goes when that is nothing.
        journal.replace(linesOf(journal.read(), pid(), false));
        return;
    }
    journal.append("- " + pid() + ' ' + file.toHex() + '\n');
}

namespace {

struct Record {
    timespec before{};
    bool folderKnown = false;
    dev_t folderDevice = 0;
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool gone = false;
    bool claim = false;
    bool keep = false;
};
using Key = std::pair<QByteArray, QByteArray>;   // process and path

// Whether the process Pid still runs (its saves are still at work).
bool running(const QByteArray& process)
{
    bool ok = false;
    const qlonglong id = process.toLongLong(&ok);
    if (!ok || id <= 0) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

// Whether the line's process has ended (its records are left for a sweep).
bool ended(const QList<QByteArray>& f, const QByteArray& me)
{
    return f.size() >= 3 && f[1] != me && !running(f[1]);
}

// The records of ended processes in Text, by process and path.
std::map<Key, Record> recordsOfEnded(const QByteArray& text, const QByteArray& me)
{
    std::map<Key, Record> records;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (!ended(f, me)) continue;
        const QByteArray& op = f[0];
        if (op == "+" && (f.size() == 5 || f.size() == 6)) {
            Record& r = records[{f[1], QByteArray::fromHex(f[4])}];
            r = Record{};
            r.before.tv_sec = static_cast<time_t>(f[2].toLongLong());
            r.before.tv_nsec = static_cast<long>(f[3].toLong());
            r.folderKnown = f.size() == 6;
            if (r.folderKnown) r.folderDevice = static_cast<dev_t>(f[5].toULongLong());
        } else if (op == "=" && f.size() == 5) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[4])});
            if (it == records.end()) continue;
            it->second.identified = true;
            it->second.device = static_cast<dev_t>(f[2].toULongLong());
            it->second.inode = static_cast<ino_t>(f[3].toULongLong());
        } else if (op == "-" && f.size() == 3) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.gone = true;
        } else if (op == "~" && f.size() == 3) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.claim = true;
        } else if (op == "*" && f.size() == 3) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.keep = true;
        }
    }
    return records;
}

// The coarsest step of a filesystem's file times (FAT's 2 s).
constexpr time_t FolderTimeStep = 2;

bool notBefore(const timespec& t, const timespec& before)
{
    return t.tv_sec > before.tv_sec || (t.tv_sec == before.tv_sec && t.tv_nsec >= before.tv_nsec);
}

// Looks for what Record names and removes it when it is the save's file
// (one worth keeping that holds data goes to Keep instead). True when the
// record is done with: its file removed or kept, or found gone from its
// folder; false while the folder is away (not there, or not readable now) or
// the file could not be removed or was not kept.
bool settle(const QByteArray& file, const Record& r, const std::function<bool(const QByteArray&)>& keep)
{
    if (r.gone) return true;
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folderPath = slash > 0 ? file.left(slash) : QByteArray("/");
    struct stat folder {};
    if (::stat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    // The folder's device when the save ran: the file's own, once it had one.
    const bool deviceKnown = r.identified || r.folderKnown;
    const dev_t device = r.identified ? r.device : r.folderDevice;
    const bool sameFolder = !deviceKnown || folder.st_dev == device;
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) {
        // Gone from the folder the save wrote in. A folder on another device
        // may be the empty place a stick or share is mounted on: the record
        // waits for the folder itself.
        return errno == ENOENT && sameFolder;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return sameFolder;
    // A claimed name holds the saved file once that was renamed over it.
    if (r.claim && st.st_size != 0) return sameFolder;
    bool ours = false;
    if (sameFolder && r.identified && st.st_dev == r.device && st.st_ino == r.inode) {
        ours = true;   // the very file the save named
    } else {
        // The name the save gave it (a temporary's with the letters drawn
        // for it, or the claimed target's), on a file that got it after the
        // save set out to give it (a file already there kept its name: the
        // save then took another). The file's times are those of its
        // folder's filesystem, in its steps (whole seconds on exFAT, 2 s on
        // FAT), so a file made within the step after the record may show a
        // time before it: the step is allowed on every road. A folder that
        // came back on another device numbers its files anew, and so does a
        // FAT or exFAT stick that comes back as the same device; their
        // times stay, the change time among them only where the filesystem
        // keeps one.
        const bool renumbered = !sameFolder || r.identified;
        timespec before = r.before;
        before.tv_sec -= FolderTimeStep;
        ours = notBefore(st.st_ctim, before) || (renumbered && notBefore(st.st_mtim, before));
    }
    if (!ours) return sameFolder;   // the save's own file went; this one is another's
    if (r.keep && st.st_size > 0) return keep && keep(file);
    return ::unlink(file.constData()) == 0 || errno == ENOENT;
}

// The lines that keep Record for a later start, under process 0.
QByteArray keptLines(const QByteArray& file, const Record& r)
{
    QByteArray out = "+ 0 " + QByteArray::number(static_cast<qlonglong>(r.before.tv_sec)) + ' '
                     + QByteArray::number(static_cast<qlonglong>(r.before.tv_nsec)) + ' ' + file.toHex();
    if (r.folderKnown) out += ' ' + QByteArray::number(static_cast<qulonglong>(r.folderDevice));
    out += '\n';
    if (r.identified)
        out += "= 0 " + QByteArray::number(static_cast<qulonglong>(r.device)) + ' '
               + QByteArray::number(static_cast<qulonglong>(r.inode)) + ' ' + file.toHex() + '\n';
    if (r.claim) out += "~ 0 " + file.toHex() + '\n';
    if (r.keep) out += "* 0 " + file.toHex() + '\n';
    return out;
}

// Removes what the records of ended processes (earlier runs, killed) name
// and never crossed out; the records of this process and of any other still
// running stay, and so do those whose folder is away. The folders are looked
// at without the lock (a share may answer slowly): meanwhile other instances
// go on writing to the journal.
} // namespace

void sweep(const std::function<bool(const QByteArray& file)>& keep)
{
    const QByteArray me = pid();
    std::map<Key, Record> records;
    {
        Locked journal;
        if (!journal.held()) return;
        records = recordsOfEnded(journal.read(), me);
    }
    std::map<Key, bool> settled;
    for (const auto& [key, r] : records) settled[key] = settle(key.second, r, keep);

    const std::lock_guard lock(state().m);
    Locked journal;
    if (!journal.held()) return;
    QByteArray kept;
    std::vector<std::pair<Record, QByteArray>> waiting;   // records kept for a later start
    for (const QByteArray& line : journal.read().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3) continue;
        const QByteArray file = QByteArray::fromHex(f[0] == "-" || f[0] == "~" || f[0] == "*" ? f[2]
                                                    : f.size() >= 5                        ? f[4]
                                                                                           : QByteArray());
        const auto done = settled.find({f[1], file});
        // Lines of processes still at work, and records that came in while
        // the folders were looked at, stay as they are.
        if (!ended(f, me) || done == settled.end()) {
            kept += line + '\n';
            continue;
        }
        if (done->second || f[0] != "+") continue;
        const auto r = records.find(done->first);
        if (r != records.end() && !r->second.gone) waiting.emplace_back(r->second, file);
    }
    // The newest records of folders away, so few that the journal stays small.
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return notBefore(a.first.before, b.first.before) && !notBefore(b.first.before, a.first.before);
    });
    if (waiting.size() > static_cast<size_t>(StaleRecordsKept)) waiting.resize(static_cast<size_t>(StaleRecordsKept));
    for (const auto& [r, file] : waiting) kept += keptLines(file, r);
    journal.replace(kept);
}

} // namespace melvora::savejournal
