#!/usr/bin/env bash
# Runs bench_soundtiming (the probe into a stand-in sound card and into the
# pacing thread's recording), quiet or beside 1.5 busy loops per core, and
# prints the load before and after.
#   bench/bench_soundtiming.sh [--busy] [--user] [BUILD_DIR]
# --busy:      1.5 busy loops per core run beside it (ended afterwards)
# --user:      run as an ordinary user would (without CAP_SYS_NICE: no
#              SCHED_FIFO from the kernel; RealtimeKit where the system bus
#              offers it)
set -euo pipefail
BUSY=0 USER_RUN=0 BUILD=build
for a in "$@"; do
  case "$a" in
    --busy) BUSY=1 ;;
    --user) USER_RUN=1 ;;
    *) BUILD=$a ;;
  esac
done
BIN=$BUILD/bench/bench_soundtiming
LOOPS=()
cleanup() { for p in "${LOOPS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ "$BUSY" = 1 ]; then
  n=$(( $(nproc) * 3 / 2 ))
  for _ in $(seq 1 "$n"); do
    sh -c 'while :; do :; done' &
    LOOPS+=($!)
  done
  echo "busy loops: $n"
  sleep 2
fi
echo "load before: $(uptime | sed 's/.*load average: //')"
if [ "$USER_RUN" = 1 ]; then
  QT_QPA_PLATFORM=offscreen setpriv --inh-caps -sys_nice --bounding-set -sys_nice "$BIN"
else
  QT_QPA_PLATFORM=offscreen "$BIN"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
