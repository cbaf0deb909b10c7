// Message boxes. The program installs a service that shows a QMessageBox;
// tests install the scripted one, which answers from a queue and logs what was
// shown. Before anything is installed the scripted one answers.
#pragma once

#include <QString>
#include <deque>
#include <memory>
#include <vector>

namespace melvora {

// Buttons and icons, combined as the old runtime's style flags.
enum MsgStyle : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
};
// Answers.
enum MsgResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

// The application title; message boxes that name no title of their own get it.
inline const QString AppTitle = QStringLiteral("Melvora");

struct MessageRequest {
    QString text;
    int style = vbOKOnly;
    QString title;
};

class MessageService {
public:
    virtual ~MessageService() = default;
    virtual int show(const MessageRequest& request) = 0;
};

class ScriptedMessageService : public MessageService {
public:
    int show(const MessageRequest& request) override;
    void queueAnswer(int answer) { answers_.push_back(answer); }
    const std::vector<MessageRequest>& shown() const { return shown_; }
    void clear() { shown_.clear(); answers_.clear(); }
private:
    std::deque<int> answers_;
    std::vector<MessageRequest> shown_;
};

MessageService& messages();
std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> s);

// The runtime's MsgBox: the title defaults to the application title.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = QString());

} // namespace melvora
