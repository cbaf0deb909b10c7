// The signals that ask a program to end: SIGTERM (the session logs out, a
// `kill`), SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed).
// By default they end the process at once, without its shutdown. Here they
// take the program's own quit road instead: the signal handler only writes
// the signal's number into a pipe, and the UI thread, watching the pipe,
// runs `quit` from its event loop.
//
// The first signal starts the shutdown; every later one is absorbed, so a
// logout's SIGTERM and SIGHUP sent together still let the program finish its
// shutdown and write its settings. A shutdown that cannot finish ends the
// process itself (QuitDeadlineSeconds after the first signal or the last step
// of the work it waits for, which the handler itself arms, also when an Exit
// or the close box began the shutdown), never a second signal.
#pragma once

#include <functional>

namespace melvora {

// Seconds from the first quit signal until a shutdown that has not finished
// ends the process, with status QuitDeadlineStatus.
constexpr unsigned QuitDeadlineSeconds = 5;
constexpr int QuitDeadlineStatus = 1;
// Seconds a write to a device (a CD being burnt) may go without a step
// before the end of the program gives up waiting for it: its writer stops it
// then (DeviceWrite), and the deadline allows QuitDeadlineSeconds more for
// the shutdown that follows.
constexpr unsigned DeviceWriteStallSeconds = 60;

// Installs the handlers and the watch (UI thread, once the application
// object exists). A later call replaces `quit`. `quit` runs once, for the
// first signal.
void onQuitSignal(std::function<void(int signal)> quit);
// The program's shutdown has begun (main, once its event loop returned): a
// quit signal from now on does nothing at all, while the handlers stay in
// place until the process ends. The deadline of a signal's shutdown runs on.
void absorbQuitSignals();
// The program's shutdown begins without a signal (Exit, the close box): the
// same deadline is armed now, so that a shutdown whose join never returns
// still ends the process. Nothing when a deadline is armed already.
void armQuitDeadline();
// Work the shutdown waits for (a take being kept, a disc being written) has
// moved on: an armed deadline runs from its last step, not from the first
// signal. Any thread (lock-free; also in a signal handler).
void quitDeadlineProgress();
// The program's shutdown is over (main, its application object gone and
// every thread of its own stopped): an armed deadline is met and goes. What
// follows is the C library's exit, which holds none of the program's threads
// or devices: the static destructors and, in a sanitizer's build, its checks
// at exit (a leak check takes seconds on a busy machine). A quit signal from
// now on is absorbed and arms nothing.
void quitDeadlineMet();
// Ends the process as a passed deadline does (status QuitDeadlineStatus):
// for a shutdown whose bounded wait for a thread ran out.
[[noreturn]] void endAfterDeadline();
// The handlers back at their defaults, the watch and any deadline gone (tests).
void stopWatchingQuitSignals();

// A quit signal came in this run: the program is ending, with nobody to
// answer a question (until stopWatchingQuitSignals).
bool quitSignalled();

// Held while something the user started writes to a device (a CD being
// burnt: a write cut off spoils the disc). While one is held, an armed quit
// deadline allows DeviceWriteStallSeconds + QuitDeadlineSeconds from the last
// step (quitDeadlineProgress): a write that moves on is waited for, one that
// stalls is stopped by its writer after DeviceWriteStallSeconds and the
// shutdown then has its QuitDeadlineSeconds; when the last write ends the
// deadline is QuitDeadlineSeconds from then. `told` runs, once, when the
// program's end was asked for during the write (the writer says that the
// program ends after it, and from then on watches the write for a stall).
class DeviceWrite {
public:
    explicit DeviceWrite(std::function<void()> told = {});
    ~DeviceWrite();
    DeviceWrite(const DeviceWrite&) = delete;
    DeviceWrite& operator=(const DeviceWrite&) = delete;
private:
    std::function<void()> told_;
    bool toldOnce_ = false;
    friend void tellDeviceWritesTheEndWaits();
};
// The program's end was asked for: every write under way says that it
// waits for the write.
void tellDeviceWritesTheEndWaits();

} // namespace melvora
