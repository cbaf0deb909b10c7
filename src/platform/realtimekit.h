// The RealtimeKit client: one request to the desktop's RealtimeKit service
// over D-Bus for a thread's real-time priority (realtime.h says when it is
// asked). It is a library of its own, the only one that links Qt D-Bus, so
// the platform library compiles without Qt D-Bus's definitions and shares
// its precompiled header with the libraries above it.
#pragma once

#include "platform/realtime.h"

#include <QString>

#include <sys/types.h>

namespace melvora {

// Asks RealtimeKit on the bus at `address` (empty: the system bus), over a
// private connection opened for the request and closed after it, for
// real-time priority `priority` (at most the service's highest) for thread
// `tid`, and where that is refused, for the lowest nice level the service
// grants. Each call waits at most `timeoutMs`; `unanswered` is set when one
// of them was not answered in time.
ThreadPriority askRealtimeKitOnce(const QString& address, int timeoutMs, pid_t tid, int priority, bool& unanswered);

} // namespace melvora
