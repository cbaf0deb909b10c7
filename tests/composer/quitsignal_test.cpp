// A quit signal (SIGTERM from a session logging out or a `kill`, SIGINT,
// SIGHUP) takes the program's own quit road while a looping song plays: the
// song stops, every note is off, the settings are saved, the changed song is
// not asked about and its undo snapshot stays on disk, and the process ends
// promptly on its own.
//
// The program runs in a child process (this test program started again with
// one disabled test that plays until the signal comes and then writes what
// it saw into a report); the parent sends the signal and reads the report.
#include "child_test.h"
#include "composer/composerstate.h"
#include "composer_fixture.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/midiout.h"
#include "platform/program.h"
#include "platform/quitsignals.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "when_ready.h"

#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace melvora {
namespace {

constexpr char ReportVar[] = "MELVORA_QUIT_REPORT";
constexpr char HeldExitVar[] = "MELVORA_HELD_EXIT_REPORT";

class QuitSignalChild : public test::ComposerFixture {};

// The child's part; run only by the parent below.
TEST_F(QuitSignalChild, DISABLED_PlaysUntilAQuitSignal)
{
    const QString report = qEnvironmentVariable(ReportVar);
    if (report.isEmpty()) GTEST_SKIP() << "run by QuitSignal tests only";
    setClock(std::make_unique<MonotonicClock>());
    loadAndShow();
    Composer& f = form1();
    Tempo = 400;
    for (int s = 0; s < 16; ++s) NoteArray(0, s) = static_cast<int16_t>(60 + s % 3);
    NoteArray(1, 0) = 48;
    NoteArray(1, 1) = 1048;   // held on
    f.FindEndOfSong();
    LoopPlay = true;
    ActiveChannel = 0;
    f.SaveforUndo();
    f.SongChanged = true;
    onQuitSignal([](int) { endProgramOnSignal(); });
    // Sounding: the parent may send its signal.
    QObject watch;
    test::whenReady(
        &watch,
        [this] {
            for (const MidiEvent& e : midi().events())
                if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) return true;
            return false;
        },
        [] { test::tellParentReady(); });
    f.PlayAndStop_Click(0);
    QElapsedTimer t;
    t.start();
    while (program().ends == 0 && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    stopWatchingQuitSignals();

    // What still sounds: note-ons not followed by their note-off or a reset.
    std::map<uint32_t, int> sounding;
    int noteOns = 0;
    for (const auto& e : midi().events()) {
        if (e.kind == MidiEvent::Reset) sounding.clear();
        if (e.kind != MidiEvent::Message) continue;
        const uint32_t kind = e.msg & 0xF0, key = e.msg & 0xFF0F;
        if (kind == 0x90 && (e.msg >> 16) > 0) {
            ++sounding[key];
            ++noteOns;
        } else if (kind == 0x80 || kind == 0x90) {
            sounding.erase(key);
        }
    }
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const auto line = [&out](const char* name, const QString& value) {
        out.write(QStringLiteral("%1=%2\n").arg(QLatin1String(name), value).toUtf8());
    };
    line("ends", QString::number(program().ends));
    line("questions", QString::number(msgs().shown().size()));
    line("noteOns", QString::number(noteOns));
    line("sounding", QString::number(sounding.size()));
    line("playing", QString::number(IsPlaying ? 1 : 0));
    line("left", GetSetting(QStringLiteral("Settings"), keys::Form1Left, QStringLiteral("none")));
    line("percussion", GetSetting(QStringLiteral("Settings"), keys::Percussion, QStringLiteral("none")));
    line("undoKept", QString::number(QFile::exists(f.UndoFileName) ? 1 : 0));
}

TEST(QuitSignal, EndsAPlayingSongThroughTheProgramsShutdown)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("report"));
        // The child starts in a folder that exists: an earlier test of this
        // process may have removed the one it is in.
        test::ChildTest child("QuitSignalChild.DISABLED_PlaysUntilAQuitSignal",
                              {{ReportVar, QFile::encodeName(report)}}, QFile::encodeName(dir.path()));
        const bool playing = child.ready(std::chrono::seconds(60));
        if (playing) ::kill(child.pid(), signal);
        const bool ended = child.end(std::chrono::seconds(10));
        const int status = child.status();
        ASSERT_TRUE(playing) << "the child never played";
        ASSERT_TRUE(ended) << "the child did not end within 10 s of the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // 0, not the deadline's status: the shutdown ended it, in time.
        EXPECT_EQ(WEXITSTATUS(status), 0);

        std::map<QString, QString> seen;
        for (const QByteArray& l : test::readFile(report).split('\n')) {
            const qsizetype eq = l.indexOf('=');
            if (eq > 0) seen[QString::fromUtf8(l.left(eq))] = QString::fromUtf8(l.mid(eq + 1));
        }
        EXPECT_EQ(seen["ends"], QStringLiteral("1")) << "the program did not end through its shutdown";
        EXPECT_EQ(seen["questions"], QStringLiteral("0")) << "the changed song was asked about";
        EXPECT_GT(seen["noteOns"].toInt(), 0);
        EXPECT_EQ(seen["sounding"], QStringLiteral("0")) << "notes left on";
        EXPECT_EQ(seen["playing"], QStringLiteral("0"));
        EXPECT_NE(seen["left"], QStringLiteral("none")) << "the composer's placement was not saved";
        EXPECT_NE(seen["percussion"], QStringLiteral("none"));
        EXPECT_EQ(seen["undoKept"], QStringLiteral("1")) << "the undo snapshot was removed";
    }
}

