#!/usr/bin/env bash
# The Polyphonics and the Setup lessons under a real pointer, as a new user
# walks them: a fresh start on a virtual display of E2E_SCREEN (default
# 1280x1024) under openbox when it is installed, the tutorial opened from the
# composer, "Show Tips" off, and every step label clicked where the tutorial
# draws it. Before each click the point clicked must be the
# tutorial's (no window a step opened lies over the label). The picker
# the steps open takes a choice with Ok where the lesson waits for one; the
# notes the lessons draw must show on the grid (with ImageMagick's import).
# At the end the melody instrument chosen must be stored. Screenshots of
# each step go to $SHOTS (default build/e2e-lessons).
#
# Needs xvfb-run and xdotool (and xwininfo); exits 77 (skipped) when one is
# missing. Waits are multiplied by E2E_SCALE (default 1). The tests
# LessonsUnderX1280x1024 and LessonsUnderX1024x768 run it on both displays.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-lessons}
export E2E_SCREEN=${E2E_SCREEN:-1280x1024}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_lessons xdotool xwininfo

crop_sum() { import -window root -crop "$1" png:- 2>/dev/null | md5sum | cut -d' ' -f1; }

command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & WM=$!; sleep 1; }
SW=${E2E_SCREEN%x*}

# A fresh start, "Start Program" clicked: the composer where a first start
# puts it, the setup window shown with it.
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
start_app
O=($(win "^Melvora$" 400)) || fail "Melvora did not show its opener"
pause 0.5
xdotool mousemove $((O[0] + 176)) $((O[1] + 195)) click 1      # Start Program
C=($(win "^Melvora$" $((SW - 100)))) || fail "the composer did not open"
win_id "^Melvora SETUP$" >/dev/null || fail "the setup window did not show at start-up"
pause 1.5

xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1        # Tutorial
T=($(win "Melvora Wizard")) || fail "the tutorial did not open"
pause 1.5
wiz_click() { xdotool mousemove $((T[0] + $1)) $((T[1] + $2)) click 1; pause "$3"; }
wiz_click 177 374 0.5                                            # "Show Tips" off

# The part of the melody grid the demo melody is drawn on.
GRID="180x200+$((C[0] + 35))+$((C[1] + 116))"

# Whether (x, y) lies on a shown setup window or instrument picker: a window a
# step opened, which stands above the tutorial.
covered_at() {
  local id g
  for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "^(Melvora SETUP|INSTRUMENTS)" 2>/dev/null); do
    g=($(geom "$id" 2>/dev/null))
    [ "${#g[@]}" -eq 4 ] || continue
    if [ "$1" -ge "${g[0]}" ] && [ "$1" -lt $((g[0] + g[2])) ] && [ "$2" -ge "${g[1]}" ] && [ "$2" -lt $((g[1] + g[3])) ]; then
      xdotool getwindowname "$id"
      return 0
    fi
  done
  return 1
}
# step LESSON N DY WAIT: the label of step N, DY pixels below the tutorial's
# top, must be in view where the tutorial draws it; clicked there.
step() {
  local x=$((T[0] + 97)) y=$((T[1] + $3)) over
  if over=$(covered_at "$x" "$y"); then fail "$1 step $2: its label at $x,$y lies under the window '$over'"; fi
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool click 1
  pause "$4"
  A=($(win "Melvora Wizard"))
  [ "${A[0]} ${A[1]}" = "${T[0]} ${T[1]}" ] || fail "$1 step $2 moved the tutorial from ${T[*]} to ${A[*]}"
  shot "$1-$2"
}
# Ok in the picker shown now, after a click on the entry `row` of its melody list.
choose_instrument() {
  local P
  P=($(win "INSTRUMENTS")) || fail "$1: the instrument picker is not shown"
  xdotool mousemove $((P[0] + 100)) $((P[1] + 33 + 8 + 16 * $2)) click 1
  pause 0.3
  xdotool mousemove $((P[0] + 482)) $((P[1] + 300)) click 1      # Ok
  pause 1
}

# -- Polyphonics
wiz_click 145 47 0.5
step polyphonics 1 118 2
have_import && blank=$(crop_sum "$GRID")                          # the song cleared
before=${blank:-}
step polyphonics 2 136 2
win "INSTRUMENTS" >/dev/null || fail "polyphonics step 2 did not show the instrument picker"
step polyphonics 3 154 4
if have_import; then
  [ "$(crop_sum "$GRID")" != "$before" ] || fail "polyphonics step 3: no notes show on the grid"
fi
step polyphonics 4 173 2
step polyphonics 5 191 2
step polyphonics 6 210 2
step polyphonics 7 229 6
step polyphonics 8 247 6
choose_instrument "polyphonics" 3                                # the picker step 2 left open

# -- Setup
wiz_click 187 47 0.5
step setup 1 118 2
step setup 2 137 2
step setup 3 157 2
# Step 4 waits for a melody instrument in the picker.
xdotool mousemove $((T[0] + 97)) $((T[1] + 176)) click 1
pause 3
shot setup-4-waiting
choose_instrument "setup step 4" 5
pause 2
step setup 5 195 3
win "INSTRUMENTS" >/dev/null || fail "setup step 5 did not show the instrument picker"
step setup 6 214 4
if have_import; then
  [ "$(crop_sum "$GRID")" != "$blank" ] || fail "setup step 6: no notes show on the grid"
fi
step setup 7 233 6

kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the lessons"
end_app
INI=$XDG_CONFIG_HOME/Melvora/"MelvoraKVD 3.0.0.ini"
# Another melody instrument than the first start's Nylon Guitar (24).
chosen=$(sed -n 's/^Intrumentval=//p' "$INI")
[ -n "$chosen" ] && [ "$chosen" != 24 ] || fail "the instrument chosen in setup step 4 was not taken (Intrumentval '$chosen')"
echo "e2e_lessons ($E2E_SCREEN): passed; screenshots in $SHOTS"
