// The program's save dialog (a non-native QFileDialog): a name typed without
// its extension is completed with the chosen file type's, and the dialog
// asks before it hands back the name of a file that exists; No keeps it open.
#include "backends/backends.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

namespace melvora {
namespace {

class QtSaveDialogTest : public test::MelvoraTest {
protected:
    // Runs Step with the dialog once it is open, from the dialog's own loop.
    static void whenOpen(std::function<void(QFileDialog&)> step)
    {
        QTimer::singleShot(0, qApp, [step] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                whenOpen(step);   // not shown yet: at the next turn of its loop
                return;
            }
            step(*dialog);
        });
    }
    static void type(QFileDialog& dialog, const QString& name)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
    }
};

TEST_F(QtSaveDialogTest, ANameTypedWithoutItsExtensionIsAskedAboutAsItWillBeWritten)
{
    struct Case { int filter; const char* written; };
    const Case cases[] = {{1, "lamb.sng"}, {2, "lamb.mid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const QString written = QDir(folder()).filePath(QLatin1String(c.written));
        ASSERT_TRUE(test::writeFile(written, "an earlier song"));
        msgs().clear();
        msgs().queueAnswer(vbNo);
        msgs().queueAnswer(vbYes);
        bool openAfterNo = false;
        whenOpen([&](QFileDialog& dialog) {
            const QStringList filters = dialog.nameFilters();
            dialog.selectNameFilter(filters[c.filter - FirstFilter]);
            type(dialog, QStringLiteral("lamb"));
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);   // No: the dialog stays
            openAfterNo = dialog.isVisible();
            type(dialog, QStringLiteral("lamb"));
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);   // Yes
        });
        FileDialogRequest r;
        r.kind = FileDialogRequest::Save;
        r.filters = parseFilter(QStringLiteral("Melvora Score(*.sng)|*.sng|Midi(*.mid)|*.mid"));
        r.title = QStringLiteral("Save music file");
        r.initDir = folder();
        QtFileDialogService service;
        const FileDialogAnswer a = service.show(r);

        ASSERT_EQ(msgs().shown().size(), 2u);
        EXPECT_EQ(msgs().shown()[0].text, written + " already exists. Do you want to replace the file?");
        EXPECT_EQ(msgs().shown()[0].style, vbYesNo | vbQuestion);
        EXPECT_TRUE(openAfterNo);
        EXPECT_EQ(test::readFile(written), QByteArray("an earlier song"));
        EXPECT_TRUE(a.accepted);
        EXPECT_EQ(a.path, written);
        EXPECT_EQ(a.filterIndex, c.filter);
    }
}

} // namespace
} // namespace melvora
