#!/usr/bin/env bash
# Every road out of the program, with the real program on a virtual display:
# the opener's "Exit" pressed at several moments after the start (the first
# ones while the SoundFont still loads), SIGTERM, SIGINT and SIGHUP before and
# after "Start Program", the composer's close box, and the composer's File
# menu's "Exit" (with an empty song, and with a note drawn, where the save
# question is answered "No"), and two quit signals 20 ms apart. Each run must end with exit status 0 within a
# second (E2E_SCALE seconds) of the last click or signal and leave no
# process behind. The runs that reach the composer start with a stored key
# scheme and keyboard place and never open the keyboard: both must still be
# stored as they were afterwards.
#
# Runs under openbox when it is installed, as a user's desktop would. Needs
# xvfb-run, xdotool and xwininfo; it says so and exits 77 (skipped) when one
# is missing. Run after a build:  bash scripts/e2e_shutdown.sh
# CTest runs it in RoadsUnderX, beside the composing road and the pointer run.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-shutdown}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_shutdown xdotool xwininfo
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & WM=$!; sleep 1; }

# ---------------------------------------------------------------- inside Xvfb
INI=$XDG_CONFIG_HOME/Melvora/MelvoraKVD\ 3.0.0.ini
LIMIT_MS=$(awk -v k="${E2E_SCALE:-1}" 'BEGIN { print int(1000 * k) }')
now_ms() { date +%s%3N; }

