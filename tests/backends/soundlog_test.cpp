// The sound libraries' messages go to the program's quiet log, never to the
// terminal, and come out only when a device the user chose fails.
#include "backends/soundlog.h"

#include <QtGlobal>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <portaudio.h>

namespace melvora {
namespace {

QStringList warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) warnings << text;
}

class SoundLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        routeSoundLibraryMessages();
        clearSoundLog();
        warnings.clear();
    }
    void TearDown() override { clearSoundLog(); }
};

TEST_F(SoundLogTest, ProbingDevicesPrintsNothingAndTheQuietLogFoldsRepeats)
{
    ::testing::internal::CaptureStderr();
    // PortAudio probes every device ALSA's configuration names; a device that
    // does not exist makes ALSA complain.
    if (Pa_Initialize() == paNoError) Pa_Terminate();
    for (int i = 0; i < 3; ++i) {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "melvora_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0)
            snd_pcm_close(pcm);
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    // PortAudio also asks for a JACK server; with none running JACK says so.
    EXPECT_EQ(printed.find("jack server"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Cannot connect to server"), std::string::npos) << printed;

    const QStringList lines = soundLogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ALSA: "))) << qPrintable(lines.last());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("melvora_no_such_device")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("(repeated 3 times)"))) << qPrintable(lines.last());
}

// JACK's library comes with PortAudio; its messages (from any thread of
// JACK's) go through the handlers JACK keeps, which now lead to the log.
TEST_F(SoundLogTest, JacksMessagesGoToTheQuietLogAndNotToTheTerminal)
{
    using Handler = void (*)(const char*);
    const struct {
        const char* handler;
        const char* message;
    } cases[] = {
        {"jack_error_callback", "Cannot connect to server socket err = No such file or directory"},
        {"jack_info_callback", "jack server is not running or cannot be started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        auto* const handler = static_cast<Handler*>(dlsym(RTLD_DEFAULT, c.handler));
        if (!handler) GTEST_SKIP() << "PortAudio here comes without JACK";
        ::testing::internal::CaptureStderr();
        (*handler)(c.message);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const QStringList lines = soundLogLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), QStringLiteral("JACK: ") + QLatin1String(c.message));
    }
}

TEST_F(SoundLogTest, KeepsTheLatestLinesAndShowsThemWhenAChosenDeviceFails)
{
    for (int i = 0; i < SoundLogLines + 50; ++i) soundLog(QStringLiteral("line %1").arg(i));
    const QStringList lines = soundLogLines();
    ASSERT_EQ(lines.size(), SoundLogLines);
    EXPECT_EQ(lines.first(), QStringLiteral("line 50"));
    EXPECT_EQ(lines.last(), QStringLiteral("line %1").arg(SoundLogLines + 49));
    EXPECT_TRUE(warnings.isEmpty());   // kept quiet so far

    const QtMessageHandler previous = qInstallMessageHandler(&keepWarnings);
    reportSoundDeviceFailure(QStringLiteral("Capture: the input device cannot record (Invalid device)"));
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Capture: the input device cannot record (Invalid device)")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("line %1").arg(SoundLogLines + 49)));
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("line 50\n")));   // the latest lines only
}

} // namespace
} // namespace melvora
