#!/usr/bin/env bash
# Windows the user moves under a window manager, and taps: a fresh start on a
# 1024x768 virtual display (E2E_SCREEN) under openbox, the tutorial opened
# from the composer with "Show Tips" off. The studio the Recording lesson
# opens is dragged by its title with the real pointer, partly off the screen,
# and must stand there after the next step; moved by the window manager alone
# (no pointer: another program asks for the move), it must stand there after
# the step after. With the program stopped (busy) from the press until the
# pointer has moved, the studio dragged by its title must land where the
# pointer went once the program runs again, and so must a drag of the window
# manager's own (Alt held) made meanwhile; each stays through a step. The
# tutorial closed and opened again forgets those places; the studio then
# moved by 1 px with the window manager's drag, and after another reopening
# by one step of the window manager's keyboard move (its menu's Move), must
# stay through the tab's turn and a step. The setup window is dragged by its
# title and must stay through a Composition step and a turn to another
# lesson's tab. The
# composer dragged by its title partly below the screen must keep its
# height. Then, with "Show Tips" on, the Midi lesson's Save step is started
# by a tap on its label and its tip closed by a tap on the tip's text (press
# and release in one instant, as a touchpad gives): the Save dialog must
# come and stay, and no window may follow the pointer afterwards; a drag
# after the taps is made and its outcome said. A drag is the program's own
# (it moves the window; no move of the window manager's is asked for), so
# every drag must end with the window exactly where the pointer took it, also
# partly off the screen, and that is the user's place. Last, in a fresh
# start, the setup window the tutorial and a Composition step placed goes
# through a click on the composer, its activation, a step's tip opened and
# closed, and being minimised and restored: the place stored for it at the
# end must be its place at start-up, not the program's. Screenshots go to
# $SHOTS (default build/e2e-windows).
#
# Needs xvfb-run, openbox and xdotool (and xwininfo); it says so and exits 77
# (skipped) when one is missing. Waits are multiplied by E2E_SCALE (default 1).
# CTest runs it in RoadsUnderX.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-windows}
export E2E_SCREEN=${E2E_SCREEN:-1024x768}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_windows xdotool xwininfo openbox

openbox >/dev/null 2>&1 & WM=$!
sleep 1
SW=${E2E_SCREEN%x*}

