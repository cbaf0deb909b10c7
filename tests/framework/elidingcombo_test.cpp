// The drop-down list that shortens its shown entry: a path keeps its file's
// name whole, other long entries lose their middle, every shown text fits
// the box and the entry itself stays whole.
#include "framework/controls.h"
#include "test_support.h"

#include <QTest>
#include <QWidget>

namespace melvora {
namespace {

class ElidingComboBoxTest : public test::MelvoraTest {};

TEST_F(ElidingComboBoxTest, ShownEntryFitsTheBoxAndAPathKeepsItsFileName)
{
    const QChar ellipsis(0x2026);
    // keptName: the end a shortened path keeps whole (none: only its ends are kept).
    struct Case { const char* entry; bool shortened; const char* keptName; };
    const Case cases[] = {
        {"Print to File (PDF)", false, nullptr},
        {"/home/ann/Documents/scores for the spring concert/second rehearsal/Untitled Score.pdf", true,
         "/Untitled Score.pdf"},
        {"A printer whose name is much longer than any box the print window gives it", true, nullptr},
        // A file name too long to be kept whole is shortened in its middle like any text.
        {"/home/ann/a file name so long that it cannot be shown whole in the box at all.pdf", true, nullptr},
    };
    QWidget window;
    ElidingComboBox box(&window);
    box.setGeometry(10, 10, 240, box.sizeHint().height());
    window.resize(300, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        box.clear();
        box.addItem(QString::fromUtf8(c.entry));
        const QString shown = box.shownText();
        EXPECT_EQ(box.currentText(), QString::fromUtf8(c.entry));
        EXPECT_EQ(shown.contains(ellipsis), c.shortened) << shown.toStdString();
        EXPECT_LT(box.fontMetrics().horizontalAdvance(shown), box.width());
        const QString entry = QString::fromUtf8(c.entry);
        if (!c.shortened) {
            EXPECT_EQ(shown, entry);
            continue;
        }
        // The entry's beginning and end are still there, with "…" for the rest.
        const qsizetype cut = shown.indexOf(ellipsis);
        EXPECT_GT(cut, 2);
        EXPECT_TRUE(entry.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(entry.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        if (c.keptName) EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.keptName))) << shown.toStdString();
        else EXPECT_GT(shown.mid(cut + 1).size(), 2);
    }
}

} // namespace
} // namespace melvora
