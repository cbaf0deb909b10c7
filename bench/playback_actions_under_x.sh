#!/usr/bin/env bash
# Runs bench_playback_actions on a virtual X display under openbox (xcb), as
# root and as an ordinary user (without CAP_SYS_NICE, so the kernel refuses
# SCHED_FIFO), RUNS times each, and prints the load before each run.
#   bench/playback_actions_under_x.sh BUILD_DIR [RUNS] [root|user|both]
# The ordinary user asks RealtimeKit on the system bus, or on the bus that
# DBUS_SYSTEM_BUS_ADDRESS names. With MELVORA_BENCH_RTKIT=1 (as root) the
# script starts such a bus of its own, with polkitd and Debian's rtkit-daemon
# on it, as a desktop session has them (packages dbus-daemon, polkitd, rtkit).
# With MELVORA_BENCH_TRACE=DIR each run is recorded by perf (package
# linux-perf) into DIR, and bench/playback_misses.py then tells for each late
# step and long UI-thread event whether the thread's processor stood still.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:?build folder}
RUNS=${2:-5}
WHO=${3:-both}
BIN=$BUILD/bench/bench_playback_actions
source "$(dirname "$0")/underx_start.sh"
BUS_PID=
# The private bus (dbus-daemon --fork leads a process group of its own, with
# whatever it starts) and the helpers started beside it are ended by their
# own ids, never by a name that another session's processes may share.
trap 'for p in $BUS_PID; do kill -- "-$p" 2>/dev/null; kill "$p" 2>/dev/null; done; kill $WM 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
if [ "${MELVORA_BENCH_RTKIT:-0}" = 1 ]; then
  # polkitd runs as its own user: it must reach the bus's socket.
  mkdir -m 755 "$HOME_DIR/bus"
  chmod 755 "$HOME_DIR"
  cat > "$HOME_DIR/bus/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$HOME_DIR/bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  BUS_PID=$(dbus-daemon --config-file="$HOME_DIR/bus/bus.conf" --fork --print-pid)
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$HOME_DIR/bus/socket"
  /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &
  BUS_PID="$BUS_PID $!"
  # Its own resource limits (no file size) would end it at its first log
  # line to a file; it keeps root's privileges on this private bus.
  /usr/libexec/rtkit-daemon --no-canary --no-drop-privileges --no-limit-resources >/dev/null 2>&1 &
  BUS_PID="$BUS_PID $!"
  for name in PolicyKit1 RealtimeKit1; do
    for _ in $(seq 1 100); do
      dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.$name 2>/dev/null | grep -q true && break
      sleep 0.1
    done
  done
fi
sleep 1
export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
TRACE=${MELVORA_BENCH_TRACE:-}
if [ -n "$TRACE" ]; then
  command -v perf >/dev/null || { echo "perf not found (package linux-perf)"; exit 1; }
  mkdir -p "$TRACE"
  TRACE=$(cd "$TRACE" && pwd)
  export MELVORA_BENCH_HOLDS=1   # the late steps, on CLOCK_MONOTONIC
fi
traced() {   # traced NAME COMMAND...
  local name=$1
  shift
  if [ -z "$TRACE" ]; then
    "$@"
    return
  fi
  # The bench's process id goes beside the trace (the command execs the
  # bench in the same process), so the reader follows that process only.
  perf record -q -a -k CLOCK_MONOTONIC -e sched:sched_switch -e sched:sched_waking -e cpu-clock -c 250000 \
    -o "$TRACE/$name.data" -- sh -c 'echo $$ > "$0"; exec "$@"' "$TRACE/$name.pid" "$@" | tee "$TRACE/$name.log"
}
for who in root user; do
  [ "$WHO" = both ] || [ "$WHO" = "$who" ] || continue
  for i in $(seq 1 "$RUNS"); do
    echo "=== $who run $i; load: $(uptime | sed 's/.*load average: //')"
    if [ "$who" = root ]; then
      traced "$who-$i" "$BIN"
    else
      traced "$who-$i" setpriv --inh-caps -sys_nice --bounding-set -sys_nice "$BIN"
    fi
  done
done
if [ -n "$TRACE" ]; then
  python3 "$HERE/playback_misses.py" "$TRACE"/*.log
fi
