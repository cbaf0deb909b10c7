// The program's own MIDI system with a look at what passes: each port it
// opens is handed to a watcher (a WatchedPort whose overrides see the
// messages on their way). A watched port sends through its send(), never
// past it (no direct send), so that the song's messages pass the watcher too.
#pragma once

#include "platform/midiout.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace melvora::bench {

class WatchedPort : public MidiOutPort {
public:
    explicit WatchedPort(std::unique_ptr<MidiOutPort> port) : port_(std::move(port)) {}
    void send(uint8_t status, uint8_t data1, uint8_t data2) override { port_->send(status, data1, data2); }
    void reset() override { port_->reset(); }
    void sendLive(uint8_t status, uint8_t data1, uint8_t data2) override { port_->sendLive(status, data1, data2); }
    void resetLive() override { port_->resetLive(); }
    void prepare(const std::vector<int>& instruments, const std::atomic<bool>& stop) override
    {
        port_->prepare(instruments, stop);
    }
    void stopPreparing() override { port_->stopPreparing(); }
protected:
    std::unique_ptr<MidiOutPort> port_;
};

class WatchedSystem : public MidiSystem {
public:
    using Watch = std::function<std::unique_ptr<MidiOutPort>(std::unique_ptr<MidiOutPort>)>;
    WatchedSystem(std::unique_ptr<MidiSystem> real, Watch watch) : real_(std::move(real)), watch_(std::move(watch)) {}
    int deviceCount() override { return real_->deviceCount(); }
    QString deviceName(int id) override { return real_->deviceName(id); }
    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
    {
        auto port = real_->open(id, err);
        return port ? watch_(std::move(port)) : nullptr;
    }
private:
    std::unique_ptr<MidiSystem> real_;
    Watch watch_;
};

} // namespace melvora::bench
