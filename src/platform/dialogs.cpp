/*
 * Turns a caller's filter text, title and start folder into a request, has the installed dialog
 * service show it, and hands back a cleaned path, empty when the dialog is cancelled. The service
 * can be replaced; the default one answers from a queue and cancels once that is empty. For a
 * queued save name, savedFileName adds the file type first and replaceAccepted then asks about the
 * result, since the added type can make it a different file.
 */
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/slot.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace melvora {

int16_t SaveFilterFirst = SavedFilter::Other;

namespace {
BackendSlot<FileDialogService>& slot()
{
    static BackendSlot<FileDialogService> s;
    return s;
}

// The chosen path as the caller gets it: surrounding blanks removed and
// anything from a NUL on cut off, so no path ever carries a NUL.
QString cleanPath(const QString& p)
{
    QString s = p;
    // Cutting comes before trimming, so blanks that stood just in front of the NUL are removed as
    // well.
    const qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0) s.truncate(nul);
    return s.trimmed();
}

FileDialogRequest makeRequest(FileDialogRequest::Kind kind, QWidget* owner, const QString& filter,
                              const QString& title, const QString& initDir)
{
    FileDialogRequest r;
    r.kind = kind;
    r.owner = owner;
    r.filters = parseFilter(filter);
    r.title = title;
    r.initDir = initDir;
    return r;
}
} // namespace

std::vector<FileFilter> parseFilter(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    // A closing "|" leaves one empty part, which is no entry of its own. An empty filter text
    // therefore gives an empty list.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    std::vector<FileFilter> out;
    // Parts are read in pairs: "Songs|*.a|All|*" gives two filters. A last description without a
    // pattern gets "*".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        FileFilter f;
        f.description = parts[i];
        f.pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        if (f.pattern.isEmpty()) f.pattern = QStringLiteral("*");
        if (f.description.trimmed().isEmpty() && i + 1 >= parts.size()) continue;
        out.push_back(f);
    }
    return out;
}

QStringList qtNameFilters(const std::vector<FileFilter>& filters)
{
    // QFileDialog takes the patterns from the last parenthesis of each entry;
    // the description's own parenthesis is replaced by the real patterns.
    static const QRegularExpression trailingParen(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList out;
    for (const FileFilter& f : filters) {
        QString d = f.description;
        d.remove(trailingParen);
        d = d.trimmed();
        QString patterns = f.pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // For instance, "Songs (*.x)" with the pattern "*.a;*.b" becomes "Songs (*.a *.b)";
        // without a description the patterns stand alone.
        out << (d.isEmpty() ? patterns : d + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out;
}

QString dialogStartFolder(const QString& initDir)
{
    const QString p = cleanPath(initDir);
    if (p.isEmpty()) return QString();
    const QFileInfo fi(p);
    if (fi.isDir()) return fi.absoluteFilePath();
    // The path may name a file, existing or not, so its folder is tried next. Just one level up is
    // looked at; failing that, the result is empty.
    const QFileInfo parent(fi.absolutePath());
    return parent.isDir() ? parent.absoluteFilePath() : QString();
}

QString savedFileName(const FileDialogRequest& r, const QString& typed, int filterIndex)
{
    const QString name = cleanPath(typed);
    if (r.kind != FileDialogRequest::Save || !r.confirmReplace || name.isEmpty() || name.endsWith(QLatin1Char('/')))
        return name;
    // The index counts from FirstFilter, not from 0; one outside the list leaves the name as
    // typed.
    if (filterIndex < FirstFilter || filterIndex >= FirstFilter + int(r.filters.size())) return name;
    const QString pattern = r.filters[size_t(filterIndex - FirstFilter)].pattern.trimmed();
    // Matches a pattern with one fixed ending, such as "*.mid". "*", "*.*" and "*.a;*.b" do not
    // match, as they name no single type to add.
    static const QRegularExpression single(QStringLiteral("^\\*(\\.[^*?;\\[\\]/\\s]+)$"));
    const QRegularExpressionMatch m = single.match(pattern);
    if (!m.hasMatch()) return name;
    const QString ext = m.captured(1);
    // With "*.mid", "song" becomes "song.mid", "Song.MID" stays, and "song.txt" becomes
    // "song.txt.mid".
    return name.endsWith(ext, Qt::CaseInsensitive) ? name : name + ext;
}

bool replaceAccepted(const FileDialogRequest& r, const QString& path)
{
    if (r.kind != FileDialogRequest::Save || !r.confirmReplace) return true;
    const QFileInfo at(path);
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // checked too.
    if (!at.exists() && !at.isSymLink()) return true;
    return MsgBox(path + QStringLiteral(" already exists. Do you want to replace the file?"), vbYesNo | vbQuestion) ==
           vbYes;
}

FileDialogAnswer ScriptedFileDialogService::show(const FileDialogRequest& r)
{
    shown_.push_back(r);
    // Refusing the replacement moves on to the next queued answer, as if the user typed again.
    // Each pass takes one answer, so the loop ends at the latest with the cancelled answer above.
    for (;;) {
        if (answers_.empty()) return FileDialogAnswer{false, QString(), r.filterIndex};
        FileDialogAnswer a = answers_.front();
        answers_.pop_front();
        if (!a.accepted || r.kind != FileDialogRequest::Save) return a;
        // A queued name stands for one the user typed and, where its file
        // exists, was asked about already; a name the file type is added to
        // is a new one, asked about as the dialog asks.
        const QString typed = cleanPath(a.path);
        a.path = savedFileName(r, typed, a.filterIndex);
        if (a.path == typed || replaceAccepted(r, a.path)) return a;
    }
}

FileDialogService& fileDialogs()
{
    // Until the program installs the real service, every dialog is cancelled.
    return slot().get([] { return std::make_unique<ScriptedFileDialogService>(); });
}

std::unique_ptr<FileDialogService> setFileDialogService(std::unique_ptr<FileDialogService> s)
{
    return slot().replace(std::move(s));
}

QString clsDialog::SaveDialog(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir)
{
    FileDialogRequest r = makeRequest(FileDialogRequest::Save, Owner, Filter, Title, InitDir);
    r.filterIndex = FirstFilter;
    const FileDialogAnswer a = fileDialogs().show(r);
    // Set on every call, even when the dialog was cancelled, so it describes the latest
    // SaveDialog; SaveDialog1 leaves it alone.
    SaveFilterFirst = a.filterIndex == FirstFilter ? SavedFilter::First : SavedFilter::Other;
    return a.accepted ? cleanPath(a.path) : QString();
}

QString clsDialog::SaveDialog1(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir,
                               const QString& FileName, bool ConfirmReplace)
{
    FileDialogRequest r = makeRequest(FileDialogRequest::Save, Owner, Filter, Title, InitDir);
    r.filterIndex = FirstFilter;
    r.fileName = cleanPath(FileName);
    r.confirmReplace = ConfirmReplace;
    const FileDialogAnswer a = fileDialogs().show(r);
    return a.accepted ? cleanPath(a.path) : QString();
}

QString clsDialog::OpenDialog(QWidget* Owner, const QString& Filter, const QString& Title, const QString& InitDir)
{
    FileDialogRequest r = makeRequest(FileDialogRequest::Open, Owner, Filter, Title, InitDir);
    r.filterIndex = FirstFilter;
    const FileDialogAnswer a = fileDialogs().show(r);
    return a.accepted ? cleanPath(a.path) : QString();
}

} // namespace melvora