# The id of the first visible window of process $APP named $1 (waits up to 20 s).
window_of() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --all --onlyvisible --pid "$APP" --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
# The place of window $1 on the screen, from xwininfo (under a window manager
# that frames windows, xdotool gives its place inside the frame).
origin_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {print x, $NF; exit}'; }
# A click at (dx, dy) from the origin of window $1.
click_in() {
  local x y
  read -r x y < <(origin_of "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}
# Waits for $APP to end; says how long it took from $1 (ms) and with which
# status. Fails when it took longer than LIMIT_MS, or when a process of its
# group (its own, and whatever it started) is left.
expect_end() { expect_gone "$APP" "$2" "$1" "$LIMIT_MS"; }
# The id of the window of process $APP that opened with its top-left corner
# at the pointer (a popup menu), or of the first window named $1 other than
# the windows named after it (a message box); waits up to 10 s.
popup_at_pointer() {
  local px py id x y
  read -r px py < <(xdotool getmouselocation | sed -E 's/x:([0-9]+) y:([0-9]+).*/\1 \2/')
  for _ in $(seq 50); do
    for id in $(xdotool search --all --onlyvisible --pid "$APP" --name '' 2>/dev/null); do
      read -r x y < <(origin_of "$id")
      [ "$x" = "$px" ] && [ "$y" = "$py" ] && { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
other_window() {
  local name=$1 id
  shift
  for _ in $(seq 50); do
    for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "$name" 2>/dev/null); do
      [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
size_of() { xdotool getwindowgeometry "$1" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]; exit}'; }
seed_settings() {
  mkdir -p "$(dirname "$INI")"
  printf '[Settings]\nkeyfile=/home/user/My keys.kbs\nformS%%20left=3000\nformS%%20top=2000\nfrmsetup=False\n' >"$INI"
}
expect_keyboard_kept() {
  grep -qx 'keyfile=/home/user/My keys.kbs' "$INI" || fail "$1: the key scheme was overwritten: $(grep -i keyfile "$INI")"
  grep -qx 'formS%20left=3000' "$INI" || fail "$1: the keyboard's place was overwritten: $(grep -i 'formS' "$INI")"
  grep -qx 'formS%20top=2000' "$INI" || fail "$1: the keyboard's place was overwritten: $(grep -i 'formS' "$INI")"
}

# The opener's Exit, from right after the opener shows (the SoundFont is
# loading) to well after.
for delay in 0.2 0.5 1 2.5; do
  start_app
  opener=$(window_of "^Melvora$") || fail "no opener"
  pause "$delay"
  t0=$(now_ms)
  click_in "$opener" 304 196
  expect_end "$t0" "Exit after $delay s"
done

# A quit signal while the opener waits.
for sig in TERM INT HUP; do
  start_app
  window_of "^Melvora$" >/dev/null || fail "no opener"
  pause 0.3
  t0=$(now_ms)
  kill -"$sig" "$APP"
  expect_end "$t0" "SIG$sig at the opener"
done

# The composer, the keyboard never opened: a quit signal, the close box, and
# File > Exit with an empty song and after a note is drawn.
for road in TERM close Exit Exit-after-a-note; do
  seed_settings
  start_app
  opener=$(window_of "^Melvora$") || fail "no opener"
  pause 0.5
  click_in "$opener" 176 195                      # Start Program
  composer=$(window_of "^Melvora$") || fail "no composer"
  pause 4                                         # the keyboard is built ahead meanwhile
  shot "composer_$road"
  t0=$(now_ms)
  case $road in
  close)
    read -r width _ < <(size_of "$composer")
    click_in "$composer" $((width - 24)) 14       # the title bar's close box
    ;;
  Exit*)
    if [ "$road" != Exit ]; then
      click_in "$composer" 300 300                # a note on the melody grid
      pause 1
    fi
    click_in "$composer" 30 40                    # the menu bar's "File"
    menu=$(popup_at_pointer) || fail "composer, $road: the File menu did not open"
    shot "composer_${road}_file_menu"
    read -r _ height < <(size_of "$menu")
    [ "$road" = Exit ] && t0=$(now_ms)
    click_in "$menu" 24 $((height - 12))          # its last entry, "Exit"
    if [ "$road" != Exit ]; then
      # "Do you want to save your composition?" Yes, No, Cancel: No.
      prompt=$(other_window "^Melvora$" "$composer" "$menu") || fail "composer, $road: Exit asked nothing about the changed song"
      pause 0.5
      shot "composer_${road}_save_question"
      kill -0 "$APP" 2>/dev/null || fail "composer, $road: the program ended before the save question was answered"
      read -r width height < <(size_of "$prompt")
      t0=$(now_ms)
      click_in "$prompt" $((width * 173 / 311)) $((height - 24))
    fi
    ;;
  *)
    kill -TERM "$APP"
    ;;
  esac
  expect_end "$t0" "composer, $road"
  expect_keyboard_kept "composer, $road"
done

# Two quit signals 20 ms apart, as a logout sends them (SIGTERM and SIGHUP at
# once) or a user pressing Ctrl+C after a kill: the second is absorbed, the
# program finishes its shutdown, writes its settings and ends with status 0
# within a second, at the opener and with the composer open (a note drawn:
# the changed song is not asked about). Only the program's own pid and
# process group are followed.
for place in opener composer; do
  for pair in "TERM HUP" "TERM INT" "HUP TERM"; do
    read -r first second <<<"$pair"
    what="SIG$first then SIG$second at the $place"
    seed_settings
    start_app
    opener=$(window_of "^Melvora$") || fail "$what: no opener"
    pause 0.5
    if [ "$place" = composer ]; then
      click_in "$opener" 176 195                  # Start Program
      composer=$(window_of "^Melvora$") || fail "$what: no composer"
      pause 2
      click_in "$composer" 300 300                # a note: the changed song is not asked about
      pause 1
    fi
    t0=$(now_ms)
    kill -"$first" "$APP"
    sleep 0.02
    kill -"$second" "$APP" 2>/dev/null
    expect_end "$t0" "$what"
    expect_keyboard_kept "$what"
    # The settings this run writes at its end are there.
    grep -q '^Devices=' "$INI" || fail "$what: the settings were not written: $(cat "$INI")"
    if [ "$place" = composer ]; then
      grep -q '^form1%20left=' "$INI" || fail "$what: the composer's place was not written: $(cat "$INI")"
    fi
  done
done

echo "e2e_shutdown: passed"
