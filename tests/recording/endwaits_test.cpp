// The end of the program while a handler of the studio or the CD writer
// waits under itself: a quit signal while the studio waits to encode a take
// ends the program in good order (status 0), the take whole and no MP3 left
// behind; an Exit while a CD is written waits for the disc, says so, and
// starts the shutdown's deadline only once the write has ended; a quit
// signal while a CD is written waits for a write that moves on and gives up
// one whose drive stopped, and the program ends with its settings written.
#include "recording/cdwriter.h"
#include "recording/studio.h"

#include "backends/sndfilelib.h"
#include "child_test.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/burner.h"
#include "platform/folders.h"
#include "platform/mp3encoder.h"
#include "platform/nestedwaits.h"
#include "platform/quitsignals.h"
#include "platform/settings.h"
#include "recording/mp3encoding.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "shown_composer.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <sys/wait.h>

namespace melvora {
namespace {

constexpr char ReportVar[] = "MELVORA_END_WAITS_REPORT";

class EndWaitsTest : public test::ShownComposerTest {
protected:
    void beforeWindowsGo() override { unloadCdWriter(); }
    void afterWindowsGo() override
    {
        setMp3Library(nullptr);
        setBurner(nullptr);
    }
    // Runs events until `done` holds or ten seconds have passed.
    static bool until(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

// The child's part: a take of the song with Auto-Encode ticked; while the
// studio waits to encode it, the process gets SIGTERM. Run only by the parent below.
TEST_F(EndWaitsTest, DISABLED_AQuitSignalWhileTheStudioWaitsToEncodeATake)
{
    const QString report = qEnvironmentVariable(ReportVar);
    if (report.isEmpty()) GTEST_SKIP() << "run by EndWaitsTest.AQuitSignalWhileTheStudioWaitsToEncode only";
    onQuitSignal([](int) { endProgramOnSignal(); });
    vclock().setProcessQtEvents(true);   // the waits turn the event loop, as on the real clock
    setMp3Library(std::make_unique<ScriptedMp3Library>());
    NoteArray(0, 0) = 60;
    for (int i = 1; i < 8; ++i) NoteArray(0, i) = 1060;
    ChannelInUse[0] = -1;
    RecordStudio& s = studio();
    s.showOwnedByComposer();
    QApplication::processEvents();
    s.Check2->setChecked(true);   // Auto-Encode to MP3
    s.Check3->setChecked(false);
    QPointer<RecordStudio> alive(&s);
    // Once the take is saved and the song over, the studio waits before it
    // encodes: the signal comes then.
    bool raised = false;
    int depthAtSignal = 0;
    std::function<void()> watch = [&] {
        if (!alive || raised) return;
        if (!RecordingActive && !IsPlaying && QFileInfo::exists(alive->recordingWav())) {
            raised = true;
            depthAtSignal = nestedWaitDepth();
            ::raise(SIGTERM);
            return;
        }
        vclock().at(vclock().now() + 0.1, watch);
    };
    vclock().at(vclock().now() + 0.1, watch);
    s.LBLBtn_Click(0);
    const QString take = alive ? alive->recordingWav() : QString();
    const bool ended = until([this] { return program().ends > 0; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool studioGone = until([] { return studioIfLoaded() == nullptr; });
    stopWatchingQuitSignals();

    QStringList leftovers;
    for (const QFileInfo& f : QDir(SongsFolder()).entryInfoList(QDir::Files | QDir::Hidden))
        if (f.fileName().contains(QLatin1String(".mp3"), Qt::CaseInsensitive) || f.fileName().startsWith(QLatin1Char('.')))
            leftovers << f.fileName();
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const auto line = [&out](const char* name, const QString& value) {
        out.write(QStringLiteral("%1=%2\n").arg(QLatin1String(name), value).toUtf8());
    };
    line("raised", QString::number(raised ? 1 : 0));
    line("inWait", QString::number(depthAtSignal > 0 ? 1 : 0));
    line("ended", QString::number(ended ? 1 : 0));
    line("ends", QString::number(program().ends));
    line("studioGone", QString::number(studioGone ? 1 : 0));
    line("takeFrames", QString::number(take.isEmpty() ? -1 : test::wavFrames(take)));
    line("leftovers", leftovers.join(QLatin1Char('|')));
    line("questions", QString::number(msgs().shown().size()));
    composer_ = nullptr;
}

TEST(EndWaits, AQuitSignalWhileTheStudioWaitsToEncodeATakeEndsInGoodOrder)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    test::ChildTest child("EndWaitsTest.DISABLED_AQuitSignalWhileTheStudioWaitsToEncodeATake",
                          {{ReportVar, QFile::encodeName(report)}}, QFile::encodeName(dir.path()));
    const bool ended = child.end(std::chrono::seconds(60));
    const int status = child.status();
    ASSERT_TRUE(ended) << "the child did not end within 60 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::map<QString, QString> seen;
    for (const QByteArray& l : test::readFile(report).split('\n')) {
        const qsizetype eq = l.indexOf('=');
        if (eq > 0) seen[QString::fromUtf8(l.left(eq))] = QString::fromUtf8(l.mid(eq + 1));
    }
    ASSERT_EQ(seen["raised"], QStringLiteral("1")) << "the take never ended";
    EXPECT_EQ(seen["inWait"], QStringLiteral("1")) << "the signal came outside the studio's wait";
    EXPECT_EQ(seen["ended"], QStringLiteral("1")) << "the program did not end through its shutdown";
    EXPECT_EQ(seen["ends"], QStringLiteral("1"));
    EXPECT_EQ(seen["studioGone"], QStringLiteral("1"));
    EXPECT_GT(seen["takeFrames"].toLongLong(), 0) << "the take is not whole";
    EXPECT_EQ(seen["leftovers"], QString()) << "an MP3 or a part of one was left";
    EXPECT_EQ(seen["questions"], QStringLiteral("0"));
}

// A stand-in burner put in place, with one writer and one 10-second track.
ScriptedBurner& oneTrackBurner()
{
    auto owned = std::make_unique<ScriptedBurner>();
    ScriptedBurner& b = *owned;
    setBurner(std::move(owned));
    b.drives.push_back({"E", "ACME", "CDRW-52", "1.0", 3, {1411, 706}, true});
    b.tracks.add("/m/a.wav", 10);
    return b;
}

// File > Exit (the composer's close box, clicked) while a CD is written: the
// burn runs to its end, the writer says that the program closes after it,
// nothing of the shutdown runs meanwhile (no deadline, no end), and once the
// write has returned the program ends.
TEST_F(EndWaitsTest, AnExitWhileACdIsWrittenWaitsForTheDisc)
{
    ScriptedBurner& b = oneTrackBurner();
    using Step = ScriptedBurner::Step;
    b.steps = {{Step::StartWriting}, {Step::WriteProgress, 20, 0}, {Step::WriteProgress, 60, 0},
               {Step::WriteProgress, 100, 1}, {Step::ClosingTrack}, {Step::ClosingSession}, {Step::Finished}};
    msgs().queueAnswer(vbYes);   // the writer's disclaimer
    CDWriter* w = loadCdWriter();
    ASSERT_NE(w, nullptr);
    test::WindowPointer pointer;
    int stepsAfterExit = 0;
    bool exitPressed = false, endedMeanwhile = false, deadlineMeanwhile = false, composerGone = false;
    QString told;
    b.duringBurn = [&](int step) {
        if (step == 1) {
            pointer.click(composer_->imgTitleClose);
            QApplication::processEvents();
            exitPressed = true;
            told = w->Label1->text();
            return;
        }
        if (!exitPressed) return;
        ++stepsAfterExit;
        endedMeanwhile = endedMeanwhile || program().ends > 0;
        deadlineMeanwhile = deadlineMeanwhile || program().boundShutdowns > 0;
        composerGone = composerGone || !composerForm() || !composerForm()->isVisible();
    };
    msgs().clear();
    w->cmdBurn_Click();
    EXPECT_TRUE(exitPressed);
    EXPECT_EQ(told, EndsAfterTheDiscText);
    EXPECT_GE(stepsAfterExit, 5) << "the write did not run on";
    EXPECT_FALSE(endedMeanwhile) << "the program ended during the write";
    EXPECT_FALSE(deadlineMeanwhile) << "the shutdown's deadline started during the write";
    EXPECT_FALSE(composerGone);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Finished."));
    EXPECT_EQ(w->sbar->text(), QStringLiteral("Finished."));
    // The write over, the Exit goes on.
    EXPECT_TRUE(until([this] { return program().ends == 1; }));
    EXPECT_EQ(program().boundShutdowns, 1);
    composer_ = nullptr;
}

constexpr char BurnCaseVar[] = "MELVORA_BURN_CASE";
// Seconds between the steps of a slow write: more than the ordinary
// deadline, four of them more than the stall's bound.
constexpr int SlowStepSeconds = 16;
static_assert(SlowStepSeconds > int(QuitDeadlineSeconds) && 4 * SlowStepSeconds > int(DeviceWriteStallSeconds)
              && SlowStepSeconds < int(DeviceWriteStallSeconds));

// Turns the event loop for `seconds` of real time (a drive at work), or
// until `stop` holds.
void turnFor(double seconds, const std::function<bool()>& stop = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000 && !(stop && stop()))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// The child's part: a CD is written, and SIGTERM comes after its first step.
// "stalls": the drive then stops moving and never ends the write by itself;
// "slow": the write moves on, a step every SlowStepSeconds, to its end. Run
// only by the parent below.
TEST_F(EndWaitsTest, DISABLED_AQuitSignalWhileACdIsWritten)
{
    const QString report = qEnvironmentVariable(ReportVar);
    const QByteArray which = qgetenv(BurnCaseVar);
    if (report.isEmpty() || which.isEmpty()) GTEST_SKIP() << "run by EndWaits.AQuitSignalWhileACdIsWritten only";
    onQuitSignal([](int) { endProgramOnSignal(); });
    ScriptedBurner& b = oneTrackBurner();
    using Step = ScriptedBurner::Step;
    b.steps = {{Step::StartWriting}, {Step::WriteProgress, 10, 0}, {Step::WriteProgress, 40, 0},
               {Step::WriteProgress, 70, 0}, {Step::WriteProgress, 100, 1}, {Step::ClosingTrack},
               {Step::ClosingSession}, {Step::Finished}};
    msgs().queueAnswer(vbYes);   // the writer's disclaimer
    CDWriter* w = loadCdWriter();
    ASSERT_NE(w, nullptr);
    SaveSetting(keys::Form1Width, QString());
    const QString width = QString::number(pixelsToTwips(composer_->geometry().width()));
    QElapsedTimer sinceSignal;
    QString told;
    b.duringBurn = [&](int step) {
        if (step == 1) {
            ::raise(SIGTERM);
            sinceSignal.start();
            turnFor(10, [&] { return !w->Label1->text().startsWith(QLatin1String("Audio")); });
            told = w->Label1->text();
            return;
        }
        if (which == "stalls") turnFor(1e9, [&] { return b.abandoned; });   // nothing moves any more
        else if (step <= 5) turnFor(SlowStepSeconds);
    };
    msgs().clear();
    w->cmdBurn_Click();
    const qint64 burnt = sinceSignal.elapsed();
    const QString status = w->sbar->text();
    const bool ended = until([this] { return program().ends > 0; });
    stopWatchingQuitSignals();

    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const auto line = [&out](const char* name, const QString& value) {
        out.write(QStringLiteral("%1=%2\n").arg(QLatin1String(name), value).toUtf8());
    };
    line("told", told);
    line("abandoned", QString::number(b.log.count(QStringLiteral("AbandonBurn"))));
    line("seconds", QString::number(burnt / 1000.0));
    line("status", status);
    line("ended", QString::number(ended ? 1 : 0));
    line("settings", GetSetting(keys::Form1Width) == width ? QStringLiteral("1") : QStringLiteral("0"));
    line("questions", QString::number(msgs().shown().size()));
    composer_ = nullptr;
}

// A quit signal while a CD is written: a write that moves on is waited for
// past the stall's bound, to its end; one whose drive stops moving is given
// up DeviceWriteStallSeconds after its last step (the drive told to stop),
// and the program ends in good order with its settings written. The two
// children run side by side.
TEST(EndWaits, AQuitSignalWhileACdIsWritten)
{
    struct Case {
        const char* which;
        int abandoned;
        const char* status;   // the writer's status bar at the write's end
        double atLeast, atMost;   // seconds from the signal to the write's end
    };
    const Case cases[] = {
        {"stalls", 1, "The drive stopped moving: writing given up, the disc is not finished",
         DeviceWriteStallSeconds - 1.0, DeviceWriteStallSeconds + 10.0},
        {"slow", 0, "Finished.", 4.0 * SlowStepSeconds - 1.0, 4.0 * SlowStepSeconds + 20.0},
    };
    QTemporaryDir dir;
    std::vector<std::unique_ptr<test::ChildTest>> children;
    for (const Case& c : cases) {
        const QString report = dir.filePath(QLatin1String(c.which));
        children.push_back(std::make_unique<test::ChildTest>(
            "EndWaitsTest.DISABLED_AQuitSignalWhileACdIsWritten",
            std::vector<std::pair<QByteArray, QByteArray>>{{ReportVar, QFile::encodeName(report)}, {BurnCaseVar, c.which}},
            QFile::encodeName(dir.path())));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.which);
        test::ChildTest& child = *children[i];
        const bool ended = child.end(std::chrono::seconds(180));
        const int status = child.status();
        ASSERT_TRUE(ended) << "the child did not end within 180 s";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the program did not end through its shutdown";
        std::map<QString, QString> seen;
        for (const QByteArray& l : test::readFile(dir.filePath(QLatin1String(c.which))).split('\n')) {
            const qsizetype eq = l.indexOf('=');
            if (eq > 0) seen[QString::fromUtf8(l.left(eq))] = QString::fromUtf8(l.mid(eq + 1));
        }
        EXPECT_EQ(seen["told"], EndsAfterTheDiscText);
        EXPECT_EQ(seen["abandoned"].toInt(), c.abandoned);
        EXPECT_EQ(seen["status"], QLatin1String(c.status));
        EXPECT_GE(seen["seconds"].toDouble(), c.atLeast);
        EXPECT_LE(seen["seconds"].toDouble(), c.atMost);
        EXPECT_EQ(seen["ended"], QStringLiteral("1"));
        EXPECT_EQ(seen["settings"], QStringLiteral("1")) << "the composer's settings were not written";
        EXPECT_EQ(seen["questions"], QStringLiteral("0"));
    }
}

} // namespace
} // namespace melvora
