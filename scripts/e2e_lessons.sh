#!/usr/bin/env bash
# Every lesson of the tutorial under a real pointer, as a new user of a small
# laptop walks them: a fresh start on a virtual display of E2E_SCREEN
# (default 1024x768) under openbox when it is installed, the tutorial opened
# from the composer, "Show Tips" off (E2E_TIPS=on: left on, and each step's
# tip closed with a click on its text once it shows), every lesson's tab
# clicked and every step label of it clicked where the tutorial draws it,
# each click a tap (the pointer moved there, pressed and released at once).
# Before each click the point clicked must be the tutorial's (no window a
# step opened lies over the label); after it the tutorial must stand where
# it stood, the hint line and "Show Tips" must be clear of every window a
# step opened, and so must the composer's controls the step names (its
# Clear, Open, Save, Play and Recording buttons, the chord-type list),
# except where no place on the screen keeps them clear (named in the walks
# below with the geometry that leaves no such place). The picker the steps
# open takes a choice with Ok where the lesson waits for one; a file dialog a
# step opens must show and stay shown, and is closed with Escape; the notes
# the lessons draw must show on the grid (with ImageMagick's import). After
# the Setup lesson the melody instrument chosen must be stored. Screenshots
# of each step go to $SHOTS (default build/e2e-lessons).
#
# E2E_STUDIO=open: the studio is opened with the composer's Recording button
# before the tutorial (where it opens by itself), as a user who has looked at
# it first does.
# E2E_LESSONS names the lessons walked, in that order (default all eight, in
# the order of their tabs: composition polyphonics percussion editing
# recording midi setup aduvo). Needs xvfb-run and xdotool (and xwininfo);
# exits 77 (skipped) when one is missing. Waits are multiplied by E2E_SCALE
# (default 1). The test LessonsUnderX walks the first four and the last four
# lessons side by side (with e2e_together.sh), on a 1024x768 display with
# "Show Tips" on, and on a 1366x768 display with it off for the first four
# and on for the last four.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-lessons}
export E2E_SCREEN=${E2E_SCREEN:-1024x768}
export E2E_LESSONS=${E2E_LESSONS:-composition polyphonics percussion editing recording midi setup aduvo}
export E2E_TIPS=${E2E_TIPS:-off}

source "$ROOT/scripts/e2e_common.sh"
e2e_start e2e_lessons xdotool xwininfo

crop_sum() { import -window root -crop "$1" png:- 2>/dev/null | md5sum | cut -d' ' -f1; }

command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & WM=$!; sleep 1; }
SW=${E2E_SCREEN%x*}

# A fresh start, "Start Program" clicked: the composer where a first start
# puts it, the setup window shown with it.
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
start_app
# The start-up (the SoundFont loaded, the first windows made) is the slowest
# part of the run on a busy machine: a longer bound, against a hang only.
O=($(win "^Melvora$" 400 60)) || fail "Melvora did not show its opener"
pause 0.5
xdotool mousemove $((O[0] + 176)) $((O[1] + 195)) click 1      # Start Program
C=($(win "^Melvora$" $((SW - 100)))) || fail "the composer did not open"
echo "the composer at ${C[*]}"
win_id "^Melvora SETUP$" >/dev/null || fail "the setup window did not show at start-up"
pause 1.5

if [ "${E2E_STUDIO:-}" = open ]; then
  xdotool mousemove $((C[0] + 322)) $((C[1] + 65)) click 1
  win "^Melvora Recording Studio$" >/dev/null || fail "the studio did not open"
  pause 1
fi
xdotool mousemove $((C[0] + 402)) $((C[1] + 65)) click 1        # Tutorial
T=($(win "Melvora Wizard")) || fail "the tutorial did not open"
pause 1.5
wiz_click() { xdotool mousemove $((T[0] + $1)) $((T[1] + $2)) click 1; pause "$3"; }
[ "$E2E_TIPS" = on ] || wiz_click 177 374 0.5                   # "Show Tips" off

# The part of the melody grid the demo melody is drawn on.
GRID="180x200+$((C[0] + 35))+$((C[1] + 116))"

