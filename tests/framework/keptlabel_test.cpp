// The label that keeps its drawing looks exactly like a stock label, and
// draws anew only when what it shows changes.
#include "framework/keptlabel.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace melvora {
namespace {

class KeptLabelTest : public test::MelvoraTest {};

TEST_F(KeptLabelTest, LooksLikeAStockLabelAndDrawsAnewOnlyForAChange)
{
    QWidget window;
    window.resize(700, 80);
    QLabel stock(&window);
    KeptLabel kept(&window);
    stock.setGeometry(10, 10, 460, 15);
    kept.setGeometry(10, 40, 460, 15);
    for (QLabel* l : {&stock, static_cast<QLabel*>(&kept)}) {
        l->setStyleSheet(QStringLiteral("color:#ffffff;background:#000000;padding-left:4px;"));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setText(QStringLiteral("   4 BPM  1/4 Note per Beat    (4 Divisions -   1/16 Note per Division)"));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first paint after a change draws the stock way and keeps the
    // drawing once it is out; later ones copy what was kept.
    const auto same = [&] {
        const bool first = kept.grab().toImage() == stock.grab().toImage();
        QCoreApplication::processEvents();
        return first && kept.grab().toImage() == stock.grab().toImage();
    };
    EXPECT_TRUE(same());
    const int drawn = kept.drawings();
    for (int i = 0; i < 3; ++i) kept.repaint();
    EXPECT_EQ(kept.drawings(), drawn) << "repainted unchanged: the kept drawing is copied";

    struct Change {
        const char* what;
        void (*apply)(QLabel&);
    };
    const Change changes[] = {
        {"text", [](QLabel& l) { l.setText(QStringLiteral("   3 BPM  1/8 Note per Beat")); }},
        {"size", [](QLabel& l) { l.resize(300, 18); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"style sheet", [](QLabel& l) { l.setStyleSheet(QStringLiteral("color:#ffff00;background:#202080;")); }},
        {"enabled", [](QLabel& l) { l.setEnabled(false); }},
    };
    for (const Change& c : changes) {
        c.apply(stock);
        c.apply(kept);
        const int before = kept.drawings();
        EXPECT_TRUE(same()) << c.what;
        EXPECT_GT(kept.drawings(), before) << c.what;
    }
}

} // namespace
} // namespace melvora
