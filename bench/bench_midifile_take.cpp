// A take of a MIDI file, made as the recording studio makes one from its
// "MIDI File" source: the real media layer plays the file into the built-in
// synthesizer (paced in real time by its own thread where there is no sound
// card) while a capture records the synthesizer's output, in the studio's
// default format (44.1 kHz, 16-bit stereo); the player is looked at every
// half second until it has ended, then stopped and closed, and the capture
// stopped and saved. For holding the take against another rendering of the
// same file by hand:
//
//     bench_midifile_take in.mid take.wav
//
// It prints the file's playing length, the take's length and how long after
// the recording began the file started.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>

using namespace melvora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.mid take.wav\n", argv[0]);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]), out = QString::fromLocal8Bit(argv[2]);
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMidiSystem(createDefaultMidiSystem());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    preloadBuiltinSynth();
    if (!builtinSynth() || !builtinSynth()->valid()) {
        std::fprintf(stderr, "no SoundFont\n");
        return 1;
    }
    const QString player = QStringLiteral("take"), capture = QStringLiteral("capture");
    if (MciOpen(0, player, in, QStringLiteral("MPEGVideo")) != QLatin1String("Success")) {
        std::fprintf(stderr, "the file does not open\n");
        return 1;
    }
    const int32_t lengthMs = MciLengthMs(player);
    mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture));
    mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(44100, 16, 2)));
    const auto t0 = std::chrono::steady_clock::now();
    mciSendCommand(MciCommand::record(capture));
    MciPlay(player, QStringLiteral("0"), QStringLiteral("0"));
    double startedAfter = -1;
    int32_t length = 0;
    while (!MciAtEnd(player, length)) {
        if (startedAfter < 0 && MciPosition(player) > 0)
            startedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        WaitSeconds(startedAfter < 0 ? 0.005 : 0.5);
    }
    MciStop(player);
    MciClose(player);
    mciSendCommand(MciCommand::stop(capture));
    QString reply;
    mciSendCommand(MciCommand::statusLength(capture), &reply);
    const MCIERROR saved = mciSendCommand(MciCommand::save(capture, out));
    MciCloseCapture();
    std::printf("file %d ms, take %s ms, started %.3f s after the recording began, saved: %s\n", lengthMs,
                qPrintable(reply), startedAfter, saved == MCIERR_NOERROR ? "yes" : "no");
    closeAllMidiOut();
    shutDownRealBackends();
    return saved == MCIERR_NOERROR ? 0 : 1;
}