# Whether (x, y) lies on a shown setup window, instrument picker or studio: a
# window a step opened, which stands above the tutorial.
covered_at() {
  local id g
  for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "(Melvora SETUP|INSTRUMENTS|Melvora Recording Studio)" 2>/dev/null); do
    g=($(geom "$id" 2>/dev/null))
    [ "${#g[@]}" -eq 4 ] || continue
    if [ "$1" -ge "${g[0]}" ] && [ "$1" -lt $((g[0] + g[2])) ] && [ "$2" -ge "${g[1]}" ] && [ "$2" -lt $((g[1] + g[3])) ]; then
      xdotool getwindowname "$id"
      return 0
    fi
  done
  return 1
}
# Where the windows a step opened stand (x,y width x height), for the log.
where() {
  local id g out=""
  for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "(Melvora SETUP|INSTRUMENTS|Melvora Recording Studio)" 2>/dev/null); do
    g=($(geom "$id" 2>/dev/null))
    [ "${#g[@]}" -eq 4 ] && out="$out $(xdotool getwindowname "$id" | sed 's/^Melvora //; s/ /-/g') ${g[0]},${g[1]} ${g[2]}x${g[3]};"
  done
  echo "after $1:${out:- no window}"
}
# A file dialog a step opened is closed with Escape, as a user who keeps the
# lesson's own file does.
close_dialogs() {
  local id n
  for n in 1 2 3; do
    id=$(xdotool search --all --onlyvisible --pid "$APP" --name "^(Open Score File|Save music file|Open File)$" 2>/dev/null | head -1)
    [ -n "$id" ] || return 0
    shot "$1-dialog"
    type_escape "$id"
    pause 1
  done
}
# With "Show Tips" on, a step shows its tip first: the program's small
# frameless window, 361 pixels wide. Once it shows (waited for up to 3 s,
# scaled; a step without a tip goes on) it is closed with a click on its
# text, as a user who has read it does. TIPS counts the tips closed.
TIPS=0
close_tip() {
  [ "$E2E_TIPS" = on ] || return 0
  local id g n
  for n in $(seq $((12 * ${E2E_SCALE:-1}))); do
    for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "" 2>/dev/null); do
      g=($(geom "$id" 2>/dev/null))
      [ "${#g[@]}" -eq 4 ] && [ "${g[2]}" -eq 361 ] || continue
      shot "$1-tip"
      xdotool mousemove $((g[0] + 60)) $((g[1] + 12)) click 1
      TIPS=$((TIPS + 1))
      sleep 0.3
      return 0
    done
    sleep 0.25
  done
  echo "$1: no tip showed"
}
# step LESSON N X DY WAIT [DIALOG]: the label of step N, at X, DY pixels
# from the tutorial's top left, must be in view where the tutorial draws it;
# clicked there, then WAIT seconds (scaled) for the step. With DIALOG, the
# step opens the file dialog of that title: it must show (waited for up to
# 10 s, scaled, against a hang) and still be shown after the wait.
step() {
  local x=$((T[0] + $3)) y=$((T[1] + $4)) over
  if over=$(covered_at "$x" "$y"); then fail "$1 step $2: its label at $x,$y lies under the window '$over'"; fi
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool click 1
  close_tip "$1-$2"
  if [ -n "${6:-}" ]; then
    win_id "^$6\$" >/dev/null || fail "$1 step $2 did not show its dialog '$6' (or it closed at once)"
  fi
  pause "$5"
  if [ -n "${6:-}" ] && ! xdotool search --onlyvisible --pid "$APP" --name "^$6\$" >/dev/null 2>&1; then
    fail "$1 step $2: its dialog '$6' closed by itself"
  fi
  close_dialogs "$1-$2"
  A=($(win "Melvora Wizard"))
  [ "${A[0]} ${A[1]}" = "${T[0]} ${T[1]}" ] || fail "$1 step $2 moved the tutorial from ${T[*]} to ${A[*]}"
  shot "$1-$2"
  where "$1 step $2"
  in_sight "$1" "$2" hint $((T[0] + 176)) $((T[1] + 335))
  in_sight "$1" "$2" show-tips $((T[0] + 170)) $((T[1] + 374))
  in_sight "$1" "$2" show-tips $((T[0] + 208)) $((T[1] + 375))     # the end of its text
}
# in_sight LESSON N WHAT X Y: after step N, the point (X, Y) of WHAT lies on
# no window a step opened, unless "LESSON-N:WHAT" is among the places this
# screen has no room for (COVERED, set by the walks).
# With E2E_SURVEY=1 a point under a window is told and the walk goes on
# (to survey a screen size at once).
COVERED=""
in_sight() {
  local over
  over=$(covered_at "$4" "$5") || return 0
  [[ " $COVERED " == *" $1-$2:$3 "* ]] && { echo "$1 step $2: $3 under '$over' (no place on the screen keeps it clear)"; return 0; }
  [ "${E2E_SURVEY:-0}" = 1 ] && { echo "SURVEY: $1 step $2: $3 at $4,$5 lies under the window '$over'"; return 0; }
  fail "$1 step $2: $3 at $4,$5 lies under the window '$over'"
}
# teaches LESSON N WHAT DX DY: after step N, the composer's control WHAT at
# DX, DY from the composer's top left is in sight.
teaches() { in_sight "$1" "$2" "$3" $((C[0] + $4)) $((C[1] + $5)); }
# The composer's Clear, Open, Save, Play and Recording buttons (the first,
# second, third, seventh and twelfth of its main toolbar) and its chord-type
# list: the middle of each, from the composer's top left.
CLEAR=(25 65) OPEN=(52 65) SAVE=(78 65) PLAY=(187 65) RECORD=(322 65) CHORDS=(733 65)
# Ok in the picker shown now, after a click on the entry `row` of its melody
# list; with a third word "drums", a double-click on the entry of its
# percussion list instead (which chooses it).
choose_instrument() {
  local P
  P=($(win "INSTRUMENTS")) || fail "$1: the instrument picker is not shown"
  if [ "${3:-}" = drums ]; then
    xdotool mousemove $((P[0] + 400)) $((P[1] + 33 + 8 + 16 * $2)) click --repeat 2 --delay 80 1
    pause 1
    if xdotool search --onlyvisible --pid "$APP" --name "INSTRUMENTS" >/dev/null 2>&1; then
      P=($(win "INSTRUMENTS")) && xdotool mousemove $((P[0] + 482)) $((P[1] + 300)) click 1   # Ok
      pause 1
    fi
  else
    xdotool mousemove $((P[0] + 100)) $((P[1] + 33 + 8 + 16 * $2)) click 1
    pause 0.3
    xdotool mousemove $((P[0] + 482)) $((P[1] + 300)) click 1    # Ok
    pause 1
  fi
}
# The tab strip has two rows: Composition, Polyphonics, Percussion and
# Editing; Recording, Midi, Setup and Dudor Aduvo. The row holding the
# lesson shown stands in front, 69 pixels down, the other behind it, 46
# pixels down. The tutorial opens on the Setup lesson.
front_row=2
# lesson NAME TABX: the lesson's tab clicked, in the row where it stands now.
lesson() {
  local row=2 y=46
  case $1 in composition|polyphonics|percussion|editing) row=1 ;; esac
  [ "$row" = "$front_row" ] && y=69
  wiz_click "$2" "$y" 0.5
  front_row=$row
  shot "$1-tab"
}

