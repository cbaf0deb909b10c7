#!/usr/bin/env bash
# The whole composing road with real X input: starts Melvora on a virtual
# display with a throwaway home folder, presses "Start Program", opens the
# channel panel, chooses channel 2 and an instrument in the picker, draws
# three notes and a percussion hit with the mouse, plays, saves the song as
# .sng and as .mid through the save dialog, clears it, reopens the .sng and
# checks the files; then ends the program with SIGTERM, which must end it
# with status 0. Screenshots of every stage go to $SHOTS (default
# build/e2e-shots) for a look.
#
# Needs xvfb-run and xdotool; it says so and exits 77 (skipped) when one is
# missing. Screenshots need ImageMagick's import and are left out without it.
# Every wait is multiplied by E2E_SCALE (default 1) for slow machines. Run after a build:  bash scripts/e2e_composer.sh
# CTest runs it in RoadsUnderX, beside the pointer and shutdown runs, with
# E2E_SCALE=2.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-shots}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_composer xdotool

# ---------------------------------------------------------------- inside Xvfb
SONGS=$XDG_DATA_HOME/Melvora/Songs
# Waits up to 30 s (scaled) for a file to be written.
wait_file() {
  local n=$(( 60 * ${E2E_SCALE:-1} ))
  for _ in $(seq "$n"); do [ -s "$1" ] && return 0; sleep 0.5; done
  return 1
}
# Window origin (x y) of the program's first visible window whose name matches.
origin() {
  local id
  for _ in $(seq $(( 20 * ${E2E_SCALE:-1} ))); do
    id=$(xdotool search --all --onlyvisible --pid "$APP" --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.5
  done
  [ -n "$id" ] && xdotool getwindowgeometry "$id" | awk '/Position/ {split($2, p, ","); print p[1], p[2]; exit}'
}
# A click at (dx, dy) from the origin of the window named $1.
click() { local o; o=($(origin "$1")); [ ${#o[@]} -eq 2 ] || fail "no window $1"; xdotool mousemove $((o[0] + $2)) $((o[1] + $3)) click 1; pause "${4:-0.6}"; }
# A left-button drag along a row of the composer.
drag() {
  local o; o=($(origin "^Melvora$"))
  xdotool mousemove $((o[0] + $1)) $((o[1] + $2)) mousedown 1
  for x in $(seq "$1" 6 "$3"); do xdotool mousemove $((o[0] + x)) $((o[1] + $2)); pause 0.03; done
  xdotool mouseup 1
  pause 0.5
}
# Types a file name into the open file dialog and accepts it.
answer() { pause 1.5; xdotool type --delay 40 "$1"; xdotool key Return; pause 1.5; }

start_app
origin "^Melvora$" >/dev/null || fail "Melvora did not show its opener"
pause 2
shot 01_opener
click "^Melvora$" 176 195 4                    # Start Program
shot 02_composer
W="^Melvora$"
# The song setup window shows itself over the composer: close it. (The
# windows draw their own title bars; the X names of the composer, the setup
# window and the picker are all "Melvora", so places are taken from the
# composer's origin: the windows open at their standard places.)
click "$W" 835 667 1
click "$W" 106 65 2                           # Show/Hide Editing Toolbar: the channel panel
click "$W" 79 894 1                            # channel 2
shot 03_channel2
click "$W" 650 65 2                            # the instrument picker
shot 04_picker
click "$W" 387 417 0.5                        # Church Organ
click "$W" 800 635 1                          # Ok
drag 93 457 153                                # three notes on channel 2
drag 193 427 253
drag 293 397 353
click "$W" 113 127 1                           # a percussion hit
shot 05_drawn
click "$W" 186 65 4                            # Play
shot 06_played
click "$W" 79 65 0.5                           # Save: the song file
shot 07_save_dialog
answer road
wait_file "$SONGS/road.sng" || fail "road.sng was not written"
click "$W" 79 65 0.5                           # Save again, as a MIDI file
D=($(origin "Save music file")); [ ${#D[@]} -eq 2 ] || fail "no save dialog"
xdotool mousemove $((D[0] + 309)) $((D[1] + 388)) click 1; pause 0.5; xdotool key Down Return; pause 0.5
xdotool mousemove $((D[0] + 309)) $((D[1] + 358)) click 1   # back into the file name
shot 08_save_midi
answer road
wait_file "$SONGS/road.mid" || fail "road.mid was not written"
head -c 4 "$SONGS/road.mid" | grep -q MThd || fail "road.mid is no MIDI file"
click "$W" 24 65 1                             # Clear all notes
shot 09_cleared
click "$W" 52 65 0.5                           # Open
answer "$SONGS/road.sng"
shot 10_reopened
kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the run"
end_app
echo "e2e_composer: passed; screenshots in $SHOTS"
ls -l "$SONGS"
