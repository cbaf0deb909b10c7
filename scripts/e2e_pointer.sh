#!/usr/bin/env bash
# Hover tips and the scroll thumb under a real pointer: starts Melvora on a
# virtual display (under openbox when it is installed) with a throwaway home
# folder, rests the pointer on a composer toolbar button, a keyboard toolbar
# button and a recording studio player button and checks that the tip window
# comes up each time and goes when the pointer moves on; drags the composer's
# horizontal scroll thumb and checks that the window stayed where it was and
# that the grid scrolled; taps the composer's title bar and checks that the
# window stays and does not follow the pointer; opens the recording studio
# from the composer and from the keyboard and checks its owner, and that a
# click on the composer leaves the studio above it. Before that, in fresh
# starts with "Start Program" clicked at different moments (one in skin 9),
# the setup window shown at start-up must stand above the composer from its
# first frame and after clicks on the composer's title bar and grid; and the
# instrument picker opened by the tutorial from the setup window must stay
# above the composer once the tutorial has closed. In a last fresh start the
# pointer slides along the score editor's toolbar and each button's tip must
# come up by it in turn; the tutorial must first open centred, follow a drag
# by its title (the program moves it) to the exact place the pointer took it,
# keep that place and open there again. Each start is ended with SIGTERM, which must end it with status 0.
# Screenshots go to $SHOTS
# (default build/e2e-pointer).
#
# Needs xvfb-run and xdotool (and xwininfo, xprop); it says so and exits 77 (skipped)
# when one is missing. The grid check needs ImageMagick's import and is left
# out without it. Waits are multiplied by E2E_SCALE (default 1).
# CTest runs it in RoadsUnderX, beside the composing road and the shutdown run.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-pointer}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_pointer xdotool xwininfo xprop

