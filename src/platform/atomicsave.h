// Files written whole or not at all.
//
// Every saver writes through AtomicSave: the bytes go to a temporary file in
// the target's folder, each write and the final sync are checked, and only
// then is the temporary file put in the target's place. On any failure the old
// file is left exactly as it was and the caller gets a sentence for the user
// naming the cause ("The disk is full (...)", "The file would be larger than
// this system allows (...)").
//
// The temporary file has no name while it is written (O_TMPFILE) where the
// folder's filesystem allows it, so a save killed half way leaves nothing;
// elsewhere it is a hidden file in the target's folder. Every name a save
// gives a temporary file is recorded in the program's journal of saves at
// work until the name goes again, so that RemoveStaleTemporaries() at the
// next start removes exactly what killed saves left, in any folder, and
// never a file the program did not name (whatever its name). The new file
// keeps the old one's mode, owner and group where the saver may set them.
// Nothing process-wide (the umask, the working folder) is touched: saves may
// run on several threads at once.
//
// Writers that take a device (a QPdfWriter on a QFile) write through
// openDevice(), so the temporary file keeps no name until the commit. Only a
// writer that insists on a path of its own asks for one with
// nameTemporaryFile(), writes there and then calls commit(), which checks
// what it left. The getters (tempPath(), target(), error(), nameTaken())
// only tell: nothing of the save changes when they are called.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;
struct stat;

namespace melvora {

class AtomicSave {
public:
    explicit AtomicSave(const QString& target);
    ~AtomicSave(); // removes the temporary file unless committed
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // Creates the temporary file beside the target. False, with error(), when
    // the folder cannot take it.
    bool open();
    // Opens the save on Fd's own file instead of a new temporary file, where
    // Fd is an unnamed file on the target's filesystem (a scratch file of
    // OpenScratchFile's): the commit then gives that very file the target's
    // name, and nothing is copied. False where it cannot (nothing opened, or
    // error() and nameTaken() as open() tells them): open() and writeFrom()
    // remain. Fd stays the caller's.
    bool openOn(int fd);
    // Appends the whole of the file Fd, read from its start, in steps that a
    // shutdown waiting for them sees as progress; false with error().
    bool writeFrom(int fd);
    // Appends Size bytes; false (with error()) on a short or failed write.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes Bytes at Offset (a header completed at the end); false with error().
    bool writeAt(qint64 offset, const QByteArray& bytes);

    // Gives the temporary file a hidden name beside the target, for a writer
    // that opens the file by its path (prefer openDevice()):
    // the path, or "" with error() (the save cancelled) when the folder can
    // give none. In a folder that links no file the data written so far are
    // copied into a named file that takes the unnamed one's place. Close
    // the file (through the writer) before commit().
    QString nameTemporaryFile();
    // The temporary file's path: "" while it has no name. Nothing else.
    const QString& tempPath() const { return temp_; }
    // Opens File on the temporary file, from its start, for reading and
    // writing (it closes its own descriptor), for a writer that takes a
    // device; close it, with its last write checked, before commit(). False
    // with error().
    bool openDevice(QFile& file);

    // Syncs the temporary file, renames it over the target and syncs the
    // folder. MinimumSize: a file shorter than this is taken as a failed
    // write (a writer that reported success but left a cut file).
    bool commit(qint64 minimumSize = 0);
    // Drops the temporary file; the target is untouched.
    void cancel();

    // From now on (before open()) the save never replaces a file: a file at
    // the target when it opens, or one that appears there before the commit
    // (another instance's), makes it fail with nameTaken(), the file left as
    // it is. On a folder without the no-replace rename and hard links (FAT
    // and exFAT through FUSE, some shares) the name is claimed by an empty
    // file created only where none is, and the whole file renamed over it.
    void keepExistingFile() { keepExisting_ = true; }
    bool nameTaken() const { return nameTaken_; }
    // From now on (before open()) what is written is worth more than a clean
    // folder (a take's audio): should the program be killed before the
    // commit, the next start keeps a temporary file that holds data (see
    // RemoveStaleTemporaries) instead of removing it.
    void keepIfCutOff() { keepIfCutOff_ = true; }

    const QString& target() const { return target_; }
    // What went wrong, as the user should read it.
    const QString& error() const { return error_; }

private:
    bool prepare(bool* replacing, struct stat* old);
    void takeOver(const struct stat& old) const;
    bool putInPlace(const QByteArray& temp, const QByteArray& dest, bool* ofFolder) const;
    bool becomeNamed();
    bool fail(int code);
    bool failPlacing(int code);
    bool failText(const QString& text);

    bool commitNamed(qint64 minimumSize);
    bool commitUnnamed(qint64 minimumSize);

    QString target_;
    QString dest_; // the file replaced: the target, or the file its link names
    QString temp_; // empty while the temporary file has no name
    int fd_ = -1;      // the temporary file, locked for as long as this save owns it
    bool committed_ = false;
    bool keepExisting_ = false;
    bool keepIfCutOff_ = false;
    bool nameTaken_ = false;
    QString error_;
};

// Removes the temporary files that saves of earlier runs, killed half way,
// left (those their records in the journal name, in whatever folder), once at
// start. Saves of this process are not touched, and no other file is. A
// record stays until its file is found and removed, or found gone from its
// folder: a folder that is away (a stick pulled, a share not mounted) keeps
// its records for a later start, at most StaleRecordsKept of them (the
// newest). A file is known by the device and inode the save gave it; where
// those do not match (a folder that came back on another device, a FAT or
// exFAT stick that numbers its files anew at each mount), by its name, whose
// letters the save drew at random, and its time. A temporary file of a save
// that keeps what it wrote (keepIfCutOff) and that holds data is handed to
// Keep instead (which names it where it lies, say): its record goes once Keep
// took it (true); without Keep, or while Keep does not take it, the file and
// its record stay for a later start.
void RemoveStaleTemporaries(const std::function<bool(const QString& file)>& keep = {});
constexpr int StaleRecordsKept = 64;

// A new file in Folder open for reading and writing that has no name, so
// nothing is left of it however the program ends (scratch data such as a
// recording in progress). -1, with errno set, when the folder cannot take one.
int OpenScratchFile(const QString& folder);

// The whole of Bytes to FileName, or nothing. False with a sentence in *error.
bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

// The sentence for a failed write with the system's error code.
QString SaveFailureText(int code);
// The sentence for a complete file that could not be put in the target's
// place: the folder's filesystem refusing the call (EPERM there is no
// permission of the folder's) is told as such.
QString PlacingFailureText(int code);

} // namespace melvora
