// A MIDI system whose ports are another system's (the real one: the built-in
// synthesizer) with every preparation held until the test lets it go, as a
// SoundFont and samples that take their time to load would hold it.
#pragma once

#include "platform/midiout.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace melvora::test {

class HeldPreparations : public MidiSystem {
public:
    explicit HeldPreparations(std::unique_ptr<MidiSystem> real) : real_(std::move(real)) {}
    int deviceCount() override { return real_->deviceCount(); }
    QString deviceName(int id) override { return real_->deviceName(id); }
    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
    {
        auto port = real_->open(id, err);
        if (!port) return nullptr;
        return std::make_unique<Port>(std::move(port), gate_);
    }
    // Preparations that have begun (and are held until release()).
    int begun() const
    {
        std::lock_guard lock(gate_->m);
        return gate_->begun;
    }
    bool held() const
    {
        std::lock_guard lock(gate_->m);
        return gate_->begun > 0 && !gate_->released;
    }
    void release()
    {
        std::lock_guard lock(gate_->m);
        gate_->released = true;
        gate_->cv.notify_all();
    }
    // Waits (at most `seconds`) until `count` preparations have loaded what
    // they were asked for (or given up).
    bool waitForFinished(int count, double seconds = 30) const
    {
        std::unique_lock lock(gate_->m);
        return gate_->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return gate_->finished >= count; });
    }
    // Lets the preparations held now, or the next to begin, go one at a time.
    void releaseOne()
    {
        std::lock_guard lock(gate_->m);
        ++gate_->let;
        gate_->cv.notify_all();
    }
    // Waits (at most `seconds`) until `count` preparations have begun.
    bool waitForBegun(int count, double seconds = 30) const
    {
        std::unique_lock lock(gate_->m);
        return gate_->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return gate_->begun >= count; });
    }
private:
    struct Gate {
        mutable std::mutex m;
        std::condition_variable cv;
        int begun = 0;
        int finished = 0;
        int let = 0, passed = 0;   // let through one at a time
        bool released = false;
    };
    struct Port : MidiOutPort {
        Port(std::unique_ptr<MidiOutPort> real, std::shared_ptr<Gate> gate) : real(std::move(real)), gate(std::move(gate)) {}
        void send(uint8_t status, uint8_t data1, uint8_t data2) override { real->send(status, data1, data2); }
        void reset() override { real->reset(); }
        void prepare(const std::vector<int>& instruments, const std::atomic<bool>& stop) override
        {
            {
                std::unique_lock lock(gate->m);
                ++gate->begun;
                gate->cv.notify_all();
                gate->cv.wait_for(lock, std::chrono::seconds(30),
                                  [this] { return gate->released || gate->passed < gate->let; });
                ++gate->passed;
            }
            struct Done {
                Gate& g;
                ~Done()
                {
                    std::lock_guard lock(g.m);
                    ++g.finished;
                    g.cv.notify_all();
                }
            } done{*gate};
            real->prepare(instruments, stop);
        }
        void stopPreparing() override { real->stopPreparing(); }
        std::unique_ptr<MidiOutPort> real;
        std::shared_ptr<Gate> gate;
    };
    std::unique_ptr<MidiSystem> real_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace melvora::test
