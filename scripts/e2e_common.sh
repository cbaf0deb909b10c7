# What the runs under X share; sourced by scripts/e2e_*.sh after they set
# ROOT, APPBIN and SHOTS.
#
# e2e_start NAME TOOL...: exits 77 (skipped) when xvfb-run or a TOOL is
# missing, starts the calling script again inside a virtual display (of
# E2E_SCREEN, default 1280x1024), and
# there gives it a throwaway home, data and runtime folder (the runtime
# folder holds the single-instance lock: our own, so that another Melvora on
# this machine does not stop this one), the tests' ALSA configuration and an
# empty screenshot folder.
# The program is started by start_app, in a process group of its own whose id
# is its pid (APP): the run judges that group only, never another Melvora on
# this machine or display. end_app ends it through a quit signal and checks
# how it ended. Should the script stop while its program still runs, the exit
# trap ends the program the same way and waits for it (and for the window
# manager the caller keeps in WM) before it removes the home folder; a
# program that does not end cleanly then fails the run.

e2e_start() {
  E2E_NAME=$1
  shift
  local tool
  for tool in xvfb-run "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$E2E_NAME: skipped, $tool is not installed"
      exit 77
    fi
  done
  [ -x "$APPBIN" ] || { echo "$E2E_NAME: $APPBIN not built"; exit 1; }

  if [ -z "${MELVORA_E2E_INNER:-}" ]; then
    export MELVORA_E2E_INNER=1 APPBIN SHOTS
    exec xvfb-run -a -s "-screen 0 ${E2E_SCREEN:-1280x1024}x24" bash "$0"
  fi

  HOME_DIR=$(mktemp -d)
  mkdir -m 700 "$HOME_DIR/run"
  APP=; WM=
  trap e2e_finish EXIT
  export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_DATA_HOME=$HOME_DIR/.local/share \
         XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
  # The tests' own ALSA configuration (no audio device, no plugin), as for
  # the test executables; MELVORA_TEST_ALSA=system keeps the machine's.
  if [ "${MELVORA_TEST_ALSA:-}" = system ]; then
    case ${ALSA_CONFIG_PATH:-} in */tests/common/alsa.conf) unset ALSA_CONFIG_PATH ;; esac
  else
    export ALSA_CONFIG_PATH=$ROOT/tests/common/alsa.conf
  fi
  rm -rf "$SHOTS"
  mkdir -p "$SHOTS"
}

have_import() { command -v import >/dev/null; }
# A screenshot of the whole display, when ImageMagick is there.
shot() { have_import && import -window root "$SHOTS/$1.png"; return 0; }
fail() { echo "$E2E_NAME: FAILED: $*"; shot failed; exit 1; }
# sleep, scaled for slow machines.
pause() { sleep "$(awk -v t="$1" -v k="${E2E_SCALE:-1}" 'BEGIN { print t * k }')"; }