# The lessons in the order of their tabs. Label places: the steps' left
# ends plus 12 pixels and their middles, as the tutorial draws them.
walk_composition() {
  lesson composition 58
  step composition 0 56 121 2
  teaches composition 0 clear "${CLEAR[@]}"
  step composition 1 56 140 2
  step composition 2 56 159 2
  step composition 3 56 177 2
  step composition 4 56 196 2
  step composition 5 56 214 2
  step composition 6 56 234 8
  teaches composition 6 play "${PLAY[@]}"
  step composition 7 56 254 2
  teaches composition 7 save "${SAVE[@]}"
}
walk_polyphonics() {
  # At 1024x768 the picker step 1 left open and the setup window have no
  # place clear of the tabs, the hint and "Show Tips" after the last step.
  # After step 3 both stand above the tutorial's step labels (their tops at
  # the screen's top, 328 and 330 pixels high, the labels' text from y 310
  # on): side by side they take 629 + 440 + 8 = 1077 pixels of the 1024, so
  # one lies over the chord list (its middle at 740,78), which the steps
  # after it still name, or over the other.
  # After step 5 the picker alone has no place clear of the chord list
  # (676..808, 68..90), the Play button (181..207, 68..90) and the next
  # step's text (380..508, 409..427): 629 pixels wide, it reaches over Play
  # from x 180 or less and over the chord list from x 181 on, unless it
  # starts below the toolbar (y 90 on), where it reaches down to y 418, over
  # the next step.
  [ "$E2E_SCREEN" = 1024x768 ] && COVERED="$COVERED polyphonics-3:chord-list polyphonics-5:chord-list polyphonics-7:hint polyphonics-7:show-tips"
  # At 1366x768 after step 3 the picker (629x328, at 737,0 since step 1) has
  # no place clear of the chord list (676..808, 68..90), the next step's text
  # (551..774, 371..389) and the melody step 2 drew (42..182, 108..309):
  # beside the chord list (x 47 at most) it lies over the melody or, below
  # it, over the hint (579..796, 519..532); below the chord list (y 91 on)
  # it lies over the next step (it starts at x 737 at most, left of 774) or,
  # started below that step (y 390 to 440), over the hint.
  [ "$E2E_SCREEN" = 1366x768 ] && COVERED="$COVERED polyphonics-3:chord-list"
  lesson polyphonics 145
  step polyphonics 0 50 118 2
  teaches polyphonics 0 clear "${CLEAR[@]}"
  have_import && blank=$(crop_sum "$GRID")                          # the song cleared
  before=${blank:-}
  step polyphonics 1 50 136 2
  win "INSTRUMENTS" >/dev/null || fail "polyphonics step 1 did not show the instrument picker"
  step polyphonics 2 50 154 2
  if have_import; then
    [ "$(crop_sum "$GRID")" != "$before" ] || fail "polyphonics step 2: no notes show on the grid"
  fi
  step polyphonics 3 50 173 2
  teaches polyphonics 3 chord-list "${CHORDS[@]}"
  step polyphonics 4 50 191 2
  step polyphonics 5 50 210 2
  teaches polyphonics 5 chord-list "${CHORDS[@]}"
  step polyphonics 6 50 229 6
  teaches polyphonics 6 play "${PLAY[@]}"
  step polyphonics 7 50 247 6
  teaches polyphonics 7 play "${PLAY[@]}"
  choose_instrument "polyphonics" 3                                # the picker step 1 left open
}
walk_percussion() {
  lesson percussion 226
  step percussion 1 54 117 2
  teaches percussion 1 clear "${CLEAR[@]}"
  step percussion 2 70 133 2
  choose_instrument "percussion step 2" 1 drums
  step percussion 3 72 149 2
  step percussion 4 54 168 2
  step percussion 5 75 185 2
  choose_instrument "percussion step 5" 2 drums
  step percussion 6 75 201 2
  step percussion 7 57 221 2
  step percussion 8 71 240 2
  choose_instrument "percussion step 8" 3 drums
  step percussion 9 71 257 2
  step percussion 10 58 277 2
  step percussion 11 58 296 8
  teaches percussion 11 play "${PLAY[@]}"
}
walk_editing() {
  lesson editing 293
  step editing 1 52 116 2
  step editing 2 52 134 2
  step editing 3 66 150 2
  step editing 4 67 167 2
  step editing 5 68 183 2
  step editing 6 52 200 2
  step editing 7 64 216 2
  step editing 8 66 232 2
  step editing 9 66 249 2
  step editing 10 65 267 2
  step editing 11 66 284 2
  step editing 12 67 302 2
}
walk_recording() {
  # At 1024x768 the studio (660x500, its title, menu and buttons kept on the
  # screen) has no place clear of the next step, the hint and "Show Tips".
  [ "$E2E_SCREEN" = 1024x768 ] && COVERED="$COVERED $(printf 'recording-%s:show-tips ' 1 2 3 4 5 7 8 9)"
  # At 1366x768 it has none either: its title, menu and buttons (227 pixels)
  # on the screen, its top is at y 541 at most; 660 pixels wide, from any x
  # (0 to 706) it reaches over the hint (579..796, 517..530) when it starts
  # above y 556, or else over the end of "Show Tips" (its text 640..724,
  # 556..571). It keeps the hint clear: the last 18 pixels of "Show Tips"
  # lie under it at 706,541 (as in the Midi, Setup and Dudor Aduvo lessons,
  # which find it there).
  [ "$E2E_SCREEN" = 1366x768 ] && COVERED="$COVERED $(printf 'recording-%s:show-tips ' 1 2 3 4 5 7 8 9)"
  lesson recording 57
  step recording 1 49 117 2
  teaches recording 1 record "${RECORD[@]}"
  step recording 2 49 135 2
  step recording 3 49 153 2
  step recording 4 60 169 2
  step recording 5 60 187 20
  step recording 7 49 220 2
  step recording 8 60 236 2
  step recording 9 60 254 20
}
walk_midi() {
  # At 1024x768 the studio the Recording lesson left open keeps no place
  # clear of "Show Tips" (as in that lesson); the hint above it stays clear.
  [ "$E2E_SCREEN" = 1024x768 ] && COVERED="$COVERED $(printf 'midi-%s:show-tips ' 1 2 3 4 5)"
  [ "$E2E_SCREEN" = 1366x768 ] && COVERED="$COVERED $(printf 'midi-%s:show-tips ' 1 2 3 4 5)"
  lesson midi 128
  step midi 1 58 128 2 "Open Score File"
  teaches midi 1 open "${OPEN[@]}"
  step midi 2 58 146 2 "Save music file"
  teaches midi 2 save "${SAVE[@]}"
  step midi 3 58 183 2
  teaches midi 3 record "${RECORD[@]}"
  step midi 4 58 201 2 "Open File"
  step midi 5 58 220 8
}
walk_setup() {
  # At 1024x768 the studio the Midi lesson left open keeps no place clear of
  # "Show Tips" (as in that lesson): 660 pixels wide, it reaches over the
  # tutorial's middle from any place on the screen, and its title, menu and
  # buttons take the 225 pixels below its top. After the last step the
  # picker step 5 left open (628x325) has no place clear of both the tabs,
  # which the user clicks next, and the hint: the band between them is 248
  # pixels high and the screen beside the tutorial 344 pixels wide.
  [ "$E2E_SCREEN" = 1024x768 ] && COVERED="$COVERED $(printf 'setup-%s:show-tips ' 1 2 3 4 5 6 7) setup-7:hint"
  [ "$E2E_SCREEN" = 1366x768 ] && COVERED="$COVERED $(printf 'setup-%s:show-tips ' 1 2 3 4 5 6 7)"
  lesson setup 187
  step setup 1 49 118 2
  step setup 2 49 137 2
  step setup 3 49 157 2
  # Step 4 waits for a melody instrument in the picker.
  xdotool mousemove $((T[0] + 49)) $((T[1] + 176)) click 1
  close_tip setup-4
  pause 3
  shot setup-4-waiting
  choose_instrument "setup step 4" 5
  pause 2
  step setup 5 49 195 2
  win "INSTRUMENTS" >/dev/null || fail "setup step 5 did not show the instrument picker"
  # Step 6 clears the song and draws its notes: the grid must differ from
  # the cleared grid Polyphonics showed, or (without it) from what it showed
  # before.
  have_import && before=${blank:-$(crop_sum "$GRID")}
  step setup 6 49 214 4
  if have_import; then
    [ "$(crop_sum "$GRID")" != "$before" ] || fail "setup step 6: no notes show on the grid"
  fi
  step setup 7 49 233 6
  teaches setup 7 play "${PLAY[@]}"
  # The picker step 5 left open: Cancel.
  if P=($(win "INSTRUMENTS")); then xdotool mousemove $((P[0] + 555)) $((P[1] + 300)) click 1; pause 1; fi
}
walk_aduvo() {
  # At 1024x768 and 1366x768 the studio the Recording lesson left open keeps
  # no place clear of "Show Tips" (as in the Recording and Setup lessons).
  [[ "$E2E_SCREEN" = 1024x768 || "$E2E_SCREEN" = 1366x768 ]] && COVERED="$COVERED $(printf 'aduvo-%s:show-tips ' 0 1 2 3 4 5 6 7 8)"
  lesson aduvo 270
  step aduvo 0 50 121 2
  teaches aduvo 0 clear "${CLEAR[@]}"
  step aduvo 1 50 139 2
  step aduvo 2 50 157 2
  step aduvo 3 51 175 2
  choose_instrument "dudor aduvo step 3" 7
  step aduvo 4 51 194 2
  step aduvo 5 51 214 2
  teaches aduvo 5 chord-list "${CHORDS[@]}"
  step aduvo 6 51 234 2
  step aduvo 7 51 253 2
  step aduvo 8 52 273 8
  teaches aduvo 8 play "${PLAY[@]}"
}

# The lessons walked: all of them in the order of their tabs, or those
# E2E_LESSONS names (in that order).
for l in $E2E_LESSONS; do
  declare -F "walk_$l" >/dev/null || fail "no lesson '$l'"
  "walk_$l"
done

kill -0 "$APP" 2>/dev/null || fail "Melvora ended during the lessons"
[ "$E2E_TIPS" = off ] || [ "$TIPS" -gt 0 ] || fail "\"Show Tips\" on, and no step showed its tip"
end_app
INI=$XDG_CONFIG_HOME/Melvora/"MelvoraKVD 3.0.0.ini"
if [[ " $E2E_LESSONS " == *" setup "* ]]; then
  # Another melody instrument than the first start's Nylon Guitar (24).
  chosen=$(sed -n 's/^Intrumentval=//p' "$INI")
  [ -n "$chosen" ] && [ "$chosen" != 24 ] || fail "the instrument chosen in setup step 4 was not taken (Intrumentval '$chosen')"
fi
echo "e2e_lessons ($E2E_SCREEN, tips $E2E_TIPS, $TIPS tips closed: $E2E_LESSONS): passed; screenshots in $SHOTS"
