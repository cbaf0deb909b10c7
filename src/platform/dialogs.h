// File dialogs: the one wrapper through which every window asks the user for
// a file name. Filters are the program's "description|pattern|..." texts; the
// save dialog reports whether the first file type of its list was chosen
// (SaveFilterFirst), from which the composer decides between a song file and a
// MIDI file.
//
// The program installs a service showing a non-native QFileDialog; tests
// install the scripted one, which answers from a queue and logs every dialog it was asked for.
// Paths come back exactly as chosen: never lower-cased, no NUL, no length cap.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace melvora {

// SavedFilter::First when the last SaveDialog ended with the first file type
// of its list selected (cancelled dialogs included), otherwise Other.
namespace SavedFilter {
constexpr int16_t Other = 0, First = 1;
}
extern int16_t SaveFilterFirst;

// Filters are counted from 1: the first file type of a dialog's list.
constexpr int FirstFilter = 1;

struct FileFilter {
    QString description;   // as the program wrote it, e.g. "Midi(*.mid)"
    QString pattern;       // e.g. "*.mid"; several patterns separated by ";"
};

// Splits "desc|pattern|desc|pattern|" (the final "|" optional) into pairs; a
// description without a pattern gets "*".
std::vector<FileFilter> parseFilter(const QString& filter);
// The same list as QFileDialog name filters ("desc (pattern)").
QStringList qtNameFilters(const std::vector<FileFilter>& filters);

struct FileDialogRequest {
    enum Kind { Open, Save } kind = Open;
    QWidget* owner = nullptr;
    std::vector<FileFilter> filters;
    QString title;
    QString initDir;        // a folder, or a path in it
    QString fileName;       // proposed name (SaveDialog1)
    int filterIndex = FirstFilter;   // 1-based filter selected when the dialog opens
    // Save: the name handed back ends with the chosen file type's extension
    // (added where the name typed lacks it), and the dialog asks before it
    // hands back the name of a file that exists. Off where the caller adds
    // the file type and asks itself: the name comes back as typed.
    bool confirmReplace = true;
};

struct FileDialogAnswer {
    bool accepted = false;
    QString path;
    int filterIndex = FirstFilter;   // 1-based filter selected when the dialog closed
};

// The name a save dialog hands back when Typed is accepted with file type
// FilterIndex chosen: cleaned, and, where the request confirms replacing,
// with that file type's extension added unless the name ends with it (in
// any case). A file type of several patterns or a wildcard adds nothing.
QString savedFileName(const FileDialogRequest& request, const QString& typed, int filterIndex);
// Whether a save dialog may hand back Path: true when the request does not
// confirm replacing or no file is there; else the user is asked
// "<path> already exists. Do you want to replace the file?" and No keeps the
// dialog (and the file).
bool replaceAccepted(const FileDialogRequest& request, const QString& path);

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    virtual FileDialogAnswer show(const FileDialogRequest& request) = 0;
};

// Answers from a queue (cancel when it is empty) and logs every request. A
// queued save answer is a name the user typed and, where its file exists,
// confirmed; it is handed back as the real dialog hands it back: the file
// type's extension added, and the question asked when the name so completed
// is an existing file's. No takes the next answer of the queue, as the dialog
// stays open for another name.
class ScriptedFileDialogService : public FileDialogService {
public:
    FileDialogAnswer show(const FileDialogRequest& request) override;
    void queueAnswer(const QString& path, int filterIndex = FirstFilter) { answers_.push_back({true, path, filterIndex}); }
    void queueCancel(int filterIndex = FirstFilter) { answers_.push_back({false, QString(), filterIndex}); }
    const std::vector<FileDialogRequest>& shown() const { return shown_; }
    void clear() { answers_.clear(); shown_.clear(); }
private:
    std::deque<FileDialogAnswer> answers_;
    std::vector<FileDialogRequest> shown_;
};

FileDialogService& fileDialogs();
std::unique_ptr<FileDialogService> setFileDialogService(std::unique_ptr<FileDialogService> s);

// Where a dialog starts: InitDir itself when it is a folder, else the folder
// of the path it names (empty when there is none).
QString dialogStartFolder(const QString& initDir);

class clsDialog {
public:
    // Save dialog, first filter selected at start; sets SaveFilterFirst.
    // Returns the chosen path, or "" when cancelled.
    QString SaveDialog(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir);
    // Save dialog with FileName proposed; leaves SaveFilterFirst alone.
    // ConfirmReplace false: the caller asks before it replaces a file.
    QString SaveDialog1(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir,
                        const QString& FileName, bool ConfirmReplace = true);
    // Open dialog; only an existing file can be chosen.
    QString OpenDialog(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir);
};

} // namespace melvora
