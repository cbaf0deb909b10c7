#!/usr/bin/env bash
# Builds Melvora with its tests and benchmarks and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh xvfb xauth xdotool x11-utils openbox dbus-daemon
cmake --preset default >/dev/null
cmake --build --preset default
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)"
