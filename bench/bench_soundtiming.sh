#!/usr/bin/env bash
# Runs bench_soundtiming (the probe into a stand-in sound card and into the
# pacing thread's recording, or into the program's own PortAudio stream on a
# JACK server of its own), quiet or beside 1.5 busy loops per core, and
# prints the load before and after.
#   bench/bench_soundtiming.sh [--busy] [--user] [--melodic] [--jack PERIOD]
#                              [--stall] [--bufsize FRAMES] [--shrinks]
#                              [--keyboard] [--keyboard-x] [--no-wm]
#                              [BUILD_DIR]
# --busy:        1.5 busy loops per core run beside it (ended afterwards)
# --user:        run as an ordinary user would (without CAP_SYS_NICE: no
#                SCHED_FIFO from the kernel; RealtimeKit where the system bus
#                offers it)
# --melodic:     the probe takes turns between two melodic instruments that
#                share no sample with the drum kit (an instrument change on
#                the callback at every note)
# --jack PERIOD: a private JACK server (dummy driver, PERIOD frames, 44.1 kHz,
#                its wait between cycles PERIOD's length) is started, the
#                program's stream opens on it (PortAudio's JACK host API) and
#                the probe plays into that stream, heard on JACK's clock
# The roads heard on JACK's clock (a JACK client of the bench records the
# program's port; each cycle's start is found from the client's own wakes on
# the dummy driver's grid, not from jack_get_cycle_times, whose filtered times
# stand up to a stall's length off for seconds after one; a frame sounds at
# its cycle's start plus the playback port's latency, as JACK tells a client
# it reaches the DAC), on a private server at PERIOD frames (441 unless
# --jack says otherwise):
# --stall:       the server is stopped (SIGSTOP) three times for 0.15 s
#                during the song; sound - send before, between and after
# --bufsize N:   the server's period changes to N frames (asked by the
#                bench's JACK client, as jack_bufsize asks) during the song;
#                sound - send before and after
# --shrinks:     the period-shrink roads one after the other: 2,048 -> 256,
#                1,024 -> 256 and 2,048 -> 441 frames (with the other options)
# --keyboard:    the keyboard window's key pressed by the pointer, beside the
#                fluidsynth command-line program's JACK client sent the same
#                note through its shell: press to sound, and press to the
#                keyboard's post of its note
# --keyboard-x:  the same, the pointer pressed through an X server (Xvfb with
#                openbox, started here unless DISPLAY is set) by its XTest
#                extension, as a mouse presses; the same presses first to a
#                bare X client's window and to a bare Qt window, the
#                yardsticks of the X server's and Qt's own share
# --no-wm:       the X server started here runs no window manager (openbox
#                takes each press on a window first, for its own bindings)
# SOUNDTIMING_DEBUG=1 in the environment prints more: with --keyboard-x, what
# the UI thread takes and delivers around a few presses.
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
    --keyboard-x) ROAD=keyboard; PRESS_X=1 ;;
    --no-wm) NO_WM=1 ;;
    --shrinks) SHRINKS=1 ;;
    *) BUILD=$a ;;
  esac
done
if [ "${SHRINKS:-0}" = 1 ]; then
  # Each road in a run of its own, the other options passed on.
  pass=()
  for a in "$@"; do [ "$a" = --shrinks ] || pass+=("$a"); done
  for road in "2048 256" "1024 256" "2048 441"; do
    set -- $road
    echo "== period $1 -> $2 frames"
    "$0" "${pass[@]}" --jack "$1" --bufsize "$2"
  done
  exit 0
fi
if [ -n "$ROAD" ] && [ -z "$JACK_PERIOD" ]; then JACK_PERIOD=441; fi
BIN=$BUILD/bench/bench_soundtiming
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
FILTER=(--benchmark_filter='BM_ProbeInto(StandInCard|PacedRecording)')
if [ -n "$JACK_PERIOD" ]; then
  export JACK_DEFAULT_SERVER="melvora-bench-$$"
  export MELVORA_AUDIO_DEVICE=JACK
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$JACK_PERIOD" -w $(( JACK_PERIOD * 1000000 / 44100 )) \
    >"/tmp/$JACK_DEFAULT_SERVER.log" 2>&1 &
  JACKD=$!
  PIDS+=($JACKD)
  # The server's start (the bench's own client says if it does not answer).
  sleep 1
  kill -0 "$JACKD" 2>/dev/null || { echo "jackd did not start: see /tmp/$JACK_DEFAULT_SERVER.log"; exit 1; }
  echo "jack: dummy driver, period $JACK_PERIOD frames"
  FILTER=(--benchmark_filter=BM_ProbeOnJackClock)
  case "$ROAD" in
    stall) export SOUNDTIMING_DISTURB="stall $JACKD"; FILTER=(--benchmark_filter=BM_ProbeOnJackClock)
           echo "road: the server stopped three times for 0.15 s during the song" ;;
    bufsize) export SOUNDTIMING_DISTURB="bufsize $BUFSIZE"; FILTER=(--benchmark_filter=BM_ProbeOnJackClock)
             echo "road: the server's period changes to $BUFSIZE frames during the song" ;;
    keyboard) FILTER=(--benchmark_filter=BM_KeyboardOnJackClock)
              if [ "${PRESS_X:-0}" = 1 ]; then FILTER=(--benchmark_filter='BM_(PressThroughX|KeyboardOnJackClock)'); fi
              echo "road: the keyboard window beside fluidsynth -a jack" ;;
  esac
fi
PLATFORM=offscreen
if [ "${PRESS_X:-0}" = 1 ]; then
  export SOUNDTIMING_PRESS=x
  PLATFORM=xcb
  if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ "${NO_WM:-0}" != 1 ]; then
      openbox >/dev/null 2>&1 &
      PIDS+=($!)
    fi
    sleep 1
  fi
  echo "presses: through the X server $DISPLAY ($([ "${NO_WM:-0}" = 1 ] && echo "no window manager" || echo "openbox, unless DISPLAY was set"))"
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
  QT_QPA_PLATFORM=$PLATFORM setpriv --inh-caps -sys_nice --bounding-set -sys_nice "$BIN" "${FILTER[@]}"
else
  QT_QPA_PLATFORM=$PLATFORM "$BIN" "${FILTER[@]}"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
