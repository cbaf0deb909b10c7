// The real MIDI output system: device 0 is the built-in synthesizer, played
// through the default audio output (its engine: synthhost.h); devices 1 and
// up are the ALSA sequencer's output ports (through RtMidi), in the order the
// sequencer lists them.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/soundlog.h"
#include "backends/synthhost.h"

#include <QFileInfo>
#include <QtGlobal>
#include <RtMidi.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <utility>
#include <vector>

namespace melvora {

namespace {

const QString BuiltinSynthName = QStringLiteral("Built-in Synthesizer");

class SynthPort : public MidiOutPort {
public:
    explicit SynthPort(SynthHost& host) : host_(host) {}
    ~SynthPort() override { reset(); }
    void send(uint8_t status, uint8_t data1, uint8_t data2) override { host_.post({status, data1, data2, false}); }
    void reset() override { host_.post({0, 0, 0, true}); }
    void sendLive(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        host_.post({status, data1, data2, false, 0, true});
    }
    void resetLive() override { host_.post({0, 0, 0, true, 0, true}); }
    // The engine lives until the program ends, and its inbox takes no lock.
    MidiDirectSend direct() const override
    {
        return {[](void* to, uint8_t status, uint8_t data1, uint8_t data2) {
                    static_cast<SynthHost*>(to)->post({status, data1, data2, false});
                },
                [](void* to) { static_cast<SynthHost*>(to)->post({0, 0, 0, true}); }, &host_};
    }
    // Waits for the SoundFont, then for the instruments' samples; a stop
    // ends the wait at once, the loading after the instrument under way.
    void prepare(const std::vector<int>& instruments, const std::atomic<bool>& stop) override
    {
        if (!host_.waitForLoad(stop)) return;
        if (auto synth = host_.synth()) synth->prepare(instruments, &stop);
    }
    void stopPreparing() override { host_.wakeLoadWaiters(); }
private:
    SynthHost& host_;
};

void quietRtMidiError(RtMidiError::Type type, const std::string& text, void*)
{
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        qWarning("MIDI output: %s", text.c_str());
}

// An ALSA sequencer output port. Remembers the notes it switched on so that a
// reset can switch exactly those off again.
class AlsaPort : public MidiOutPort {
public:
    explicit AlsaPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~AlsaPort() override { reset(); }
    void send(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        if (status < 0x80 || status >= 0xF0) return;
        const int kind = status & 0xF0, chan = status & 0x0F;
        const unsigned char msg[3] = {status, static_cast<unsigned char>(data1 & 0x7F),
                                      static_cast<unsigned char>(data2 & 0x7F)};
        const size_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
        if (kind == 0x90 && msg[2] > 0) sounding_[chan].set(msg[1]);
        else if (kind == 0x80 || kind == 0x90) sounding_[chan].reset(msg[1]);
        try {
            out_->sendMessage(msg, size);
        } catch (const RtMidiError&) {
        }
    }
    void reset() override
    {
        for (int chan = 0; chan < 16; ++chan) {
            for (int key = 0; key < 128; ++key)
                if (sounding_[chan].test(key)) send(static_cast<uint8_t>(0x80 | chan), static_cast<uint8_t>(key), 0);
            send(static_cast<uint8_t>(0xB0 | chan), 123, 0);   // all notes off
        }
    }
private:
    std::unique_ptr<RtMidiOut> out_;
    std::array<std::bitset<128>, 16> sounding_{};
};

class DefaultMidiSystem : public MidiSystem {
public:
    int deviceCount() override { return 1 + alsaPortCount(); }

    QString deviceName(int id) override
    {
        if (id == 0 || id == MIDI_MAPPER) return BuiltinSynthName;
        RtMidiOut* seq = sequencer();
        if (!seq || id < 1) return {};
        try {
            return QString::fromStdString(seq->getPortName(static_cast<unsigned>(id - 1))).left(31);
        } catch (const RtMidiError&) {
            return {};
        }
    }

    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
    {
        err = MMSYSERR_NOERROR;
        if (id == 0 || id == MIDI_MAPPER) {
            SynthHost& host = SynthHost::instance();
            host.preload();
            if (host.failed()) {
                err = MIDIERR_NODEVICE;
                return nullptr;
            }
            return std::make_unique<SynthPort>(host);
        }
        if (id < 1 || id > alsaPortCount()) {
            err = MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        try {
            auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Melvora");
            out->setErrorCallback(&quietRtMidiError, nullptr);
            out->openPort(static_cast<unsigned>(id - 1), "Melvora output");
            if (!out->isPortOpen()) {
                err = MMSYSERR_ALLOCATED;
                return nullptr;
            }
            return std::make_unique<AlsaPort>(std::move(out));
        } catch (const RtMidiError& e) {
            reportSoundDeviceFailure(QStringLiteral("MIDI output: device %1 cannot be opened: %2")
                                         .arg(id)
                                         .arg(QString::fromLocal8Bit(e.what())));
            err = MIDIERR_NODEVICE;
            return nullptr;
        }
    }

private:
    // The enumerating client, created once when the sequencer exists. Without
    // /dev/snd/seq RtMidi is never asked (it would report the failure on every call).
    RtMidiOut* sequencer()
    {
        if (seq_) return seq_.get();
        if (seqFailed_ || !QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) return nullptr;
        try {
            seq_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Melvora");
            seq_->setErrorCallback(&quietRtMidiError, nullptr);
        } catch (const RtMidiError& e) {
            qWarning("MIDI output: the ALSA sequencer is not usable (%s); only the built-in synthesizer is offered",
                     e.what());
            seq_.reset();
            seqFailed_ = true;
        }
        return seq_.get();
    }

    int alsaPortCount()
    {
        RtMidiOut* seq = sequencer();
        if (!seq) return 0;
        try {
            return static_cast<int>(seq->getPortCount());
        } catch (const RtMidiError&) {
            return 0;
        }
    }

    std::unique_ptr<RtMidiOut> seq_;
    bool seqFailed_ = false;
};

} // namespace

std::unique_ptr<MidiSystem> createDefaultMidiSystem()
{
    return std::make_unique<DefaultMidiSystem>();
}

} // namespace melvora
