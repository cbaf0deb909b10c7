#!/usr/bin/env bash
# Runs bench_soundtiming (the probe into a stand-in sound card and into the
# pacing thread's recording, or into the program's own PortAudio stream on a
# JACK server of its own), quiet or beside 1.5 busy loops per core, and
# prints the load before and after.
#   bench/bench_soundtiming.sh [--busy] [--user] [--melodic] [--jack PERIOD]
#                              [--stall] [--bufsize FRAMES] [--keyboard] [BUILD_DIR]
# --busy:        1.5 busy loops per core run beside it (ended afterwards)
# --user:        run as an ordinary user would (without CAP_SYS_NICE: no
#                SCHED_FIFO from the kernel; RealtimeKit where the system bus
#                offers it)
# --melodic:     the probe takes turns between two melodic instruments that
#                share no sample with the drum kit (an instrument change on
#                the callback at every note)
# --jack PERIOD: a private JACK server (dummy driver, PERIOD frames, 44.1 kHz)
#                is started, the program's stream opens on it (PortAudio's
#                JACK host API) and the probe plays into that stream
# The roads heard on JACK's clock (a JACK client of the bench records the
# program's port; each cycle's start is found from the client's own wakes on
# the dummy driver's grid, not from jack_get_cycle_times, whose filtered times
# stand up to a stall's length off for seconds after one; a frame sounds at
# its cycle's start plus the playback port's latency, as JACK tells a client
# it reaches the DAC), on a private server at PERIOD frames (441 unless
# --jack says otherwise):
# --stall:       the server is stopped (SIGSTOP) three times for 0.15 s
#                during the song; sound - send before, between and after
# --bufsize N:   the server's period changes to N frames (jack_bufsize)
#                during the song; sound - send before and after
# --keyboard:    the keyboard window's key pressed by the pointer, beside the
#                fluidsynth command-line program's JACK client sent the same
#                note through its shell: press to sound
set -euo pipefail
BUSY=0 USER_RUN=0 BUILD=build JACK_PERIOD= ROAD=
for a in "$@"; do
  if [ "${want_period:-0}" = 1 ]; then JACK_PERIOD=$a; want_period=0; continue; fi
  if [ "${want_bufsize:-0}" = 1 ]; then BUFSIZE=$a; want_bufsize=0; continue; fi
  case "$a" in
    --busy) BUSY=1 ;;
    --user) USER_RUN=1 ;;
    --melodic) export SOUNDTIMING_PROBE=melodic ;;
    --jack) want_period=1 ;;
    --stall) ROAD=stall ;;
    --bufsize) ROAD=bufsize; want_bufsize=1 ;;
    --keyboard) ROAD=keyboard ;;
    *) BUILD=$a ;;
  esac
done
if [ -n "$ROAD" ] && [ -z "$JACK_PERIOD" ]; then JACK_PERIOD=441; fi
BIN=$BUILD/bench/bench_soundtiming
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
FILTER=(--benchmark_filter='BM_ProbeInto(StandInCard|PacedRecording)')
if [ -n "$JACK_PERIOD" ]; then
  export JACK_DEFAULT_SERVER="melvora-bench-$$"
  export MELVORA_AUDIO_DEVICE=JACK
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$JACK_PERIOD" >"/tmp/$JACK_DEFAULT_SERVER.log" 2>&1 &
  JACKD=$!
  PIDS+=($JACKD)
  # Until the server answers (a bound against a hang).
  for _ in $(seq 1 100); do
    if jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  echo "jack: dummy driver, period $JACK_PERIOD frames"
  FILTER=(--benchmark_filter=BM_ProbeIntoStream)
  case "$ROAD" in
    stall) export SOUNDTIMING_DISTURB="stall $JACKD"; FILTER=(--benchmark_filter=BM_ProbeOnJackClock)
           echo "road: the server stopped three times for 0.15 s during the song" ;;
    bufsize) export SOUNDTIMING_DISTURB="bufsize $BUFSIZE"; FILTER=(--benchmark_filter=BM_ProbeOnJackClock)
             echo "road: the server's period changes to $BUFSIZE frames during the song" ;;
    keyboard) FILTER=(--benchmark_filter=BM_KeyboardOnJackClock)
              echo "road: the keyboard window beside fluidsynth -a jack" ;;
  esac
fi
if [ "$BUSY" = 1 ]; then
  n=$(( $(nproc) * 3 / 2 ))
  for _ in $(seq 1 "$n"); do
    sh -c 'while :; do :; done' &
    PIDS+=($!)
  done
  echo "busy loops: $n"
  sleep 2
fi
echo "load before: $(uptime | sed 's/.*load average: //')"
if [ "$USER_RUN" = 1 ]; then
  QT_QPA_PLATFORM=offscreen setpriv --inh-caps -sys_nice --bounding-set -sys_nice "$BIN" "${FILTER[@]}"
else
  QT_QPA_PLATFORM=offscreen "$BIN" "${FILTER[@]}"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
