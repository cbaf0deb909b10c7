// Holds the thread that plays messages into the built-in synthesizer inside
// its next delivery, with that side's locks held (as while it loads an
// instrument), until the test lets it go.
#pragma once

#include "backends/backends.h"
#include "platform/midiout.h"

#include <atomic>
#include <chrono>
#include <future>

namespace melvora::test {

class HeldDelivery {
public:
    HeldDelivery()
    {
        setBuiltinSynthDeliveryHook([this] {
            if (!first_.exchange(false)) return;
            entered_.set_value();
            released_.wait();
        });
    }
    ~HeldDelivery()
    {
        release();
        setBuiltinSynthDeliveryHook({});
    }
    HeldDelivery(const HeldDelivery&) = delete;
    HeldDelivery& operator=(const HeldDelivery&) = delete;
    // Sends `msg` to `h` and waits until its delivery is held.
    bool holdWith(HMIDIOUT h, uint32_t msg)
    {
        return midiOutShortMsg(h, msg) == MMSYSERR_NOERROR
            && entered_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    void release()
    {
        if (!let_.exchange(true)) release_.set_value();
    }
private:
    std::promise<void> entered_, release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<bool> first_{true}, let_{false};
};

} // namespace melvora::test
