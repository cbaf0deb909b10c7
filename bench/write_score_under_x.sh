#!/usr/bin/env bash
# Runs bench_write_score on a virtual X display under openbox (xcb) RUNS
# times, and prints the load before each run.
#   bench/write_score_under_x.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?build folder}
RUNS=${2:-3}
BIN=$BUILD/bench/bench_write_score
source "$(dirname "$0")/underx_start.sh"
trap 'kill $WM 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
sleep 1
export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
for i in $(seq 1 "$RUNS"); do
  echo "=== run $i; load: $(uptime | sed 's/.*load average: //')"
  "$BIN"
done
