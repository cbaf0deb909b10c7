#!/usr/bin/env python3
"""Tells, for each late step and long UI-thread event of traced
bench_playback_actions runs, whether the processor the thread was on stood
still at the time.

    bench/playback_misses.py RUN...

RUN is a pair RUN.log (the bench's output, run with MELVORA_BENCH_HOLDS=1)
and RUN.data, recorded beside it by

    perf record -a -k CLOCK_MONOTONIC -e sched:sched_switch \
        -e sched:sched_waking -e cpu-clock -c 250000 -o RUN.data ...

(bench/playback_actions_under_x.sh does this with MELVORA_BENCH_TRACE=DIR,
and writes the bench's process id into RUN.pid). Only the threads of that
process are followed, so another instance of the program running meanwhile
(a second user, a test) is never taken for the bench; without RUN.pid, the
first bench process seen in the trace is followed.
cpu-clock samples every processor every 250 us of its own time while it
runs; a processor that shows no sample and no scheduler event for longer
was not running at all: on a virtual machine the host had taken it away.
For each miss the script gives the longest such blank on a processor the
thread was on (running or waiting to run; for a step also asleep, with the
timer that wakes it there) from 0.8 ms before the step was due (the timing
thread's watch before a step is at most that) or from the event's start, to
the miss's end. A miss is put down to the host when the blank covers at
least half of it, or all of it but 1 ms. Those sleeping in an event
(waiting for the X server) are left out: an idle processor may rightly show
nothing then.
"""
import bisect
import collections
import re
import subprocess
import sys

WATCH = 0.0008       # the longest watch before a step (s): WakeAhead::Most
STEP_LIMIT = 2.0     # a step later than this is a miss (ms)
EVENT_LIMIT = 4.0    # a UI-thread event longer than this is a miss (ms)
TIMING_THREAD = 'melvora-timing'
UI_THREAD = 'bench_playback_'   # the process's first thread, named (15 letters) for it
LINE = re.compile(r'\s*(.+?)\s+(\d+)/(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):\s*(.*)')


def load_trace(data, bench_pid=None):
    """Every processor's signs of life, the scheduler's events, and the
    thread ids of the bench's timing thread and UI thread (its process's
    first). `bench_pid`: the bench's process; None, the first seen."""
    out = subprocess.run(['perf', 'script', '-i', data, '-F', 'comm,pid,tid,cpu,time,event,trace'],
                         capture_output=True, text=True, check=True).stdout
    alive = collections.defaultdict(list)
    sched = []
    timing = collections.defaultdict(list)   # by process: its timing threads, in order seen
    first_bench = None
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        comm, pid, tid = m.group(1), int(m.group(2)), int(m.group(3))
        t, cpu, kind = float(m.group(5)), int(m.group(4)), m.group(6)
        alive[cpu].append(t)
        if comm == TIMING_THREAD and tid not in timing[pid]:
            timing[pid].append(tid)
        elif comm == UI_THREAD and pid == tid and first_bench is None:
            first_bench = pid
        if kind in ('sched:sched_switch', 'sched:sched_waking'):
            sched.append((t, cpu, kind, m.group(7)))
    for times in alive.values():
        times.sort()
    pid = bench_pid if bench_pid is not None else first_bench
    threads = {}
    if pid is not None:
        threads[UI_THREAD] = pid
        if timing.get(pid):
            threads[TIMING_THREAD] = timing[pid][0]
    return alive, sched, threads


def places(sched, tid, lo, hi, count_sleep):
    """(cpu, from, to) spans in [lo, hi] where thread `tid` ran, waited to
    run, or (count_sleep) slept."""
    spans, state = [], None
    woken, switched_in, switched_out = ' pid=%d ' % tid, ' next_pid=%d ' % tid, ' prev_pid=%d ' % tid
    for t, cpu, kind, trace in sched:
        if t > hi:
            break
        if kind == 'sched:sched_waking' and woken in trace:
            new = (int(re.search(r'target_cpu=(\d+)', trace).group(1)), True)
        elif kind == 'sched:sched_switch' and switched_in in trace:
            new = (cpu, True)
        elif kind == 'sched:sched_switch' and switched_out in trace:
            # prev_state=R: taken off the processor, still waiting there
            new = (cpu, ' prev_state=R ' in trace or count_sleep)
        else:
            continue
        if state is not None and t >= lo and state[2]:
            spans.append((state[0], max(state[1], lo), t))
        state = (new[0], t, new[1])
    if state is not None and state[2]:
        spans.append((state[0], max(state[1], lo), hi))
    return spans


def longest_blank(times, lo, hi):
    i, j = bisect.bisect_left(times, lo), bisect.bisect_right(times, hi)
    points = [lo] + times[i:j] + [hi]
    return max(b - a for a, b in zip(points, points[1:]))


def misses(log):
    """(what, thread, from, to, ms) of each miss the bench listed."""
    found = []
    origin = re.search(r'at ([\d.]+) s on CLOCK_MONOTONIC\)', log)
    if origin:   # the largest song: times from its run's start
        start = float(origin.group(1))
        for m in re.finditer(r'\n    step \d+ ([\d.]+) ms late, due at ([\d.]+) s(?=\n)', log):
            due, ms = start + float(m.group(2)), float(m.group(1))
            found.append(('largest song, step', TIMING_THREAD, due - WATCH, due + ms / 1000, ms))
        for m in re.finditer(r'\n    event ([\d.]+) ms at ([-\d.]+) s, type (\d+)', log):
            at, ms = start + float(m.group(2)), float(m.group(1))
            if ms > EVENT_LIMIT:
                found.append(('largest song, event type ' + m.group(3), None, at, at + ms / 1000, ms))
    for m in re.finditer(r'(with|without): step \d+ ([\d.]+) ms late, due at ([\d.]+) s on CLOCK_MONOTONIC; '
                         r'([^;]*);', log):
        due, ms = float(m.group(3)), float(m.group(2))
        if ms > STEP_LIMIT:
            found.append(('song %s actions, step (%s)' % (m.group(1), m.group(4)), TIMING_THREAD,
                          due - WATCH, due + ms / 1000, ms))
    return found


def main(runs):
    total = host = 0
    for run in runs:
        run = re.sub(r'\.(log|data)$', '', run)
        with open(run + '.log') as f:
            log = f.read()
        found = misses(log)
        print('%s: %d misses' % (run, len(found)))
        if not found:
            continue
        bench_pid = None
        try:
            with open(run + '.pid') as f:
                bench_pid = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
        alive, sched, threads = load_trace(run + '.data', bench_pid)
        for what, thread, lo, hi, ms in found:
            tid = threads.get(thread or UI_THREAD, -1)
            spans = places(sched, tid, lo, hi, count_sleep=thread is not None)
            blank, cpu = max(((longest_blank(alive[c], a, b), c) for c, a, b in spans), default=(0.0, -1))
            blank *= 1000
            stood = blank >= min(ms / 2, ms - 1.0)
            total += 1
            host += stood
            print('  %-70s %7.3f ms; processor %s stood still %6.3f ms%s'
                  % (what[:70], ms, cpu, blank, '' if stood else '  (not the host)'))
    print('%d misses, %d of them while the thread\'s processor stood still' % (total, host))


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
