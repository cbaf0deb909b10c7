#include "backends/backends.h"

#include <QFileDialog>

namespace melvora {

namespace {

// A save dialog that completes the name with the chosen file type before it
// lets the name go, and asks about the name so completed: No keeps the
// dialog open, as for a name typed whole.
class SaveNameDialog : public QFileDialog {
public:
    SaveNameDialog(const FileDialogRequest& r, const QString& folder)
        : QFileDialog(r.owner, r.title, folder), request_(r)
    {
    }
    const QString& chosen() const { return chosen_; }
    int chosenFilter() const
    {
        const qsizetype idx = nameFilters().indexOf(selectedNameFilter());
        return idx >= 0 ? int(idx) + FirstFilter : request_.filterIndex;
    }

    void done(int result) override
    {
        if (result == QDialog::Accepted && acceptMode() == QFileDialog::AcceptSave) {
            const QStringList files = selectedFiles();
            if (files.isEmpty()) return;
            const QString path = savedFileName(request_, files.first(), chosenFilter());
            if (!replaceAccepted(request_, path)) return;
            chosen_ = path;
        } else if (result == QDialog::Accepted && !selectedFiles().isEmpty()) {
            chosen_ = selectedFiles().first();
        }
        QFileDialog::done(result);
    }

private:
    const FileDialogRequest& request_;
    QString chosen_;
};

} // namespace

FileDialogAnswer QtFileDialogService::show(const FileDialogRequest& r)
{
    SaveNameDialog dlg(r, dialogStartFolder(r.initDir));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList names = qtNameFilters(r.filters);
    dlg.setNameFilters(names);
    if (r.filterIndex >= FirstFilter && r.filterIndex <= names.size()) dlg.selectNameFilter(names[r.filterIndex - FirstFilter]);
    if (r.kind == FileDialogRequest::Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // The question is asked for the name handed back, file type added.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    FileDialogAnswer a;
    a.accepted = dlg.exec() == QDialog::Accepted && !dlg.chosen().isEmpty();
    a.filterIndex = dlg.chosenFilter();
    if (a.accepted) a.path = dlg.chosen();
    return a;
}

} // namespace melvora
