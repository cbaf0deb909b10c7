// Window preview: every window of the program, page by page, in the default
// skin and two others, saved as pictures and one contact sheet per skin, for
// a look by eye. Runs on the test backends (in-memory settings, no devices).
//
//   windows_preview [out-folder] [skin...]     default: /tmp/melvora-windows, skins 1 4 9
//
// Run it under Xvfb with QT_QPA_PLATFORM=xcb for the window system's fonts
// and frames, or offscreen.
#include "layout_check.h"
#include "test_support.h"
#include "window_tour.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <vector>

using namespace melvora;

namespace {

// The test fixtures' backends, outside a test run.
struct Backends : test::MelvoraTest {
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
};

struct Shot {
    QString name;
    QImage image;
};

void sheet(const std::vector<Shot>& shots, const QString& file)
{
    const int columns = 3;
    int width = 0;
    std::vector<int> rowHeights;
    for (size_t i = 0; i < shots.size(); i += columns) {
        int h = 0, w = 0;
        for (size_t j = i; j < std::min(shots.size(), i + columns); ++j) {
            h = std::max(h, shots[j].image.height() + 20);
            w += shots[j].image.width() + 10;
        }
        rowHeights.push_back(h);
        width = std::max(width, w);
    }
    int height = 0;
    for (int h : rowHeights) height += h;
    QImage out(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    out.fill(QColor(70, 70, 70));
    QPainter p(&out);
    p.setPen(Qt::white);
    int y = 0;
    for (size_t i = 0; i < shots.size(); i += columns) {
        int x = 0;
        for (size_t j = i; j < std::min(shots.size(), i + columns); ++j) {
            p.drawText(x + 2, y + 14, shots[j].name);
            p.drawImage(x, y + 18, shots[j].image);
            x += shots[j].image.width() + 10;
        }
        y += rowHeights[i / columns];
    }
    out.save(file);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    QString dir = QStringLiteral("/tmp/melvora-windows");
    std::vector<int> skins;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const int s = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (ok && s >= 1 && s <= 9) skins.push_back(s);
        else dir = QString::fromLocal8Bit(argv[i]);
    }
    if (skins.empty()) skins = {1, 4, 9};
    QDir().mkpath(dir);
    Backends env;
    env.up();
    for (int skin : skins) {
        std::vector<Shot> shots;
        test::tourWindows(skin, test::TourSize::Default, [&](const QString& state, QWidget* window) {
            Shot s{state, window->grab().toImage()};
            QString file = state;
            file.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('_'));
            s.image.save(QStringLiteral("%1/skin%2-%3.png").arg(dir).arg(skin).arg(file));
            for (const test::LayoutFault& f : test::checkLayout(window))
                std::printf("skin %d %s: %s\n", skin, qPrintable(state), qPrintable(f.text()));
            shots.push_back(std::move(s));
        });
        sheet(shots, QStringLiteral("%1/sheet-skin%2.png").arg(dir).arg(skin));
        std::printf("skin %d: %zu pictures\n", skin, shots.size());
    }
    env.down();
    std::printf("pictures in %s\n", qPrintable(dir));
    return 0;
}
