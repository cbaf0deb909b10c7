#include "platform/msgbox.h"
#include "platform/slot.h"

#include <QApplication>
#include <QMessageBox>

namespace melvora {

namespace {
BackendSlot<MessageService>& slot()
{
    static BackendSlot<MessageService> s;
    return s;
}

int defaultAnswer(int style)
{
    switch (style & 7) {
    case vbOKCancel: return vbOK;
    case vbAbortRetryIgnore: return vbAbort;
    case vbYesNoCancel: return vbYes;
    case vbYesNo: return vbYes;
    case vbRetryCancel: return vbRetry;
    default: return vbOK;
    }
}
} // namespace

int QtMessageService::show(const MessageRequest& r)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.title.isEmpty() ? AppTitle : r.title);
    box.setText(r.text);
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
    return vbCancel;
}

int ScriptedMessageService::show(const MessageRequest& r)
{
    MessageRequest logged = r;
    if (logged.title.isEmpty()) logged.title = AppTitle;
    shown_.push_back(logged);
    if (answers_.empty()) return defaultAnswer(r.style);
    const int a = answers_.front();
    answers_.pop_front();
    return a;
}

MessageService& messages()
{
    return slot().get([] { return std::make_unique<QtMessageService>(); });
}

std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> s)
{
    return slot().replace(std::move(s));
}

int MsgBox(const QString& text, int style, const QString& title)
{
    return messages().show({text, style, title});
}

} // namespace melvora