# ---------------------------------------------------------------- inside Xvfb
hexid() { printf '0x%x' "$1"; }
# The window that owns window $1 (WM_TRANSIENT_FOR), as a hex id; "" when none.
owner_of() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ {print $NF}'; }
# Place of window $1 in the window manager's stacking order (0 lowest); -1 when absent.
stack_place() {
  local i=0 id
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//' | tr ',' ' '); do
    [ $((id)) -eq "$1" ] && { echo "$i"; return 0; }
    i=$((i + 1))
  done
  echo -1
}
tips() { xdotool search --all --onlyvisible --pid "$APP" --name ZQT-EXTOOLTIP 2>/dev/null | wc -l; }
# Rests the pointer on (x, y) of the screen, arriving in two small moves as a
# hand does, and checks that the tip window comes within 2 s (scaled).
rest_for_tip() {
  xdotool mousemove $(($1 - 3)) "$2"; pause 0.05; xdotool mousemove "$1" "$2"
  for _ in $(seq $(( 20 * ${E2E_SCALE:-1} ))); do
    [ "$(tips)" -ge 1 ] && return 0
    sleep 0.1
  done
  return 1
}
# The pointer jumps to (x, y) and the tip window must be gone within 1 s.
leave_tip() {
  xdotool mousemove "$1" "$2"
  for _ in $(seq $(( 10 * ${E2E_SCALE:-1} ))); do
    [ "$(tips)" -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}
crop_sum() { import -window root -crop "$1" png:- 2>/dev/null | md5sum | cut -d' ' -f1; }

# Fails unless window $1 stands above window $2 in the stacking order.
above() {
  [ "$(stack_place "$1")" -gt "$(stack_place "$2")" ] ||
    fail "$3 (stacking: $(xprop -root _NET_CLIENT_LIST_STACKING), $1 over $2 expected)"
}

# A fresh start: no settings but the skin $2 (when given), "Start Program"
# clicked $1 seconds after the opener shows. Sets APP, C (the composer's
# origin) and CID.
fresh_start() {
  rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  if [ -n "${2:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/Melvora"
    printf '[Settings]\nSkin%%20type=%s\n' "$2" >"$XDG_CONFIG_HOME/Melvora/MelvoraKVD 3.0.0.ini"
  fi
  start_app
  local O
  O=($(win "^Melvora$" 400)) || fail "Melvora did not show its opener"
  pause "$1"
  xdotool mousemove $((O[0] + 176)) $((O[1] + 195)) click 1      # Start Program
  C=($(win "^Melvora$" 1000)) || fail "the composer did not open"
  CID=$(win_id "^Melvora$" 1000)
}

# The setup window shown at start-up is owned by the composer and stands above
# it from its first frame, after a click on the composer's title bar and after
# one on its grid. Sets SET (its id).
setup_above_composer() {
  SET=$(win_id "^Melvora SETUP$") || fail "$1: the setup window did not show at start-up"
  [ "$(owner_of "$SET")" = "$(hexid "$CID")" ] ||
    fail "$1: the setup window is not owned by the composer (owner: '$(owner_of "$SET")')"
  above "$SET" "$CID" "$1: the setup window lies under the composer from the start"
  pause 1
  xdotool mousemove $((C[0] + 500)) $((C[1] + 12)) mousedown 1    # a click on the composer's title bar
  sleep 0.15
  xdotool mouseup 1
  pause 1
  above "$SET" "$CID" "$1: a click on the composer's title bar put the setup window under it"
  xdotool mousemove $((C[0] + 120)) $((C[1] + 300)) click 1       # the melody grid
  pause 1
  above "$SET" "$CID" "$1: a click on the grid put the setup window under it"
}

command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & WM=$!; sleep 1; }

# -- fresh starts: the setup window above the composer whenever the click comes
fresh_start 0.5
setup_above_composer "Start Program at 0.5 s"
end_app
fresh_start 3 9
setup_above_composer "Start Program at 3 s, skin 9"
shot 00_setup_above_composer

# -- the tutorial shows the picker from the setup window (Polyphonics step 2),
#    then takes the setup window for its Setup lesson (step 1) and hands it
#    back when it closes: the picker stays above the composer after a click
# A click at (dx, dy) from the tutorial's origin.
wiz_click() {
  local T
  T=($(win "Melvora Wizard")) || fail "the tutorial is not open"
  xdotool mousemove $((T[0] + $1)) $((T[1] + $2)) click 1
  pause "$3"
}
xdotool mousemove $((C[0] + 403)) $((C[1] + 65)) click 1         # Tutorial
win "Melvora Wizard" >/dev/null || fail "the tutorial did not open"
pause 1.5
wiz_click 177 374 0.5                                            # "Show Tips" off
wiz_click 145 47 0.5                                             # the Polyphonics lesson
wiz_click 97 137 2                                               # 2. select the instrument
PICK=$(win_id "INSTRUMENTS") || fail "the tutorial did not show the instrument picker"
# The picker keeps the composer's chord list, which the lesson's later steps
# teach, and "Show Tips" clear; on a screen where no such place leaves the
# tutorial's tabs clear too, it stands over them, and the user drags it
# aside by its title before turning to another lesson.
P=($(geom "$PICK")) T=($(win "Melvora Wizard"))
if [ $((P[1] + P[3])) -gt $((T[1] + 40)) ] && [ "${P[1]}" -lt $((T[1] + 80)) ] &&
   [ "${P[0]}" -lt $((T[0] + 330)) ] && [ $((P[0] + P[2])) -gt "${T[0]}" ]; then
  xdotool mousemove $((P[0] + 300)) $((P[1] + 12)) mousedown 1
  for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((P[0] + 300)) $((P[1] + 12 + (T[1] + 80 - P[1]) * i / 8)); sleep 0.05; done
  xdotool mouseup 1
  pause 0.5
  echo "the picker over the tutorial's tabs at ${P[*]}, dragged by its title to $(geom "$PICK")"
fi
wiz_click 187 47 0.5                                             # the Setup lesson
wiz_click 82 119 2                                               # 1. Open Setup
wiz_click 318 16 1.5                                             # close the tutorial
[ "$(owner_of "$PICK")" = "$(hexid "$SET")" ] || fail "the picker is not owned by the setup window (owner: '$(owner_of "$PICK")')"
xdotool mousemove $((C[0] + 120)) $((C[1] + 300)) click 1        # the grid
pause 1
shot 00_picker_after_tutorial
above "$SET" "$CID" "after the tutorial a click on the grid put the setup window under the composer"
above "$PICK" "$CID" "after the tutorial a click on the grid put the picker under the composer"
end_app

# -- the main run. Start Program at once, as an impatient user does: the click
#    comes while the composer is still being made behind the opener and must
#    wait for it.
fresh_start 0
setup_above_composer "Start Program at once"
S=($(win "^Melvora SETUP$"))
xdotool mousemove $((S[0] + 414)) $((S[1] + 11)) click 1         # close the song setup window
pause 1
shot 01_composer

# -- a composer toolbar button (Save) shows its tip; it goes when the pointer moves on
rest_for_tip $((C[0] + 79)) $((C[1] + 65)) || fail "no tip over the composer's Save button"
shot 02_composer_tip
leave_tip $((C[0] + 600)) $((C[1] + 500)) || fail "the composer's tip stayed after the pointer left"

# -- the horizontal thumb scrolls the grid and leaves the window where it is
BAR="1150x14+$((C[0] + 40))+$((C[1] + 92))"                       # the bar numbers above the grid
have_import && before=$(crop_sum "$BAR")
xdotool mousemove $((C[0] + 38)) $((C[1] + 977)) mousedown 1
for x in $(seq 38 24 420); do xdotool mousemove $((C[0] + x)) $((C[1] + 977)); sleep 0.02; done
xdotool mouseup 1
pause 0.5
shot 03_thumb_dragged
A=($(win "^Melvora$" 1000))
[ "${A[0]} ${A[1]}" = "${C[0]} ${C[1]}" ] || fail "dragging the thumb moved the composer from ${C[*]} to ${A[*]}"
if have_import; then
  [ "$(crop_sum "$BAR")" != "$before" ] || fail "dragging the thumb did not scroll the grid"
fi

# -- a tap on the composer's title bar (press and release in one instant, as a
#    touchpad tap or a remote tool gives) leaves the window where it is: it
#    must not follow the pointer once the button is up
TX=$((C[0] + 700)); TY=$((C[1] + 12))
xdotool mousemove "$TX" "$TY" mousedown 1 mouseup 1
pause 0.5
for d in 40 120 220; do xdotool mousemove $((TX + d)) $((TY + d)); sleep 0.1; done
pause 0.5
shot 04_title_tapped
A=($(win "^Melvora$" 1000))
if [ "${A[0]} ${A[1]}" != "${C[0]} ${C[1]}" ]; then
  xdotool click 1
  fail "a tap on the title bar made the composer follow the pointer from ${C[*]} to ${A[*]}"
fi

# -- the studio opened from the composer stays above it, whatever is clicked
#    on the composer, because the composer owns it
xdotool mousemove $((C[0] + 322)) $((C[1] + 65)) click 1        # Recording Toolbar
S=($(win "Recording Studio")) || fail "the recording studio did not open from the composer"
SID=$(win_id "Recording Studio")
pause 1.5
[ "$(owner_of "$SID")" = "$(hexid "$CID")" ] || fail "the studio is not owned by the composer (owner: '$(owner_of "$SID")')"
xdotool mousemove $((C[0] + 60)) $((C[1] + 12)) click 1          # the composer's title bar, left of the studio
pause 1
shot 05_composer_clicked_studio_above
[ "$(stack_place "$SID")" -gt "$(stack_place "$CID")" ] ||
  fail "a click on the composer put it above the studio (stacking: $(xprop -root _NET_CLIENT_LIST_STACKING))"

# -- a keyboard toolbar button (Help) shows its tip
xdotool mousemove $((C[0] + 349)) $((C[1] + 65)) click 1        # Open the Keyboard
K=($(win "Keyboard")) || fail "the keyboard did not open"
pause 1.5
rest_for_tip $((K[0] + 1213)) $((K[1] + 39)) || fail "no tip over the keyboard's Help button"
shot 06_keyboard_tip
leave_tip $((K[0] + 600)) $((K[1] + 150)) || fail "the keyboard's tip stayed after the pointer left"

# -- a recording studio player button (Play) shows its tip
xdotool mousemove $((K[0] + 1157)) $((K[1] + 39)) click 1       # Open Recording Studio
S=($(win "Recording Studio")) || fail "the recording studio did not open"
pause 1.5
rest_for_tip $((S[0] + 192)) $((S[1] + 331)) || fail "no tip over the studio's Play button"
shot 07_studio_tip
leave_tip $((S[0] + 450)) $((S[1] + 440)) || fail "the studio's tip stayed after the pointer left"

# -- the keyboard is owned by the composer; opened from the keyboard, the
#    studio is owned by the keyboard
KID=$(win_id "Keyboard")
[ "$(owner_of "$KID")" = "$(hexid "$CID")" ] || fail "the keyboard is not owned by the composer (owner: '$(owner_of "$KID")')"
SID=$(win_id "Recording Studio")
[ "$(owner_of "$SID")" = "$(hexid "$KID")" ] || fail "the studio is not owned by the keyboard (owner: '$(owner_of "$SID")')"

kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the run"
end_app

# -- a fresh start for the score editor and the tutorial
fresh_start 0
S=($(win "^Melvora SETUP$")) || fail "the setup window did not show at the last start"
pause 1.5
S=($(win "^Melvora SETUP$"))
xdotool mousemove $((S[0] + 414)) $((S[1] + 11)) click 1         # close the song setup window
pause 1
[ -z "$(xdotool search --all --onlyvisible --pid "$APP" --name '^Melvora SETUP$' 2>/dev/null)" ] || fail "the setup window did not close"

# -- the score editor's toolbar: the pointer slides from each button to the
#    next as a hand does, and each one's tip comes up in turn, by that button
xdotool mousemove $((C[0] + 375)) $((C[1] + 65)) click 1        # Write Notation
E=($(win "Melvora Lyravex")) || fail "the score editor did not open"
pause 1.5
last_tip=
n=0
for dx in 27 59 91 123 155 187 219; do
  n=$((n + 1))
  eval "$(xdotool getmouselocation --shell)"
  for i in 1 2 3 4; do
    xdotool mousemove $((X + (E[0] + dx - X) * i / 4)) $((Y + (E[1] + 37 - Y) * i / 4))
    sleep 0.03
  done
  tip=
  for _ in $(seq $(( 20 * ${E2E_SCALE:-1} ))); do
    tip=$(xdotool search --all --onlyvisible --pid "$APP" --name ZQT-EXTOOLTIP 2>/dev/null | head -1)
    [ -n "$tip" ] && [ "$tip" != "$last_tip" ] && break
    tip=
    sleep 0.1
  done
  [ -n "$tip" ] || fail "no new tip over the score editor's toolbar button $n after the pointer came from the one before"
  T=($(geom "$tip"))
  [ $((T[0] - E[0] - dx)) -ge -40 ] && [ $((T[0] - E[0] - dx)) -le 40 ] ||
    fail "the tip of the score editor's button $n stands at ${T[0]}, not by its button at $((E[0] + dx))"
  shot "08_score_tip_$n"
  last_tip=$tip
done
leave_tip $((E[0] + 300)) $((E[1] + 250)) || fail "the score editor's tip stayed after the pointer left"
xdotool mousemove $((E[0] + 219)) $((E[1] + 37)) click 1         # close the score editor
pause 1

# -- the tutorial opens centred the first time; dragged by its title, it is
#    kept there and opens there again
WIZ_INI=$XDG_CONFIG_HOME/Melvora/"MelvoraKVD 3.0.0.ini"
xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1        # Tutorial
T=($(win "Melvora Wizard")) || fail "the tutorial did not open"
pause 1
SW=$(xwininfo -root | awk '/Width/ {print $2}'); SH=$(xwininfo -root | awk '/Height/ {print $2}')
[ "${T[0]} ${T[1]}" = "$((SW / 2 - 341 / 2)) $((SH / 2 - 391 / 2))" ] ||
  fail "the tutorial first opened at ${T[*]}, not centred on the ${SW}x${SH} screen"
shot 09_tutorial_first_opening
# Each step waits for the window to follow. The program moves the window
# itself, by the pointer's motion since the press, measured from where the
# button went down and where the window stood then: on a busy machine that
# reads the press late, the motion made meanwhile still counts, and the
# window stands where the pointer took it once the program has caught up.
WIZ_ID=$(win_id "Melvora Wizard")
follows() {
  local g n
  for n in $(seq $(( 40 * ${E2E_SCALE:-1} ))); do
    g=($(geom "$WIZ_ID"))
    [ "${g[0]} ${g[1]}" = "$1 $2" ] && return 0
    sleep 0.05
  done
  return 1
}
xdotool mousemove $((T[0] + 120)) $((T[1] + 16)) mousedown 1      # its title
for i in $(seq 1 12); do
  xdotool mousemove $((T[0] + 120 - 25 * i)) $((T[1] + 16 - 15 * i))
  follows $((T[0] - 25 * i)) $((T[1] - 15 * i)) || break
done
xdotool mouseup 1
pause 0.5
D=($(win "Melvora Wizard"))
[ "${D[0]} ${D[1]}" = "$((T[0] - 300)) $((T[1] - 180))" ] ||
  fail "dragged by its title by (-300, -180) from ${T[*]}, the tutorial stands at ${D[*]}"
shot 10_tutorial_dragged
xdotool mousemove $((D[0] + 318)) $((D[1] + 16)) click 1          # close it
pause 1
grep -q "^Wiz%20left=$((D[0] * 15))$" "$WIZ_INI" && grep -q "^Wiz%20top=$((D[1] * 15))$" "$WIZ_INI" ||
  fail "the place the tutorial was dragged to was not kept: $(grep Wiz "$WIZ_INI" | tr '\n' ' ')"
xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1        # Tutorial again
A=($(win "Melvora Wizard")) || fail "the tutorial did not open again"
[ "${A[0]} ${A[1]}" = "${D[0]} ${D[1]}" ] || fail "the tutorial opened again at ${A[*]}, not where it was dragged (${D[*]})"
shot 11_tutorial_reopened

kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the run"
end_app

echo "e2e_pointer: passed; screenshots in $SHOTS"
