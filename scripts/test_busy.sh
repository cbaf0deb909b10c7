#!/usr/bin/env bash
# Runs the test executables that hold threads, timers and preparations
# (composer, song, platform, backends, recording, synth, tutorial) whole, as
# many rounds as asked, beside busy loops that keep every core more than
# busy: 1.5 loops a core unless BUSY_LOOPS says how many. The loops are
# started here and ended here by their process ids, whatever the end of the
# run. Not part of scripts/test.sh or of CI: a check by hand that no test
# waits a fixed time for another thread.
#
#   scripts/test_busy.sh [rounds] [executable folder...]
#   BUSY_LOOPS=4 scripts/test_busy.sh --tsan [rounds]
#
# Run it on a built default preset (build/), or with --tsan on a built tsan
# preset (build-tsan/, `ctest --preset tsan` each round); it prints the
# machine's load beside each round and the time each round took.
set -uo pipefail
cd "$(dirname "$0")/.."
tsan=0
if [ "${1:-}" = "--tsan" ]; then
    tsan=1
    shift
fi
rounds=${1:-2}
shift || true
folders=("$@")
[ ${#folders[@]} -eq 0 ] && folders=(composer song platform backends recording synth tutorial)
cores=$(nproc)
loops=${BUSY_LOOPS:-$(( (cores * 3 + 1) / 2 ))}

pids=()
end_loops() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap end_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loops"); do
    sh -c 'while :; do :; done' &
    pids+=("$!")
done
echo "$loops busy loops on $cores cores: ${pids[*]}"

export QT_QPA_PLATFORM=offscreen
failed=0
if [ "$tsan" = 1 ]; then
    for round in $(seq "$rounds"); do
        echo "== round $round: ctest --preset tsan ($(uptime | sed 's/.*load/load/'))"
        start=$(date +%s)
        ctest --preset tsan || failed=1
        echo "== round $round: took $(( $(date +%s) - start )) s ($(uptime | sed 's/.*load/load/'))"
    done
    exit "$failed"
fi
for round in $(seq "$rounds"); do
    for folder in "${folders[@]}"; do
        exe=build/tests/melvora_tests_$folder
        echo "== round $round: $folder ($(uptime | sed 's/.*load/load/'))"
        start=$(date +%s)
        if ! "$exe" --gtest_brief=1; then
            failed=1
            echo "== round $round: $folder FAILED"
        fi
        echo "== round $round: $folder took $(( $(date +%s) - start )) s ($(uptime | sed 's/.*load/load/'))"
    done
done
exit "$failed"
