// Shared file, text, sorting and window services.
//
// Failures: the operations whose callers decide what a failure means
// (p_DestroyFile, WriteBytesToFile, FileTitleNoExt)
// throw; FileOpError carries the operation's name as its source. Callers that
// only want to skip a failed step catch it. FileCanOpen and ShowHelpTopic
// never throw.
#pragma once

#include "platform/safeopen.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace melvora {

// A failed file operation: `source` names the operation ("p_DestroyFile").
class FileOpError : public std::runtime_error {
public:
    FileOpError(const QString& source, const QString& description)
        : std::runtime_error(description.toStdString()), source_(source), description_(description) {}
    const QString& source() const { return source_; }
    const QString& description() const { return description_; }
private:
    QString source_;
    QString description_;
};

// True when FileName is a regular file that opens for reading (a folder, a pipe
// or a device is not); never throws and never blocks.
bool FileCanOpen(const QString& FileName);
// Deletes the file (a missing file counts as deleted), then waits 0.2 s on the
// monotonic clock, handling events. Throws FileOpError (source "p_DestroyFile")
// when the file cannot be opened for writing or removed; the wait is skipped then.
void p_DestroyFile(const QString& FileName);
// Replaces the file's contents with Bytes, written to a temporary file beside it
// and renamed over it when complete. Throws FileOpError (source "WriteBytesToFile").
void WriteBytesToFile(const QString& FileName, const QByteArray& Bytes);

// Writes all Size bytes of Data, going on after a short write, so that a device
// that stops taking bytes reports its own reason (disk full, file too large).
bool WriteAllBytes(QIODevice& Out, const char* Data, qint64 Size);
// The reason a write or commit on Out failed, as the user should read it.
QString WriteFailureText(const QIODevice& Out);

// The characters before the first NUL; the whole text when it holds none.
QString StripNull(const QString& Text);
// Path up to and including its last "." followed by Ext (Ext without the dot);
// a path without a dot gives Ext alone.
QString ChangeExtension(const QString& Path, const QString& Ext);
// The part after the last separator ("/" or "\") without its last 4 characters;
// without a separator, or with nothing after the last one, Path without its last
// 4 characters. Throws std::invalid_argument when that part is shorter than 4.
QString FileTitleNoExt(const QString& Path);
// The part after the last separator ("/" or "\"); Path itself when there is no
// separator or nothing follows the last one.
QString SplitFilePath(const QString& Path);

// Hides the recording studio when RecordOpen and the tutorial when WizOpen;
// both stay loaded.
void HideRecordAndWizard();

// Shows the program's help in the help window at its first page. The help is
// bundled with the program (":/help/index.html"); a HelpFile naming an existing
// HTML file is shown instead. Every failure is absorbed.
void ShowHelpTopic(const QString& HelpFile);

} // namespace melvora