# Starts the program in a process group of its own (setsid runs it in this
# process, so $! is its pid and its group's id) with its output appended to
# $SHOTS/app.log; APP is its pid.
start_app() {
  setsid "$APPBIN" "$@" >>"$SHOTS/app.log" 2>&1 &
  APP=$!
}
# Whether a process of group $1 (a program started here and whatever it
# started) is still there.
group_alive() { kill -0 -- "-$1" 2>/dev/null; }
# Waits up to $2 seconds for the program (pid $1) to end and reaps it; the
# status in E2E_STATUS. Fails (1) when it still runs.
wait_end() {
  local n=$(( $2 * 100 ))
  for _ in $(seq "$n"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.01
  done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1" 2>/dev/null
  E2E_STATUS=$?
  return 0
}
# Ends the program through a quit signal ($1, TERM when not given), waits up
# to 10 s (times E2E_SCALE) for it and fails unless it ended with status 0
# and left no process of its group behind.
end_app() {
  local sig=${1:-TERM} pid=$APP
  [ -n "$pid" ] || return 0
  kill -"$sig" "$pid" 2>/dev/null
  expect_gone "$pid" "SIG$sig at the end of the run"
}
# Waits for the program (pid $1), which has been told to end, and fails
# unless it ended with status 0 within 10 s (times E2E_SCALE) and left
# nothing of its process group behind. With $3 (when it was told, in ms
# since the epoch) and $4 (ms), it says how long the end took and fails
# when that was longer than $4.
expect_gone() {
  local pid=$1 what=$2 from=${3:-} limit=${4:-} took
  if ! wait_end "$pid" $(( 10 * ${E2E_SCALE:-1} )); then
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    APP=
    fail "$what: the program did not end within $(( 10 * ${E2E_SCALE:-1} )) s"
  fi
  APP=
  if [ -n "$from" ]; then
    took=$(( $(date +%s%3N) - from ))
    echo "$what: ended in $took ms with status $E2E_STATUS"
  fi
  [ "$E2E_STATUS" -eq 0 ] || fail "$what: exit status $E2E_STATUS"
  [ -z "$limit" ] || [ "$took" -le "$limit" ] || fail "$what: took $took ms (more than $limit)"
  if group_alive "$pid"; then
    kill -KILL -- "-$pid" 2>/dev/null
    fail "$what: a process the program started is left"
  fi
  return 0
}
# The exit trap: the program still running (the run stopped early) is ended
# through a quit signal and waited for, then the window manager; only then
# is the home folder removed. A program that does not end cleanly fails a
# run that had passed.
e2e_finish() {
  local rc=$? pid=$APP
  trap - EXIT
  if [ -n "$pid" ]; then
    APP=
    kill -TERM "$pid" 2>/dev/null
    if ! wait_end "$pid" $(( 10 * ${E2E_SCALE:-1} )); then
      echo "$E2E_NAME: FAILED: the program did not end within $(( 10 * ${E2E_SCALE:-1} )) s of SIGTERM"
      kill -KILL -- "-$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      [ "$rc" -eq 0 ] && rc=1
    elif [ "$E2E_STATUS" -ne 0 ]; then
      echo "$E2E_NAME: FAILED: the program ended with status $E2E_STATUS at SIGTERM"
      [ "$rc" -eq 0 ] && rc=1
    fi
    if group_alive "$pid"; then
      echo "$E2E_NAME: FAILED: a process the program started is left"
      kill -KILL -- "-$pid" 2>/dev/null
      [ "$rc" -eq 0 ] && rc=1
    fi
  fi
  if [ -n "$WM" ]; then
    kill "$WM" 2>/dev/null
    wait "$WM" 2>/dev/null
  fi
  rm -rf "$HOME_DIR"
  exit "$rc"
}

# Escape typed into the window $1 (a dialog), as a user types it: the window
# made the active one, then the key pressed and released on the keyboard the
# X server keeps. (Sent to the window alone, the press could go through the
# keyboard and the release, once the dialog had closed at the press, past it:
# Escape then stayed held and repeated, closing every dialog opened later.)
type_escape() {
  xdotool windowactivate --sync "$1" 2>/dev/null
  xdotool key Escape
}

# Windows of the program under test, read from the X server.
geom() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                  /Width/ {w=$2} /Height/ {h=$2} END {print x, y, w, h}'; }
# Origin (x y) and id of the widest visible window of the program ($APP)
# whose name matches $1 and that is at least $2 pixels wide; waits up to $3
# seconds (default 10, scaled) for it.
win_and_id() {
  local best="" bw=0 g id
  for _ in $(seq $(( 4 * ${3:-10} * ${E2E_SCALE:-1} ))); do
    for id in $(xdotool search --all --onlyvisible --pid "$APP" --name "$1" 2>/dev/null); do
      g=($(geom "$id" 2>/dev/null))
      [ "${#g[@]}" -eq 4 ] || continue          # the window went away meanwhile
      if [ "${g[2]}" -gt "$bw" ] && [ "${g[2]}" -ge "${2:-0}" ]; then bw=${g[2]}; best="${g[0]} ${g[1]} $id"; fi
    done
    [ -n "$best" ] && { echo "$best"; return 0; }
    sleep 0.25
  done
  return 1
}
# Origin (x y) of that window.
win() { local r; r=($(win_and_id "$@")) || return 1; echo "${r[0]} ${r[1]}"; }
# Its id.
win_id() { local r; r=($(win_and_id "$@")) || return 1; echo "${r[2]}"; }
