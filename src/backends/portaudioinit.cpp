/*
 * Keeps one locked count of holders: only the step from 0 to 1 calls Pa_Initialize, only the step
 * back to 0 Pa_Terminate.
 */
#include "backends/portaudioinit.h"

#include <mutex>

namespace melvora {

namespace {

struct Use {
    std::mutex m;
    int held = 0;   // successful starts not yet ended
};

Use& use()
{
    static Use u;
    return u;
}

} // namespace

PaError startPortAudio()
{
    Use& u = use();
    const std::lock_guard lock(u.m);
    if (u.held == 0) {
        const PaError err = Pa_Initialize();
        // The count stays 0, so the next start tries again.
        if (err != paNoError) return err;
    }
    ++u.held;
    return paNoError;
}

void endPortAudio()
{
    Use& u = use();
    const std::lock_guard lock(u.m);
    if (u.held == 0) return;   // nothing was started
    if (--u.held == 0) Pa_Terminate();
}

} // namespace melvora
