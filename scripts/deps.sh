#!/usr/bin/env bash
# Installs the Debian packages Melvora builds and runs with, when any is missing.
# Sourced by run.sh and test.sh; safe to run again and again.
set -euo pipefail

MELVORA_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libxcb1-dev
  libfluidsynth-dev fluid-soundfont-gm
  librtmidi-dev portaudio19-dev libasound2-dev libsndfile1-dev libmp3lame-dev libburn-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox poppler-utils
)
MELVORA_PACKAGES+=("$@")

missing=()
for p in "${MELVORA_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
