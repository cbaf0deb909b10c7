// Files written whole or not at all.
//
// Every saver writes through AtomicSave: the bytes go to a temporary file in
// the target's folder, each write and the final sync are checked, and only
// then is the temporary file renamed over the target. On any failure the old
// file is left exactly as it was and the caller gets a sentence for the user
// naming the cause ("The disk is full (...)", "The file would be larger than
// this system allows (...)").
//
// Writers that insist on a path of their own (a printer, libsndfile, LAME)
// write to tempPath() and then call commit(), which checks what they left.
#pragma once

#include <QByteArray>
#include <QString>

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
    // Appends Size bytes; false (with error()) on a short or failed write.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes Bytes at Offset (a header completed at the end); false with error().
    bool writeAt(qint64 offset, const QByteArray& bytes);

    // The temporary file's path, created by open(), for writers that open the
    // path themselves. Close it (through the writer) before commit().
    QString tempPath() const { return temp_; }

    // Syncs the temporary file, renames it over the target and syncs the
    // folder. MinimumSize: a file shorter than this is taken as a failed
    // write (a writer that reported success but left a cut file).
    bool commit(qint64 minimumSize = 0);
    // Drops the temporary file; the target is untouched.
    void cancel();

    const QString& target() const { return target_; }
    // What went wrong, as the user should read it.
    const QString& error() const { return error_; }

private:
    bool fail(int code);
    bool failText(const QString& text);

    QString target_;
    QString dest_; // the file replaced: the target, or the file its link names
    QString temp_;
    int fd_ = -1;
    bool committed_ = false;
    QString error_;
};

// The whole of Bytes to FileName, or nothing. False with a sentence in *error.
bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

// The sentence for a failed write with the system's error code.
QString SaveFailureText(int code);

} // namespace melvora
