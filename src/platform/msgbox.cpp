#include "platform/msgbox.h"
#include "platform/nestedwaits.h"
#include "platform/quitsignals.h"
#include "platform/slot.h"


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
int answerThatKeeps(int style)
{
    switch (style & 7) {
    case vbOKCancel:
    case vbYesNoCancel:
    case vbRetryCancel: return vbCancel;
    case vbAbortRetryIgnore: return vbAbort;
    case vbYesNo: return vbNo;
    default: return vbOK;
    }
}
} // namespace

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
    // Until the program installs the real service, messages are logged and
    // answered with the default button.
    return slot().get([] { return std::make_unique<ScriptedMessageService>(); });
}

std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> s)
{
    return slot().replace(std::move(s));
}

int MsgBox(const QString& text, int style, const QString& title)
{
    // A program ending on a quit signal has nobody to ask: the answer that
    // keeps what is (No, Cancel) is taken without a box.
    if (quitSignalled()) return answerThatKeeps(style);
    const NestedWait inside;
    return messages().show({text, style, title});
}

} // namespace melvora