// The child's part of an Exit whose device close never returns (a sound
// server that stopped answering): the real settings file and the real end of
// the program; the composer's File > Exit; the UI thread held in the close
// of the MIDI port for good. Run only by the parent below.
TEST_F(QuitSignalChild, DISABLED_ExitsWithADeviceThatNeverCloses)
{
    const QString report = qEnvironmentVariable(HeldExitVar);
    if (report.isEmpty()) GTEST_SKIP() << "run by QuitSignal tests only";
    setSettingsStore(std::make_unique<IniSettingsStore>());
    setProgramServices(std::make_unique<CoreProgramServices>());
    loadAndShow();
    w->move(123, 77);
    QApplication::processEvents();
    if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
    {
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("%1\n%2\n").arg(pixelsToTwips(w->geometry().x())).arg(pixelsToTwips(w->geometry().width())).toUtf8());
    }
    holdAtPoint(QStringLiteral("midi port close"));
    test::tellParentReady();
    w->Command3_Click();
    ADD_FAILURE() << "the Exit returned from a close that never returns";
}

// An Exit whose shutdown waits on a join that never returns is bounded as a
// quit signal's is: the process ends by the deadline, with the composer's
// settings on disk.
TEST(QuitSignal, AnExitWhoseDeviceNeverClosesEndsByTheDeadlineWithTheSettingsWritten)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    const QString config = dir.filePath(QStringLiteral("config"));
    test::ChildTest child("QuitSignalChild.DISABLED_ExitsWithADeviceThatNeverCloses",
                          {{HeldExitVar, QFile::encodeName(report)}, {"XDG_CONFIG_HOME", QFile::encodeName(config)}},
                          QFile::encodeName(dir.path()));
    const bool ready = child.ready(std::chrono::seconds(60));
    const bool ended = child.end(std::chrono::seconds(30));
    ASSERT_TRUE(ready) << "the child never got to its Exit";
    ASSERT_TRUE(ended) << "the Exit's shutdown was not bounded (still running after 30 s)";
    const int status = child.status();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
    EXPECT_EQ(WEXITSTATUS(status), QuitDeadlineStatus);
    const QList<QByteArray> expected = test::readFile(report).split('\n');
    ASSERT_GE(expected.size(), 2);
    QString ini;
    QDirIterator files(config, {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext()) ini = files.next();
    ASSERT_FALSE(ini.isEmpty()) << "no settings file was written";
    QSettings written(ini, QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Settings/form1 left")).toString(), QString::fromUtf8(expected[0]));
    EXPECT_EQ(written.value(QStringLiteral("Settings/form1 Width")).toString(), QString::fromUtf8(expected[1]));
}

// A quit signal handled while a song plays (inside the run's own waits):
// the song stops at once, and the composer closes and goes only once the run
// has returned, in the event loop's next turn; deferred deletions handled
// inside the run leave it in place.
class QuitSignalDuringARun : public test::ComposerFixture {};

TEST_F(QuitSignalDuringARun, TheComposerGoesOnlyOnceTheRunHasReturned)
{
    loadAndShow();
    Composer& f = form1();
    for (int s = 0; s < 32; ++s) NoteArray(0, s) = static_cast<int16_t>(60 + s % 5);
    f.FindEndOfSong();
    QPointer<ComposerWindow> window(w);
    const int endsBefore = program().ends;
    int depthAtSignal = -1;
    bool goneInsideTheRun = true, shownInsideTheRun = false;
    vclock().at(vclock().now() + 0.5, [&] {
        depthAtSignal = f.RunDepth;
        endProgramOnSignal();
        // What an event loop turned by the run does with deletions posted now.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        goneInsideTheRun = window.isNull();
        shownInsideTheRun = !window.isNull() && window->isVisible();
    });
    f.PlayAndStop_Click(0);

    EXPECT_GT(depthAtSignal, 0) << "the signal came outside the run";
    EXPECT_FALSE(goneInsideTheRun) << "the composer was deleted inside the run's event processing";
    EXPECT_TRUE(shownInsideTheRun) << "the composer was closed under the run";
    EXPECT_EQ(f.RunDepth, 0);
    EXPECT_EQ(program().ends, endsBefore);
    QApplication::processEvents();
    EXPECT_EQ(program().ends, endsBefore + 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the closed composer stayed after the run";
    w = nullptr;
}

} // namespace
} // namespace melvora
