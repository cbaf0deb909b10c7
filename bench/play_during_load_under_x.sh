#!/usr/bin/env bash
# Runs bench_play_during_load on a virtual X display under openbox (xcb)
# RUNS times (each run is a fresh process: the SoundFont loads once a
# process), and prints the load before each run.
#   bench/play_during_load_under_x.sh BUILD_DIR [RUNS]
set -euo pipefail
exec "$(dirname "$0")/bench_under_x.sh" "${1:?build folder}" bench_play_during_load "${2:-5}"
