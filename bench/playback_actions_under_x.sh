#!/usr/bin/env bash
# Runs bench_playback_actions on a virtual X display under openbox (xcb), as
# root and as an ordinary user (without CAP_SYS_NICE, so the kernel refuses
# SCHED_FIFO), RUNS times each, and prints the load before each run.
#   bench/playback_actions_under_x.sh BUILD_DIR [RUNS] [root|user|both]
# The ordinary user asks RealtimeKit on the system bus, or on the bus that
# DBUS_SYSTEM_BUS_ADDRESS names (e.g. a dbus-daemon of its own with polkitd
# and /usr/libexec/rtkit-daemon from Debian's rtkit running on it).
set -euo pipefail
BUILD=${1:?build folder}
RUNS=${2:-5}
WHO=${3:-both}
BIN=$BUILD/bench/bench_playback_actions
[ -x "$BIN" ] || { echo "$BIN not built"; exit 1; }
if [ -z "${MELVORA_UNDER_X:-}" ]; then
  export MELVORA_UNDER_X=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
HOME_DIR=$(mktemp -d)
mkdir -m 700 "$HOME_DIR/run"
openbox >/dev/null 2>&1 &
WM=$!
trap 'kill $WM 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
sleep 1
export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
for who in root user; do
  [ "$WHO" = both ] || [ "$WHO" = "$who" ] || continue
  for i in $(seq 1 "$RUNS"); do
    echo "=== $who run $i; load: $(uptime | sed 's/.*load average: //')"
    if [ "$who" = root ]; then
      "$BIN"
    else
      setpriv --inh-caps -sys_nice --bounding-set -sys_nice "$BIN"
    fi
  done
done
