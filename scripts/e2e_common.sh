# What the runs under X share; sourced by scripts/e2e_*.sh after they set
# ROOT, APPBIN and SHOTS.
#
# e2e_start NAME TOOL...: exits 77 (skipped) when xvfb-run or a TOOL is
# missing, starts the calling script again inside a virtual display, and
# there gives it a throwaway home, data and runtime folder (the runtime
# folder holds the single-instance lock: our own, so that another Melvora on
# this machine does not stop this one) and an empty screenshot folder.
# The caller keeps the program's pid in APP (and a window manager's in WM);
# both are ended at exit.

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
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0"
  fi

  HOME_DIR=$(mktemp -d)
  mkdir -m 700 "$HOME_DIR/run"
  APP=; WM=
  trap 'kill $APP $WM 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
  export HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/.config XDG_DATA_HOME=$HOME_DIR/.local/share \
         XDG_RUNTIME_DIR=$HOME_DIR/run QT_QPA_PLATFORM=xcb
  rm -rf "$SHOTS"
  mkdir -p "$SHOTS"
}

have_import() { command -v import >/dev/null; }
# A screenshot of the whole display, when ImageMagick is there.
shot() { have_import && import -window root "$SHOTS/$1.png"; return 0; }
fail() { echo "$E2E_NAME: FAILED: $*"; shot failed; exit 1; }
# sleep, scaled for slow machines.
pause() { sleep "$(awk -v t="$1" -v k="${E2E_SCALE:-1}" 'BEGIN { print t * k }')"; }
