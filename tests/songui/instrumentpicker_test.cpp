/*
 * Drives the instrument picker and checks where its choices end up: in the global instrument
 * numbers and names, in the stored settings and in the main view's text. FrmInst() hands out one
 * shared window and loads it when none is loaded. Loading selects rows from the current globals,
 * so a test that needs a given selection sets those first. Ok and a double-click only hide the
 * window, while Cancel and the close button unload it. The last test runs the picker modally on
 * the real clock and measures its wait.
 */
#include "songui/instrumentpicker.h"

#include "test_support.h"
#include "window_pointer.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <time.h>
#include <utility>

namespace melvora {
namespace {

class PickerTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        // The shared window would otherwise outlive the test and carry its selection into the next
        // one.
        unloadFrmInst();
        MelvoraTest::TearDown();
    }
    // Makes the one row with exactly this name current, without any pointer events. The ASSERT
    // leaves only this helper, so the calling test runs on after a failure.
    void select(QListWidget* list, const QString& name)
    {
        const auto items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list->setCurrentItem(items.first());
    }
};

TEST_F(PickerTest, ListsHoldTheNamesAndLoadSelectsTheCurrentInstruments)
{
    FrmInstWindow& w = FrmInst();
    ASSERT_EQ(w.LstInstruments->count(), 128);
    ASSERT_EQ(w.LstInstruments2->count(), 47);
    struct Name { int program; const char* text; };
    const Name programs[] = {{0, "Acoustic Grand Piano"}, {3, "Honky-Tonk Piano"}, {7, "Clav"}, {21, "Accordian"},
                             {24, "Nylon Guitar"}, {40, "Violin"}, {46, "Orchestral Strings"},
                             {87, "Lead 8 (bass+lead)"}, {109, "Bagpipe"}, {127, "Gunshot"}};
    for (const Name& n : programs) EXPECT_EQ(w.programName(n.program), QLatin1String(n.text)) << n.program;
    // Here the program field holds a percussion key, not a program number.
    const Name keys[] = {{35, "Acoustic Bass Drum"}, {39, "Hand Clap"}, {42, "Closed High-Hat"},
                         {48, "High-Mid Tom"}, {76, "High Wood Block"}, {81, "Open Triangle"}};
    // Percussion codes follow the 128 programs: key 35 gives 35 + 93 = 128, the first code, and
    // key 81 gives 174, the last of the 47.
    for (const Name& n : keys) EXPECT_EQ(w.percussionName(n.program + 93), QLatin1String(n.text)) << n.program;
    // One past the last program, 127, gives an empty name.
    EXPECT_EQ(w.programName(128), QString());
    // The state at start is program 24 and percussion code 128, which is key 35.
    EXPECT_EQ(w.LstInstruments->currentItem()->text(), QStringLiteral("Nylon Guitar"));
    EXPECT_EQ(w.LstInstruments2->currentItem()->text(), QStringLiteral("Acoustic Bass Drum"));
    EXPECT_EQ(w.size(), QSize(629, 328));
    EXPECT_EQ(w.lblTitle->text(), QStringLiteral("Melvora  INSTRUMENTS"));
}

TEST_F(PickerTest, OkTakesTheMelodyChoiceForTheSongOrForSingleNotes)
{
    for (const bool noteInstrument : {false, true}) {
        // Ok leaves the window loaded and the globals changed, so without this reset the second
        // pass would find Instrument1 at 40 instead of 24.
        resetSongState();
        store().clear();
        PickNoteInstrument = noteInstrument;
        FrmInstWindow& w = FrmInst();
        w.show();
        select(w.LstInstruments, QStringLiteral("Violin"));
        w.CmdOk_Click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(isFrmInstLoaded());
        if (noteInstrument) {
            EXPECT_EQ(NoteInstrument, 40);
            EXPECT_EQ(NoteInstrumentName, QStringLiteral("Violin"));
            EXPECT_EQ(view().Text5, QStringLiteral("Violin"));
            EXPECT_EQ(Instrument1, 24);
            EXPECT_EQ(InstrumentName, QString());
            // A choice for single notes must not overwrite the song's stored instrument.
            EXPECT_FALSE(store().contains(SettingsSection, QStringLiteral("Intrumentval")));
        } else {
            EXPECT_EQ(Instrument1, 40);
            EXPECT_EQ(InstrumentName, QStringLiteral("Violin"));
            EXPECT_EQ(store().value(SettingsSection, QStringLiteral("Intrumentval"), QString()), QStringLiteral("40"));
            EXPECT_EQ(NoteInstrument, 0);
        }
    }
}

