// Device 0 as the program reaches the built-in synthesizer (its inbox, past
// the MIDI layer's lock), each of the song's messages handed to `send`, which
// posts it and may note it on the way (in room taken beforehand: the timing
// thread allocates nothing).
#pragma once

#include "backends/synthhost.h"
#include "platform/midiout.h"
#include "one_device_midi.h"

#include <memory>

namespace melvora::bench {

class SynthSendPort : public MidiOutPort {
public:
    using Send = void (*)(void*, uint8_t status, uint8_t data1, uint8_t data2);
    explicit SynthSendPort(Send send) : send_(send) {}
    void send(uint8_t status, uint8_t data1, uint8_t data2) override { send_(nullptr, status, data1, data2); }
    void sendLive(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        SynthHost::instance().post({status, data1, data2, false, 0, true});
    }
    void reset() override { soundOff(nullptr); }
    void prepare(const std::vector<int>& instruments, const std::atomic<bool>& stop) override
    {
        if (auto synth = SynthHost::instance().synth()) synth->prepare(instruments, &stop);
    }
    MidiDirectSend direct() const override { return {send_, &soundOff, nullptr}; }
private:
    static void soundOff(void*) { SynthHost::instance().post({0, 0, 0, true}); }
    Send send_;
};

// The built-in synthesizer as the one MIDI device, every message to `send`.
inline std::unique_ptr<MidiSystem> synthSendSystem(SynthSendPort::Send send)
{
    return std::make_unique<test::OneDeviceMidiSystem>(QStringLiteral("Built-in Synthesizer"),
                                                       [send] { return std::make_unique<SynthSendPort>(send); });
}

} // namespace melvora::bench
