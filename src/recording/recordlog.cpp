/*
 * Builds a dialog around one text box, and leaves placing and filling it to Form_Load, which the
 * studio calls before the first show.
 */
#include "recording/recordlog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace melvora {

RecordLogWindow::RecordLogWindow(QWidget* owner) : QWidget(owner, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Recording Log"));
    // Closing deletes the window, so the next opening needs a new object.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Text1 = new QPlainTextEdit(this);
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Text1);
}

void RecordLogWindow::Form_Load(const QString& log)
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        // Adds the screen's origin, which need not be 0,0; on 1920 x 1080 at 0,0 the window lands
        // at 720,360.
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
    // Stored before the line ends change, so copied() keeps each \r\n.
    copied_ = log;
    QString shown = log;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text1->setPlainText(shown);
}

} // namespace melvora
