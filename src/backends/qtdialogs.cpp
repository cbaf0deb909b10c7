#include "backends/backends.h"

#include <QFileDialog>

namespace melvora {

FileDialogAnswer QtFileDialogService::show(const FileDialogRequest& r)
{
    QFileDialog dlg(r.owner, r.title, dialogStartFolder(r.initDir));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList names = qtNameFilters(r.filters);
    dlg.setNameFilters(names);
    if (r.filterIndex >= FirstFilter && r.filterIndex <= names.size()) dlg.selectNameFilter(names[r.filterIndex - FirstFilter]);
    if (r.kind == FileDialogRequest::Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmReplace);
        if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    FileDialogAnswer a;
    a.accepted = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    const qsizetype idx = names.indexOf(dlg.selectedNameFilter());
    a.filterIndex = idx >= 0 ? int(idx) + FirstFilter : r.filterIndex;
    if (a.accepted) a.path = dlg.selectedFiles().first();
    return a;
}

} // namespace melvora