TEST_F(PickerTest, DoubleClicksChooseAndHide)
{
    // Set on purpose: a percussion choice goes to Instrument2 even while the picker is choosing
    // for single notes.
    PickNoteInstrument = true;
    FrmInstWindow& w = FrmInst();
    select(w.LstInstruments2, QStringLiteral("Hand Clap"));
    w.LstInstruments2_DblClick();
    EXPECT_EQ(Instrument2, 132);
    EXPECT_EQ(Instrument2Name, QStringLiteral("Hand Clap"));
    EXPECT_EQ(store().value(SettingsSection, QStringLiteral("Intrumentval2"), QString()), QStringLiteral("132"));
    EXPECT_EQ(view().Text5, QStringLiteral("Hand Clap"));

    PickNoteInstrument = false;
    select(w.LstInstruments, QStringLiteral("Cello"));
    w.LstInstruments_DblClick();
    EXPECT_EQ(Instrument1, 42);
    EXPECT_FALSE(w.isVisible());
}

// Ok takes the sound the pointer highlighted last, in either list; a
// double-click still takes its own list's sound.
TEST_F(PickerTest, OkTakesTheSoundHighlightedLastInEitherList)
{
    struct Click { bool percussion; const char* name; };
    struct Case {
        const char* what;
        std::vector<Click> clicks;
        bool doubleClickLast;
        int chosen;   // FrmInstWindow::ProgramChosen or PercussionChosen
        // Expected afterwards; the list that was not chosen from keeps its starting value, 24 or
        // 128.
        int instrument1, instrument2;
    };
    // Percussion results are key + 93, so Hand Clap, key 39, gives 132. The case highlighted
    // already clicks the row that is current since loading: the click must count as the last
    // choice although the current row does not change.
    const Case cases[] = {
        {"a percussion sound", {{true, "Hand Clap"}}, false, FrmInstWindow::PercussionChosen, 24, 132},
        {"a program, then a percussion sound", {{false, "Violin"}, {true, "Hand Clap"}}, false,
         FrmInstWindow::PercussionChosen, 24, 132},
        {"a percussion sound, then a program", {{true, "Hand Clap"}, {false, "Violin"}}, false,
         FrmInstWindow::ProgramChosen, 40, 128},
        {"the percussion sound highlighted already", {{true, "Acoustic Bass Drum"}}, false,
         FrmInstWindow::PercussionChosen, 24, 128},
        {"a double-click on a percussion sound", {{false, "Violin"}, {true, "Cowbell"}}, true,
         FrmInstWindow::PercussionChosen, 24, 149},   // key 56
        {"a double-click on a program", {{true, "Hand Clap"}, {false, "Cello"}}, true, FrmInstWindow::ProgramChosen,
         42, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSongState();
        store().clear();
        // Unloaded after the reset, so that the fresh load selects its rows from the starting
        // values and forgets the previous case's clicks.
        unloadFrmInst();
        FrmInstWindow& w = FrmInst();
        w.showModeless(nullptr);
        QCoreApplication::processEvents();
        test::WindowPointer p;
        for (size_t k = 0; k < c.clicks.size(); ++k) {
            QListWidget* list = c.clicks[k].percussion ? w.LstInstruments2 : w.LstInstruments;
            const auto items = list->findItems(QLatin1String(c.clicks[k].name), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            // Scroll first: the item's rectangle is in viewport coordinates, so one taken before
            // scrolling could miss the row.
            list->scrollToItem(items.first());
            const QPoint at = list->visualItemRect(items.first()).center();
            if (c.doubleClickLast && k + 1 == c.clicks.size()) p.doubleClick(list->viewport(), at);
            else p.click(list->viewport(), at);
        }
        // A double-click has already chosen and hidden the picker, so Ok is pressed only after
        // single clicks.
        if (!c.doubleClickLast) p.click(w.CmdOk);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Choice, c.chosen);
        EXPECT_EQ(Instrument1, c.instrument1);
        EXPECT_EQ(Instrument2, c.instrument2);
        EXPECT_TRUE(msgs().shown().empty());
        if (c.chosen == FrmInstWindow::PercussionChosen) {
            EXPECT_EQ(Instrument2Name, w.percussionName(c.instrument2));
            EXPECT_EQ(store().value(SettingsSection, QStringLiteral("Intrumentval2"), QString()),
                      QString::number(c.instrument2));
        }
    }
}

TEST_F(PickerTest, OkWithoutSelectionAsksAndCancelAndCloseUnload)
{
    FrmInstWindow& w = FrmInst();
    w.LstInstruments->clearSelection();
    // Qt keeps the current item apart from the selection, so both are cleared.
    w.LstInstruments->setCurrentItem(nullptr);
    msgs().queueAnswer(vbOK);
    w.CmdOk_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Make a selection"));
    EXPECT_EQ(Instrument1, 24);

    InstrumentName = QStringLiteral("Violin");
    // Fetched anew for each step, because closing unloads the window and w must not be used after
    // that.
    FrmInst().imgTitleClose_Click();
    EXPECT_FALSE(isFrmInstLoaded());
    EXPECT_EQ(InstrumentName, QStringLiteral("Violin"));

    // The next use loads afresh; Cancel empties the name.
    Instrument1 = 41;
    // Rows of the melody list are program numbers, so program 41 stands at row 41.
    EXPECT_EQ(FrmInst().LstInstruments->currentRow(), 41);
    FrmInst().cmdCancel_Click();
    EXPECT_EQ(InstrumentName, QString());
    EXPECT_EQ(Instrument1, 41);
    EXPECT_FALSE(isFrmInstLoaded());
}

// Processor time of the calling thread alone, in seconds. Time spent asleep does not count, nor
// does the work of the posting thread.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The modal picker left open for a second on the real clock: its wait sleeps
// (well under 5 % of a core), and what other threads post to the program
// meanwhile (a playing song's steps) is handled at once, not after it closes.
TEST_F(PickerTest, AnOpenPickerSleepsAndHandlesWhatIsPostedMeanwhile)
{
    FrmInstWindow& w = FrmInst();
    QPointer<FrmInstWindow> alive(&w);
    double cpuStart = 0, cpuEnd = 0;
    QElapsedTimer real;
    qint64 waited = 0;
    // Raised on the posting thread and read on this one, hence atomic.
    std::atomic<int> posted{0};
    // What another thread posts, as a playing song's steps are: events the
    // UI thread's loop delivers to this counter.
    struct PostedCounter : QObject {
        // A plain int is enough, since Qt delivers posted events on the thread the counter lives
        // in, which is the test's.
        int handled = 0;
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::User) return QObject::event(e);
            ++handled;
            return true;
        }
    } counter;
    int& handled = counter.handled;
    int handledWhileOpen = 0;
    std::thread poster;
    // A second after the measure began (counted from its own start, so a
    // late first timer cannot shorten it), and once all that was posted has
    // been handled (or after five more seconds), Cancel.
    int tries = 0;
    // Held in a named std::function so that it can schedule itself again. The readings come before
    // the click on Cancel, so closing costs nothing in the measure and events handled later are
    // not counted.
    std::function<void()> close = [&] {
        if (handled < 10 && ++tries < 100) {
            QTimer::singleShot(50, alive, close);
            return;
        }
        cpuEnd = threadCpuSeconds();
        waited = real.elapsed();
        handledWhileOpen = handled;
        test::WindowPointer p;
        p.click(alive->cmdCancel);
    };
    // Measured from the picker's first paint on: it has shown and drawn
    // itself, and its wait has begun.
    struct FirstPaint : QObject {
        std::function<void()> then;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && then) {
                // Emptying the callback makes this fire once, and the zero timer runs it from the
                // event loop after the paint is done.
                QTimer::singleShot(0, this, std::exchange(then, nullptr));
            }
            return false;
        }
    } firstPaint;
    w.installEventFilter(&firstPaint);
    firstPaint.then = [&] {
        cpuStart = threadCpuSeconds();
        real.start();
        // Ten posts 50 ms apart take about half a second, well inside the second the picker stays
        // open.
        poster = std::thread([&] {
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++posted;
                QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
            }
        });
        QTimer::singleShot(1000, &w, close);
    };
    // Blocks until the click on Cancel, so all timers and the filter are set up before it.
    w.showModal();
    w.removeEventFilter(&firstPaint);
    // The thread starts only after a paint, so leaving here never abandons a running one.
    ASSERT_FALSE(firstPaint.then) << "the picker never painted";
    // Joined before counter goes out of scope, as the thread posts to it.
    if (poster.joinable()) poster.join();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_FALSE(alive && alive->isVisible());
    EXPECT_EQ(InstrumentName, QString());
    // Leaves room for a timer that fires slightly early, and keeps the divisor below away from
    // zero.
    ASSERT_GE(waited, 900);
    // For example, 30 ms of processor time in 1000 ms of waiting is 0.03, under the limit of 0.05.
    const double share = (cpuEnd - cpuStart) / (double(waited) / 1000.0);
    EXPECT_LT(share, 0.05) << (cpuEnd - cpuStart) * 1000 << " ms of processor time in " << waited << " ms";
    EXPECT_EQ(handledWhileOpen, posted.load());
    EXPECT_EQ(handledWhileOpen, 10);
}

} // namespace
} // namespace melvora
