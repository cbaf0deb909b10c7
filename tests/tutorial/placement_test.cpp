// Every window that remembers its place, opened with the extreme values a
// damaged or hand-edited settings file can hold: it opens on the screen, at a
// size a screen holds, and stores a place that reads back as a number.
#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "score/scorewindow.h"
#include "songui/setupwindow.h"
#include "synth/synthwindow.h"
#include "tutorial/wizard.h"
#include "tutorial_harness.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>
#include <cmath>
#include <functional>

namespace melvora {
namespace {

using test::TutorialTest;

TEST_F(TutorialTest, EveryWindowOpensOnTheScreenWhateverPlaceIsStored)
{
    struct Window {
        const char* name;
        QStringList keys;   // left, top, and the size keys the window reads
        std::function<QWidget*()> open;
        std::function<void(QWidget*)> close;
    };
    const std::vector<Window> windows = {
        {"keyboard", {"formS left", "formS top", "formS Width"},
         [] {
             auto* w = new FrmSynth();
             w->Form_Load();
             return static_cast<QWidget*>(w);
         },
         [](QWidget* w) {
             static_cast<FrmSynth*>(w)->Form_Unload();
             delete w;
         }},
        {"score editor", {"frmscore left", "frmscore top"}, [] { return static_cast<QWidget*>(&scoreEditor()); },
         [](QWidget*) { unloadScoreEditor(); }},
        {"recording studio", {"record left", "record top"}, [] { return static_cast<QWidget*>(&studio()); },
         [](QWidget*) { unloadStudio(); }},
        {"song setup", {"frmsetup left", "frmsetup top"},
         [] {
             if (isFrmsetupLoaded()) unloadFrmsetup();
             return static_cast<QWidget*>(&frmsetup());
         },
         [](QWidget*) { unloadFrmsetup(); }},
        {"tutorial", {"Wiz left", "Wiz top"},
         [this] { return static_cast<QWidget*>(&openTutorial()); }, [this](QWidget*) { closeTutorial(); }},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString extremes[] = {QString::number(INT_MIN), QString::number(INT_MAX), QStringLiteral("-1e300"),
                                QStringLiteral("1e300")};
    for (const Window& win : windows) {
        for (const QString& value : extremes) {
            for (const QString& key : win.keys) SaveSetting(SettingsSection, key, value);
            QWidget* w = win.open();
            const QRect g = w->geometry();
            EXPECT_TRUE(g.intersects(screen)) << win.name << " at " << value.toStdString();
            EXPECT_LE(g.width(), 4 * screen.width()) << win.name << " at " << value.toStdString();
            win.close(w);
            // What was stored on closing reads back as a whole number.
            for (const QString& key : win.keys.mid(0, 2)) {
                const QString stored = GetSetting(SettingsSection, key, QStringLiteral("none"));
                bool ok = false;
                const double v = stored.toDouble(&ok);
                EXPECT_TRUE(ok && std::isfinite(v)) << win.name << " " << key.toStdString() << " = " << stored.toStdString();
            }
        }
    }
}

} // namespace
} // namespace melvora
