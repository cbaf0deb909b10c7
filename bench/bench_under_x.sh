#!/usr/bin/env bash
# Runs a bench on a virtual X display under openbox (xcb) RUNS times (each
# run a fresh process, given the ARGS that follow), and prints the load
# before each run.
#   bench/bench_under_x.sh BUILD_DIR BENCH [RUNS [ARGS...]]
# e.g. bench/bench_under_x.sh build bench_write_score 3
#      bench/bench_under_x.sh build bench_midifile_open 2 5 player
set -euo pipefail
BUILD=${1:?build folder}
BENCH=${2:?bench name}
RUNS=${3:-5}
BIN=$BUILD/bench/$BENCH
source "$(dirname "$0")/underx_start.sh"
trap 'kill $WM 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
sleep 1
export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
for i in $(seq 1 "$RUNS"); do
  echo "=== run $i; load: $(uptime | sed 's/.*load average: //')"
  "$BIN" "${@:4}"
done
