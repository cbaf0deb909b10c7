// The signals that ask a program to end: SIGTERM (the session logs out, a
// `kill`), SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed).
// By default they end the process at once, without its shutdown. Here they
// take the program's own quit road instead: the signal handler only writes
// the signal's number into a pipe, and the UI thread, watching the pipe,
// runs `quit` from its event loop. Once a signal has come the three go back
// to their default action, so a second one ends a quit that hangs.
#pragma once

#include <functional>

namespace melvora {

// Installs the handlers and the watch (UI thread, once the application
// object exists). A later call replaces `quit`.
void onQuitSignal(std::function<void(int signal)> quit);
// The handlers back at their defaults and the watch gone (tests).
void stopWatchingQuitSignals();

} // namespace melvora
