// A MIDI system of one output device, named `name`, whose every open
// succeeds with a port `make` makes: the stand-in a test or a bench puts
// behind the MIDI layer to see or steer what reaches the device.
#pragma once

#include "platform/midiout.h"

#include <functional>
#include <memory>
#include <utility>

namespace melvora::test {

class OneDeviceMidiSystem : public MidiSystem {
public:
    using MakePort = std::function<std::unique_ptr<MidiOutPort>()>;
    OneDeviceMidiSystem(QString name, MakePort make) : name_(std::move(name)), make_(std::move(make)) {}
    int deviceCount() override { return 1; }
    QString deviceName(int) override { return name_; }
    std::unique_ptr<MidiOutPort> open(int, MMRESULT& err) override
    {
        err = MMSYSERR_NOERROR;
        return make_();
    }
private:
    QString name_;
    MakePort make_;
};

} // namespace melvora::test
