// A song run's timing thread asks for real-time priority and says once, in
// the sound log, which priority it got.
#include "songplay_fixture.h"

#include "platform/clock.h"
#include "platform/realtime.h"
#include "platform/soundlog.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QStringList>

namespace melvora {
namespace {

class RunPriorityTest : public test::SongPlayFixture {
protected:
    test::FakeComposerView& playView() override { return view; }
    test::FakeComposerView view;
};

TEST_F(RunPriorityTest, ARunSaysOnceWhichPriorityItGot)
{
    // No RealtimeKit to ask where the kernel refuses: the answer is at once.
    setRealtimeKitBus(QStringLiteral("unix:path=/nonexistent/melvora-no-bus"));
    Tempo = 1000;   // 15 ms a step
    for (int s = 0; s < 6; ++s) note(0, s, 60);
    clearSoundLog();
    setClock(std::make_unique<MonotonicClock>());
    form1().PlayAndStop_Click(0);
    setRealtimeKitBus(QString());
    QStringList said;
    for (const QString& line : soundLogLines())
        if (line.startsWith(QLatin1String("Song run: "))) said << line.mid(10);
    ASSERT_EQ(said.size(), 1) << qPrintable(soundLogLines().join(QLatin1Char('\n')));
    const QStringList possible{ThreadPriority{ThreadPriority::RealTime, 10}.describe(),
                               ThreadPriority{ThreadPriority::Normal, 0}.describe()};
    EXPECT_TRUE(possible.contains(said.front())) << qPrintable(said.front());
}

} // namespace
} // namespace melvora
