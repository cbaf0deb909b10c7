#!/usr/bin/env python3
"""Start-up, first frames and idle memory of Melvora beside a bare Qt window.

Runs both programs in turn on one Xvfb screen (1920x1080, openbox), fresh
settings and data folders each round, and reads the times each writes to
MELVORA_STARTUP_TRACE (CLOCK_REALTIME ns):
  bare:    exec -> its first frame drawn
  melvora: exec -> the opener drawn; a real click on "Start Program"
           (xdotool) -> the composer's first frame drawn; then, after the
           program has sat idle, its resident memory and CPU time.
Prints each round and the medians with the ratios the goals name.

  bench/startup.py [--build build] [--rounds 7] [--idle 4] [--click-after 0.5] [--slices]

--click-after: seconds between the opener's first frame and the click (a
quick user clicks at 0.1, while the composer is still being made behind the
opener). Each round also says whether the song setup window showed with the
composer.

--slices: each round also prints the durations of the slices in which the
composer is made behind the opener (longest, median, count) and of the rest
done at the click; with --click-after large enough, every slice runs.
"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time


def wait_for(path, key, timeout):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(key + " "):
                        return int(line.split()[-1])
        except FileNotFoundError:
            pass
        time.sleep(0.002)
    return None


def proc_stats(pid):
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    return rss / 1024.0, cpu


def fresh_env(display, trace):
    home = tempfile.mkdtemp(prefix="melvora-start-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
               XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run",
               MELVORA_STARTUP_TRACE=trace)
    env.pop("QT_QPA_PLATFORM", None)
    os.makedirs(f"{home}/run", mode=0o700)
    return home, env


def run_bare(exe, display):
    trace = tempfile.mktemp(prefix="bare-trace-")
    home, env = fresh_env(display, trace)
    t0 = time.time_ns()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    drawn = wait_for(trace, "bare drawn", 30)
    time.sleep(0.2)
    rss, cpu = proc_stats(p.pid)
    p.terminate(); p.wait()
    shutil.rmtree(home, ignore_errors=True)
    os.path.exists(trace) and os.remove(trace)
    return (drawn - t0) / 1e6, rss


def slice_times(path):
    slices, finish = [], None
    with open(path) as f:
        for line in f:
            if line.startswith("composer slice "):
                slices.append(float(line.split(":")[1].split()[0]))
            elif line.startswith("composer finish: "):
                finish = line.split(": ", 1)[1].strip()
    return slices, finish


def run_melvora(exe, display, idle, click_after, slices=False):
    trace = tempfile.mktemp(prefix="melvora-trace-")
    home, env = fresh_env(display, trace)
    err = subprocess.DEVNULL
    if slices:
        env["MELVORA_SLICE_TIMES"] = "1"
        err = open(trace + ".err", "w")
    t0 = time.time_ns()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err)
    opener = wait_for(trace, "openerF drawn", 30)
    # A user reads the opener for a moment before the click.
    time.sleep(click_after)
    # "Start Program" sits at (120, 180), 112 x 32, in the opener.
    info = subprocess.run(["xwininfo", "-name", "Melvora"], env=env, capture_output=True, text=True).stdout
    pos = {l.split(":")[0].strip(): int(l.split(":")[1]) for l in info.splitlines() if "Absolute upper-left" in l}
    x = pos.get("Absolute upper-left X", 720) + 176
    y = pos.get("Absolute upper-left Y", 390) + 196
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)
    pressed = wait_for(trace, "start pressed", 10)
    composer = wait_for(trace, "form1 drawn", 30)
    setup = wait_for(trace, "frmsetup drawn", 3) is not None
    time.sleep(idle)
    rss, cpu = proc_stats(p.pid)
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait()
    shutil.rmtree(home, ignore_errors=True)
    os.path.exists(trace) and os.remove(trace)
    if slices:
        err.close()
        ts, finish = slice_times(trace + ".err")
        os.remove(trace + ".err")
        if ts:
            print(f"  slices: {len(ts)}, longest {max(ts):.2f} ms, median {statistics.median(ts):.2f} ms; "
                  f"all: {' '.join(f'{t:.1f}' for t in ts)}")
        print(f"  at the click: {finish or 'nothing left'}")
    if opener is None or pressed is None or composer is None:
        return None
    return (opener - t0) / 1e6, (composer - pressed) / 1e6, rss, cpu, setup


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--idle", type=float, default=4.0)
    ap.add_argument("--click-after", type=float, default=0.5)
    ap.add_argument("--slices", action="store_true")
    a = ap.parse_args()
    melvora = os.path.join(a.build, "melvora")
    bare = os.path.join(a.build, "bench", "bare_window")
    display = ":%d" % (90 + os.getpid() % 100)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    rows = []
    try:
        with open("/proc/loadavg") as f:
            print("load average at start:", f.read().split()[:3])
        for r in range(a.rounds):
            b, brss = run_bare(bare, display)
            m = run_melvora(melvora, display, a.idle, a.click_after, a.slices)
            if m is None:
                print(f"round {r + 1}: melvora did not reach the composer"); continue
            o, c, rss, cpu, setup = m
            rows.append((b, o, c, rss, cpu, brss))
            print(f"round {r + 1}: bare {b:7.1f} ms | opener {o:7.1f} ms ({o / b:4.2f}x) | start->composer {c:7.1f} ms "
                  f"({c / b:4.2f}x) | RSS {rss:6.1f} MB (bare {brss:5.1f}) | CPU {cpu:5.2f} s | setup window "
                  f"{'shown' if setup else 'MISSING'}", flush=True)
    finally:
        wm.terminate(); xvfb.terminate()
        wm.wait(); xvfb.wait()
    if not rows:
        return 1
    med = lambda i: statistics.median(x[i] for x in rows)
    ratio = lambda i: statistics.median(x[i] / x[0] for x in rows)
    with open("/proc/loadavg") as f:
        print("load average at end:", f.read().split()[:3])
    print(f"median: bare {med(0):.1f} ms, opener {med(1):.1f} ms, start->composer {med(2):.1f} ms, "
          f"idle RSS {med(3):.1f} MB, CPU after {a.idle:.0f} s idle {med(4):.2f} s")
    print(f"median ratios (per round): opener/bare {ratio(1):.2f} (goal <= 1.3), "
          f"start->composer/bare {ratio(2):.2f} (goal <= 1.0)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
