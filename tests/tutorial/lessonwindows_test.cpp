// The Polyphonics and Setup lessons walked step by step with the pointer, as
// a new user does, on a 1280 x 1024 and a 1024 x 768 screen with nothing
// stored: the composer where a first start puts it, the tutorial centred, the
// setup window at its own first place. A window a step shows never hides the
// step label clicked next or the hint line, nor a note the lesson draws,
// chords or plays afterwards; the tutorial stays where it opened; the places
// the lesson gave its windows are not kept as the user's.
#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessontabs.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <algorithm>
#include <vector>

namespace melvora {
namespace {

using test::PickerAnswer;
using test::TutorialTest;

class LessonWindowsTest : public TutorialTest {
protected:
    void TearDown() override
    {
        setTutorialScreenArea(QRect());
        TutorialTest::TearDown();
    }
};

// The lesson windows shown now, by name.
std::vector<std::pair<const char*, QRect>> shownWindows()
{
    std::vector<std::pair<const char*, QRect>> out;
    if (isFrmsetupLoaded() && frmsetup().isVisible()) out.emplace_back("setup window", frmsetup().frameGeometry());
    if (isFrmInstLoaded() && FrmInst().isVisible()) out.emplace_back("instrument picker", FrmInst().frameGeometry());
    return out;
}

// Where the melody grid shows each note of the melody channels, and the
// chord tones above a note that plays a chord, in screen pixels.
std::vector<QRect> drawnNotes(const ComposerWindow& f)
{
    std::vector<QRect> out;
    const QPoint grid = f.MusicBox->mapToGlobal(QPoint(0, 0));
    const QRect shown(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
    // A note's cell holds its row (row 0 the highest pitch).
    const auto add = [&](long step, int row) {
        const QRect r(grid.x() + int(step - form1().FirstStep) * 12, grid.y() + (row - f.FirstRow) * LineHeight, 12,
                      LineHeight);
        if (r.intersects(shown)) out.push_back(r & shown);
    };
    for (int c = 0; c < FirstPercussionChannel; ++c)
        for (long s = 0; s < 64; ++s) {
            const int row = NoteArray(c, s);
            if (row < 0) continue;
            add(s, row);
            if (PolyArray(c + 1, s) > 0)
                for (const int up : {4, 7}) add(s, row - up);
        }
    return out;
}

// Whether a window of `size` has a place on `screen` that meets none of `clear`.
bool roomFor(const QSize& size, const QRect& screen, const std::vector<QRect>& clear)
{
    for (int y = screen.top(); y + size.height() <= screen.bottom() + 1; y += 2)
        for (int x = screen.left(); x + size.width() <= screen.right() + 1; x += 2) {
            const QRect r(QPoint(x, y), size);
            if (std::none_of(clear.begin(), clear.end(), [&r](const QRect& c) { return r.intersects(c); })) return true;
        }
    return false;
}

TEST_F(LessonWindowsTest, WindowsTheStepsShowHideNeitherTheNextStepNorTheNotesOfTheLesson)
{
    struct Lesson_ { Lesson lesson; int first, last; };
    const Lesson_ lessons[] = {{Lesson::Polyphonics, 0, 7}, {Lesson::Setup, 1, 7}};
    for (const QRect screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 1024, 768)}) {
        for (const Lesson_& l : lessons) {
            SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height() << ", lesson "
                                            << static_cast<int>(l.lesson));
            // Nothing stored: a first start on this screen.
            store().clear();
            setTutorialScreenArea(screen);
            ComposerWindow& f = composer();
            f.setGeometry(7, 13, screen.width() - 13, screen.height() - 27);
            f.Form_Resize();
            if (isFrmInstLoaded()) unloadFrmInst();
            if (isFrmsetupLoaded()) unloadFrmsetup();
            FrmSetupWindow& setup = frmsetup();
            setup.move(screen.width() / 2 - setup.width() / 2, screen.height() - setup.height() - twipsToPixels(400));
            const QPoint setupAt = setup.pos();
            setup.show();
            QApplication::processEvents();

            WizardWindow& wiz = openTutorial(false);
            const QPoint centred = screen.center() - QPoint(wiz.frameGeometry().width() / 2 - 1, wiz.frameGeometry().height() / 2 - 1);
            wiz.move(centred);
            wiz.showOwnedByComposer();
            const QPoint wizAt = wiz.pos();
            test::WindowPointer p;
            // The windows each step leaves shown.
            struct Seen { int step; const char* what; QRect r; };
            std::vector<Seen> seen;
            modals().queuePicker(PickerAnswer::program(24));   // the Setup lesson's step 4
            for (int i = l.first; i <= l.last; ++i) {
                SCOPED_TRACE(testing::Message() << "step " << i);
                p.leaveWindow();
                wiz.raise();
                QApplication::setActiveWindow(&wiz);
                QApplication::processEvents();
                LessonTabs& tabs = *wiz.SSTab1;
                const int tab = WizardWindow::tabOf(l.lesson);
                if (tabs.Tab() != tab) p.click(&tabs, tabs.tabRect(tab).center());
                ASSERT_EQ(tabs.Tab(), tab);
                StepLabel* label = wiz.steps(l.lesson).at(i);
                const QPoint on(12, label->height() / 2);
                p.moveTo(label, on);
                ASSERT_EQ(p.widgetUnder(), label) << "the step label is covered";
                p.click(label, on);
                QApplication::processEvents();
                EXPECT_EQ(wiz.pos(), wizAt) << "the tutorial moved";
                // The next step label and the hint line, which no shown
                // window may hide where the screen has a place for it that
                // hides neither.
                std::vector<QRect> keep;
                if (const auto next = wiz.steps(l.lesson).find(i + 1); next != wiz.steps(l.lesson).end())
                    keep.emplace_back(next->second->mapToGlobal(QPoint(0, 0)), next->second->size());
                const size_t nextLabels = keep.size();
                for (const auto& [h, hint] : wiz.Label4)
                    if (hint->isVisibleTo(&wiz)) keep.emplace_back(hint->mapToGlobal(QPoint(0, 0)), hint->size());
                const auto shown = shownWindows();
                for (const auto& [what, r] : shown) {
                    seen.push_back({i, what, r});
                    EXPECT_TRUE(screen.contains(r)) << what;
                    for (size_t k = 0; k < nextLabels; ++k) EXPECT_FALSE(r.intersects(keep[k])) << what << " hides the next step";
                    std::vector<QRect> clear = keep;   // and the other window shown
                    for (const auto& [otherWhat, other] : shown)
                        if (other != r) clear.push_back(other);
                    if (!roomFor(r.size(), screen, clear)) continue;
                    for (size_t k = nextLabels; k < keep.size(); ++k)
                        EXPECT_FALSE(r.intersects(keep[k])) << what << " at " << r.x() << "," << r.y() << " hides the hint";
                }
                if (i == l.last) test::screenshot(QStringLiteral("lesson-%1-%2x%3")
                                                      .arg(static_cast<int>(l.lesson))
                                                      .arg(screen.width())
                                                      .arg(screen.height()));
            }
            // The notes the lesson drew, chorded and played lie under none of
            // the windows its steps showed before.
            const std::vector<QRect> notes = drawnNotes(f);
            EXPECT_GE(notes.size(), 9u);
            for (const Seen& s : seen)
                for (const QRect& n : notes) {
                    EXPECT_FALSE(s.r.intersects(n))
                        << "after step " << s.step << " the " << s.what << " at " << s.r.x() << "," << s.r.y() << " "
                        << s.r.width() << "x" << s.r.height() << " hides the note at " << n.x() << "," << n.y();
                }
            // The places the lesson chose are not the user's.
            if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
            closeTutorial();
            setup.show();
            unloadFrmsetup();
            EXPECT_EQ(store().value(SettingsSection, SetupLeftKey, QStringLiteral("none")), QString::number(pixelsToTwips(setupAt.x())));
            EXPECT_EQ(store().value(SettingsSection, SetupTopKey, QStringLiteral("none")), QString::number(pixelsToTwips(setupAt.y())));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
} // namespace melvora
