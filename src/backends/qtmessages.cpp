/*
 * Shows a modal message box from a style number as Visual Basic's MsgBox takes it: one group of
 * bits picks the icon, another the buttons, and the button pressed comes back as its vb constant.
 */
#include "backends/backends.h"

#include <QApplication>
#include <QMessageBox>
#include <vector>

namespace melvora {

int QtMessageService::show(const MessageRequest& r)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.title.isEmpty() ? AppTitle : r.title);
    box.setText(r.text);
    // The icon bits hold one value, not separate flags. With Visual Basic's numbers, style 52
    // gives 48 here (vbExclamation) and 4 in the button switch (vbYesNo).
    switch (r.style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct B { QMessageBox::StandardButton qt; int vb; };
    std::vector<B> buttons;
    switch (r.style & 7) {
    case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
    case vbAbortRetryIgnore: buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}}; break;
    case vbYesNoCancel: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}}; break;
    case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
    case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
    // Takes vbOKOnly and the unlisted values 6 and 7, so the box has at least one button.
    default: buttons = {{QMessageBox::Ok, vbOK}}; break;
    }
    QMessageBox::StandardButtons all;
    for (const auto& b : buttons) all |= b.qt;
    box.setStandardButtons(all);
    const int ret = box.exec();
    for (const auto& b : buttons)
        if (ret == b.qt) return b.vb;
    // Closed with Escape or the close button.
    if ((r.style & 7) == vbYesNo) return vbNo;
    if ((r.style & 7) == vbOKOnly) return vbOK;
    // vbAbortRetryIgnore would also end here, though its box offers no Cancel.
    return vbCancel;
}

} // namespace melvora