# Waits up to 3 s (scaled) for window $1 to stand at ($2, $3); false when it
# does not.
stands_at() {
  local g
  for _ in $(seq $(( 30 * ${E2E_SCALE:-1} ))); do
    g=($(geom "$1"))
    [ "${g[0]} ${g[1]}" = "$2 $3" ] && return 0
    sleep 0.1
  done
  return 1
}
# Drags window $1 by the point ($2, $3) of it by ($4, $5) with the real
# pointer, in small moves as a hand does, and fails unless the window stands
# exactly where the pointer took it: the program moves it by the motion since
# the press, measured from where the button went down, so a press it reads
# late on a busy machine still takes the whole motion made meanwhile.
drag_by() {
  local id=$1 g x y n i
  g=($(geom "$id"))
  x=$((g[0] + $2)); y=$((g[1] + $3))
  xdotool mousemove "$x" "$y" mousedown 1
  sleep 0.1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((x + $4 * i / 8)) $((y + $5 * i / 8))
    sleep 0.05
  done
  for n in $(seq $(( 40 * ${E2E_SCALE:-1} ))); do
    g=($(geom "$id"))
    [ "${g[0]} ${g[1]}" = "$((x - $2 + $4)) $((y - $3 + $5))" ] && break
    sleep 0.05
  done
  xdotool mouseup 1
  pause 0.5
  g=($(geom "$id"))
  [ "${g[0]} ${g[1]}" = "$((x - $2 + $4)) $((y - $3 + $5))" ] ||
    fail "$6: dragged by ($4, $5) from $((x - $2)),$((y - $3)) to $((x - $2 + $4)),$((y - $3 + $5)), it stands at ${g[0]},${g[1]}"
  echo "$6: dragged by ($4, $5) from $((x - $2)),$((y - $3)) to ${g[0]},${g[1]}"
}
# Moves window $1 with the window manager's own drag (Alt held, the button
# pressed on the window's middle) through the pointer offsets $2... ("dx,dy"
# from the press, the last one where the button comes up); with BUSY=1 the
# program is stopped from the press until the button is up, as a busy
# program reads nothing meanwhile. Fails unless the window stands at its
# place before the drag plus the last offset.
wm_drag() {
  local id=$1 g x y d
  shift
  g=($(geom "$id"))
  x=$((g[0] + g[2] / 2)); y=$((g[1] + g[3] / 2))
  xdotool mousemove "$x" "$y"
  sleep 0.1
  xdotool keydown alt mousedown 1
  [ "${BUSY:-0}" = 1 ] && kill -STOP "$APP"
  sleep 0.1
  for d in "$@"; do
    xdotool mousemove $((x + ${d%,*})) $((y + ${d#*,}))
    sleep 0.1
  done
  xdotool mouseup 1 keyup alt
  [ "${BUSY:-0}" = 1 ] && kill -CONT "$APP"
  stands_at "$id" $((g[0] + ${d%,*})) $((g[1] + ${d#*,})) ||
    fail "moved by the window manager's drag by ($d) from ${g[0]},${g[1]}, the window stands at $(geom "$id")"
}
# Waits up to 3 s (scaled) until window $1 is shown, or with $2 = gone
# until it is not; false when that does not come.
shown() {
  local st
  for _ in $(seq $(( 30 * ${E2E_SCALE:-1} ))); do
    st=$(xwininfo -id "$1" 2>/dev/null | awk '/Map State/ {print $3}')
    if [ "${2:-}" = gone ]; then [ "$st" != IsViewable ] && return 0
    else [ "$st" = IsViewable ] && return 0; fi
    sleep 0.1
  done
  return 1
}
# The tutorial closed with its title's close button and opened again from
# the composer: the places the user gave the lesson windows before are
# forgotten (the lessons place them again at the next tab turn or step).
reopen_tutorial() {
  local id
  id=$(win_id "Melvora Wizard") || fail "the tutorial is not open"
  xdotool mousemove $((T[0] + 318)) $((T[1] + 16)) click 1
  shown "$id" gone || fail "the tutorial did not close"
  xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1
  T=($(win "Melvora Wizard")) || fail "the tutorial did not open again"
}
# A tap at ($1, $2): press and release in one xdotool call, well under 5 ms
# apart.
tap() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousedown 1 mouseup 1
}
# A file dialog a step opened is closed with Escape, as a user who keeps the
# lesson's own file does.
close_dialogs() {
  local id n
  for n in 1 2 3; do
    id=$(xdotool search --all --onlyvisible --pid "$APP" --name "^(Open Score File|Save music file|Open File)$" 2>/dev/null | head -1)
    [ -n "$id" ] || return 0
    type_escape "$id"
    pause 1
  done
}
# The tip window: the program's small visible window that bears the
# program's name (the composer and the opener bearing it too are wider).
tip_id() {
  local id g
  for _ in $(seq $(( 40 * ${E2E_SCALE:-1} ))); do
    for id in $(xdotool search --all --onlyvisible --pid "$APP" --name '^([Mm]elvora)?$' 2>/dev/null); do
      g=($(geom "$id" 2>/dev/null))
      [ "${#g[@]}" -eq 4 ] && [ "${g[2]}" -lt 380 ] && [ "${g[2]}" -gt 50 ] && { echo "$id"; return 0; }
    done
    sleep 0.25
  done
  return 1
}

wiz_click() { xdotool mousemove $((T[0] + $1)) $((T[1] + $2)) click 1; pause "$3"; close_dialogs; }
# A fresh start (no settings), "Start Program", the tutorial with "Show
# Tips" off. Sets C and CID (the composer), SET (the setup window shown at
# start-up), SET_AT (its place then, before the tutorial places it) and T
# (the tutorial's origin).
start_with_tutorial() {
  rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  start_app
  O=($(win "^Melvora$" 400)) || fail "Melvora did not show its opener"
  pause 0.5
  xdotool mousemove $((O[0] + 176)) $((O[1] + 195)) click 1    # Start Program
  C=($(win "^Melvora$" $((SW - 100)))) || fail "the composer did not open"
  CID=$(win_id "^Melvora$" $((SW - 100)))
  SET=$(win_id "^Melvora SETUP$") || fail "the setup window did not show at start-up"
  pause 1.5
  SET_AT=($(geom "$SET"))
  xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1      # Tutorial
  T=($(win "Melvora Wizard")) || fail "the tutorial did not open"
  pause 1.5
  wiz_click 177 374 0.5                                          # "Show Tips" off
}

start_with_tutorial
shot 00_tutorial

# -- the Recording lesson: the studio dragged by its title partly off the
#    screen stays there through the next step; moved by the window manager
#    alone, it stays through the step after
wiz_click 57 69 0.5                                              # the Recording tab
wiz_click 49 117 3                                               # 1. opens the studio
SID=$(win_id "Recording Studio") || fail "Recording step 1 did not show the studio"
S=($(geom "$SID"))
drag_by "$SID" 200 10 $((SW - 250 - S[0])) $((300 - S[1])) "the studio"
S=($(geom "$SID"))
[ $((S[0] + S[2])) -gt "$SW" ] || fail "the studio was not dragged partly off the screen: ${S[*]}"
shot 01_studio_dragged
wiz_click 49 135 3                                               # 2.
shot 02_recording_step_2
stands_at "$SID" "${S[0]}" "${S[1]}" ||
  fail "Recording step 2 moved the studio the user dragged to ${S[0]},${S[1]}: $(geom "$SID")"
xdotool windowmove "$SID" 420 260                                # the window manager alone
stands_at "$SID" 420 260 || fail "the window manager did not move the studio: $(geom "$SID")"
wiz_click 49 153 3                                               # 3.
shot 03_recording_step_3
stands_at "$SID" 420 260 || fail "Recording step 3 moved the studio the window manager moved to 420,260: $(geom "$SID")"
A=($(win "Melvora Wizard"))
[ "${A[0]} ${A[1]}" = "${T[0]} ${T[1]}" ] || fail "the tutorial moved from ${T[*]} to ${A[*]}"

# -- a busy program: stopped from the press until the button is up, the
#    studio follows the program's own drag by its title, and the window
#    manager's drag (Alt held), once the program runs again; both are the
#    user's moves and stay through the next step
S=($(geom "$SID"))
xdotool mousemove $((S[0] + 200)) $((S[1] + 10)) mousedown 1
kill -STOP "$APP"
for i in 1 2 3 4; do xdotool mousemove $((S[0] + 200 - 15 * i)) $((S[1] + 10 + 10 * i)); sleep 0.05; done
kill -CONT "$APP"
stands_at "$SID" $((S[0] - 60)) $((S[1] + 40)) ||
  fail "dragged by its title by (-60, 40) while the program was busy, the studio stands at $(geom "$SID")"
xdotool mouseup 1
stands_at "$SID" $((S[0] - 60)) $((S[1] + 40)) || fail "the studio moved on after the busy drag's release: $(geom "$SID")"
BUSY=1 wm_drag "$SID" 20,-10 50,-30
S=($(geom "$SID"))
wiz_click 49 171 3                                               # 4.
stands_at "$SID" "${S[0]}" "${S[1]}" ||
  fail "Recording step 4 moved the studio the window manager's drag put at ${S[0]},${S[1]}: $(geom "$SID")"
# -- the smallest moves: the tutorial opened again forgets the user's places;
#    the studio, over the tutorial, moved by 1 px with the window manager's
#    drag (to the right: past the drag's threshold and back) and then by one
#    step of its keyboard move (down), each time stays through the Recording
#    tab's turn and a step
reopen_tutorial
wm_drag "$SID" 3,0 1,0
S=($(geom "$SID"))
shot 03a_studio_1px
wiz_click 57 69 0.5                                              # the Recording tab
wiz_click 49 135 3                                               # 2.
stands_at "$SID" "${S[0]}" "${S[1]}" ||
  fail "a step moved the studio the user moved by 1 px to ${S[0]},${S[1]}: $(geom "$SID")"
reopen_tutorial
xdotool windowactivate --sync "$SID"
xdotool key --delay 150 alt+space m Down Return                  # its menu, Move, one step down
stands_at "$SID" "${S[0]}" $((S[1] + 8)) ||
  fail "the window manager's keyboard move did not move the studio down by 8 px from ${S[0]},${S[1]}: $(geom "$SID")"
S=($(geom "$SID"))
wiz_click 57 69 0.5                                              # the Recording tab
wiz_click 49 153 3                                               # 3.
stands_at "$SID" "${S[0]}" "${S[1]}" ||
  fail "a step moved the studio the window manager's keyboard move put at ${S[0]},${S[1]}: $(geom "$SID")"
xdotool windowmove "$SID" $((SW - 120)) 600                       # the user puts it aside
stands_at "$SID" $((SW - 120)) 600 || fail "the window manager did not move the studio aside: $(geom "$SID")"

# -- the Composition lesson: the setup window dragged by its title stays
#    through a step and a turn to another lesson's tab
xdotool search --onlyvisible --pid "$APP" --name "^Melvora SETUP$" >/dev/null 2>&1 ||
  fail "the setup window is no longer shown"
wiz_click 58 46 0.5                                              # the Composition tab
wiz_click 56 121 2                                               # 1.
G=($(geom "$SET"))
drag_by "$SET" 150 11 $((40 - G[0])) $((SW * 3 / 4 - 40 - G[1])) "the setup window"
G=($(geom "$SET"))
shot 04_setup_dragged
wiz_click 56 140 2                                               # 2.
stands_at "$SET" "${G[0]}" "${G[1]}" ||
  fail "Composition step 2 moved the setup window the user dragged to ${G[0]},${G[1]}: $(geom "$SET")"
wiz_click 145 69 1                                               # the Polyphonics tab
shot 05_polyphonics_tab
stands_at "$SET" "${G[0]}" "${G[1]}" ||
  fail "the turn to Polyphonics moved the setup window the user dragged to ${G[0]},${G[1]}: $(geom "$SET")"

# -- the composer dragged partly below the screen keeps its height
C=($(geom "$CID"))
SH=${E2E_SCREEN#*x}
drag_by "$CID" 500 12 0 $((SH - 200 - C[1])) "the composer"
B=($(geom "$CID"))
[ $((B[1] + B[3])) -gt "$SH" ] || fail "the composer was not dragged partly below the screen: ${B[*]}"
shot 09_composer_below
pause 1
B=($(geom "$CID"))
[ "${B[3]}" = "${C[3]}" ] || fail "the composer dragged partly below the screen went from ${C[3]} to ${B[3]} pixels high"


# -- taps: "Show Tips" on, the Midi lesson's Save step started by a tap on its
#    label, its tip closed by a tap on the tip's text
wiz_click 128 46 0.5                                             # the Midi tab
wiz_click 58 128 3                                               # 1. (tips still off)
win "Melvora Wizard" >/dev/null || fail "the tutorial did not come back after Midi step 1"
pause 1
wiz_click 177 374 1                                              # "Show Tips" on
shot 06_tips_on
tap $((T[0] + 58)) $((T[1] + 146))                               # 2. Save
TIP=$(tip_id) || fail "Midi step 2 tapped: no tip came$(xdotool search --onlyvisible --pid "$APP" --name "^Save music file$" >/dev/null 2>&1 && echo ' (the step ran without one: were tips on?)')"
pause 0.5
P=($(geom "$TIP"))
shot 07_midi_tip
tap $((P[0] + 60)) $((P[1] + 12))                                # the tip's text
DLG=
for _ in $(seq $(( 40 * ${E2E_SCALE:-1} ))); do
  DLG=$(xdotool search --all --onlyvisible --pid "$APP" --name "^Save music file$" 2>/dev/null | head -1)
  [ -n "$DLG" ] && break
  sleep 0.25
done
[ -n "$DLG" ] || fail "Midi step 2: the tip's text tapped, no Save dialog came"
# No move is pending: the pointer wanders and nothing follows it.
D=($(geom "$DLG")); A=($(geom "$CID"))
for d in 40 120 220; do xdotool mousemove $((P[0] + 60 + d)) $((P[1] + 12 + d / 2)); sleep 0.1; done
pause 1.5
shot 08_save_dialog_stays
xdotool search --onlyvisible --pid "$APP" --name "^Save music file$" >/dev/null 2>&1 ||
  fail "the Save dialog opened after a tap vanished"
E=($(geom "$DLG")); B=($(geom "$CID"))
[ "${E[0]} ${E[1]}" = "${D[0]} ${D[1]}" ] || fail "the Save dialog followed the pointer after a tap: ${D[*]} -> ${E[*]}"
[ "${B[0]} ${B[1]}" = "${A[0]} ${A[1]}" ] || fail "the composer followed the pointer after a tap: ${A[*]} -> ${B[*]}"
type_escape "$DLG"
pause 1
[ -z "$(xdotool search --all --onlyvisible --pid "$APP" --name "^Save music file$" 2>/dev/null)" ] ||
  fail "the Save dialog did not close with Escape"
# A drag after the taps: said, not judged (see the report of this run).
G=($(geom "$SET"))
xdotool mousemove $((G[0] + 150)) $((G[1] + 11)) mousedown 1
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((G[0] + 150 + 60 * i / 8)) $((G[1] + 11 - 40 * i / 8)); sleep 0.05; done
xdotool mouseup 1
pause 0.5
echo "after the taps, the setup window dragged by (60, -40) from ${G[0]},${G[1]} stands at $(geom "$SET")"
wiz_click 177 374 0.5                                            # "Show Tips" off

kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the run"
end_app

# -- a window the program placed stays the program's: the setup window a
#    Composition step placed, through clicks on the composer and the
#    tutorial, its activation, a step's tip opened over it and closed, and
#    its being minimised and restored, is stored at the end where it stood
#    before the tutorial and the step placed it
start_with_tutorial
U=("${SET_AT[@]}")
wiz_click 58 46 0.5                                              # the Composition tab
wiz_click 56 121 2                                               # 1.
P=($(geom "$SET"))
[ "${P[0]} ${P[1]}" != "${U[0]} ${U[1]}" ] || fail "the tutorial and Composition step 1 left the setup window at ${U[*]}: nothing to check"
xdotool mousemove $((C[0] + 120)) $((C[1] + 300)) click 1        # the composer's grid
xdotool windowactivate --sync "$SET"
wiz_click 177 374 0                                              # "Show Tips" on
wiz_click 56 140 0                                               # 2.
TIP=$(tip_id) || fail "Composition step 2 showed no tip"
Q=($(geom "$TIP"))
xdotool mousemove $((Q[0] + 60)) $((Q[1] + 12)) click 1          # the tip's text
shown "$TIP" gone || fail "the tip of Composition step 2 did not close when its text was clicked"
close_dialogs
wiz_click 177 374 0                                              # "Show Tips" off
xdotool windowminimize --sync "$SET"
xdotool windowactivate --sync "$SET"
shot 10_setup_placed_by_the_program
A=($(geom "$SET"))
end_app
WIN_INI=$XDG_CONFIG_HOME/Melvora/"MelvoraKVD 3.0.0.ini"
grep -q "^frmsetup%20left=$((U[0] * 15))$" "$WIN_INI" && grep -q "^frmsetup%20top=$((U[1] * 15))$" "$WIN_INI" ||
  fail "the setup window, at ${U[0]},${U[1]} at the start and placed by the program at ${P[0]},${P[1]} (at the end ${A[0]},${A[1]}), was stored as the user's at $(grep frmsetup "$WIN_INI" | tr '\n' ' ')"
echo "the setup window placed by the program at ${P[0]},${P[1]}, at the end at ${A[0]},${A[1]}: stored at ${U[0]},${U[1]}, its place before"
echo "e2e_windows: passed; screenshots in $SHOTS"
