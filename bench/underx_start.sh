# Sourced (without arguments) by the benches' scripts that run on X, after
# they set BIN: checks that BIN is built, starts the calling script again
# inside a virtual display of 1280x1024, and there gives it a throwaway
# HOME_DIR (with a private runtime folder) and openbox as the window
# manager, whose pid is WM. The caller sets its own trap for both.
[ -x "$BIN" ] || { echo "$BIN not built"; exit 1; }
if [ -z "${MELVORA_UNDER_X:-}" ]; then
  export MELVORA_UNDER_X=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
HOME_DIR=$(mktemp -d)
mkdir -m 700 "$HOME_DIR/run"
openbox >/dev/null 2>&1 &
WM=$!
