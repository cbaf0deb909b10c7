// Every window, page and panel in each of the nine skins, at the smallest and
// the default window size: no text wider or taller than its box, no text
// running into a sibling control or cut off by its parent.
#include "layout_check.h"
#include "test_support.h"
#include "tutorial/lessontabs.h"
#include "window_tour.h"

#include <QRegularExpression>

namespace melvora {
namespace {

using test::LayoutFault;
using test::TourSize;

// Faults known and accepted: the place ("smallest size, composer/effects")
// and the widget path are regular expressions; the reason says why the
// fault stays.
struct KnownFault {
    const char* state;
    const char* widget;
    const char* kind;
    const char* reason;
};

const KnownFault Known[] = {
    {"^smallest size, composer", "^(toolbMenu/PB2/|Pic2/TB[124]/)", "clipped",
     "at the composer's smallest width (500 pixels) its toolbar strip and side panels are wider than the "
     "window, which cuts them at its edge"},
    {"keyboard", "^Picture6/Label4$", "wide",
     "the panic bar's two sentences scroll through the bar as a running text; the bar shows a part at a time"},
};

bool known(const QString& state, const LayoutFault& f)
{
    for (const KnownFault& k : Known) {
        if (!QRegularExpression(QLatin1String(k.state)).match(state).hasMatch()) continue;
        if (!QRegularExpression(QLatin1String(k.widget)).match(f.widget).hasMatch()) continue;
        if (*k.kind && f.kind != QLatin1String(k.kind)) continue;
        return true;
    }
    return false;
}

// The tutorial's lesson tabs are drawn by their control, not by widgets.
std::vector<LayoutFault> tabFaults(QWidget* window)
{
    std::vector<LayoutFault> out;
    for (LessonTabs* tabs : window->findChildren<LessonTabs*>()) {
        if (!tabs->isVisibleTo(window)) continue;
        // The caption is drawn without its padding blanks, in the tabs' own font.
        const QFontMetrics fm(tabs->tabFont());
        for (int t = 0; t < tabs->count(); ++t) {
            const QRect r = tabs->tabRect(t);
            const QString c = tabs->caption(t).trimmed();
            const QString path = test::widgetPath(tabs, window) + QStringLiteral("/tab ") + c;
            if (fm.horizontalAdvance(c) + 6 > r.width())
                out.push_back({QStringLiteral("wide"), path, {}, QStringLiteral("tab %1 px wide").arg(r.width())});
            QRect inWindow(tabs->mapTo(window, r.topLeft()), r.size());
            if (!window->rect().contains(inWindow))
                out.push_back({QStringLiteral("clipped"), path, QStringLiteral("window"), QString()});
        }
    }
    return out;
}

class WindowLayoutTest : public test::MelvoraTest {};

TEST_F(WindowLayoutTest, EveryWindowInEverySkinAndSizeFitsItsTexts)
{
    for (int skin = 1; skin <= 9; ++skin) {
        for (TourSize size : {TourSize::Default, TourSize::Smallest}) {
            const QString sizeName = size == TourSize::Default ? QStringLiteral("default size") : QStringLiteral("smallest size");
            test::tourWindows(skin, size, [&](const QString& state, QWidget* window) {
                const QString place = sizeName + QStringLiteral(", ") + state;
                std::vector<LayoutFault> faults = test::checkLayout(window);
                for (LayoutFault& f : tabFaults(window)) faults.push_back(f);
                for (const LayoutFault& f : faults)
                    if (!known(place, f))
                        ADD_FAILURE() << "skin " << skin << ", " << place.toStdString() << ": " << f.text().toStdString();
            });
        }
    }
}

} // namespace
} // namespace melvora
