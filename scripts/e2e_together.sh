#!/usr/bin/env bash
# Runs several of the runs under X side by side, each on a virtual display
# of its own, and prints each one's output when all have ended. Each word is
# SCRIPT[:SCREEN[:LESSONS[:TIPS]]]: a script of this folder, with E2E_SCREEN,
# E2E_LESSONS (commas for spaces) and E2E_TIPS for it when given, e.g.
#   e2e_lessons.sh:1024x768:recording,midi,setup,aduvo:on e2e_pointer.sh
# Run N's screenshots and output go to $SHOTS/NAME-N (default
# build/e2e-together). APPBIN and E2E_SCALE pass through. Fails when a run
# failed; skipped (77) when every run was.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
export APPBIN=${APPBIN:-$ROOT/build/melvora}
SHOTS=${SHOTS:-$ROOT/build/e2e-together}
rm -rf "$SHOTS"
mkdir -p "$SHOTS"

pids=(); names=(); n=0
for w in "$@"; do
  IFS=: read -r script screen lessons tips <<<"$w"
  n=$((n + 1))
  name=${script%.sh}${screen:+-$screen}${tips:+-tips-$tips}-$n
  names+=("$name")
  (
    [ -n "$screen" ] && export E2E_SCREEN=$screen
    [ -n "$lessons" ] && export E2E_LESSONS=${lessons//,/ }
    [ -n "$tips" ] && export E2E_TIPS=$tips
    SHOTS=$SHOTS/$name exec bash "$ROOT/scripts/$script"
  ) >"$SHOTS/$name.log" 2>&1 &
  pids+=($!)
done

failed=0; skipped=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  rc=$?
  sed "s/^/[${names[$i]}] /" "$SHOTS/${names[$i]}.log"
  case $rc in
    0) ;;
    77) skipped=$((skipped + 1)) ;;
    *) echo "[${names[$i]}] ended with status $rc"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] || exit 1
[ "$skipped" -lt "${#pids[@]}" ] || exit 77
exit 0
