#!/usr/bin/env python3
"""When the composer's pixels reach the screen after a click on "Start Program".

Measures from outside the program, by reading the X server's screen (the
program's own trace tells when it painted, not when the server showed it):
one Xvfb screen (1920x1080), with or without openbox, and for each round, in
turn, a bare Qt window and each build given:
  bare:     exec -> its window mapped -> its pixels
  melvora:  an XTest click on "Start Program" (--click-after seconds after the
            opener's first frame) -> the composer's window mapped -> its
            pixels; then the next window mapped (the setup window shown at
            start-up, where a build maps it after the composer).
Five pixels of the window are read every 2 ms from its map for a while:
"changed" is the first reading in which three of them differ from their
reading at the map, "final" the first in which three show what they show at
the end. The trace's press and paints are printed beside them.

  bench/startup_pixels.py --build build [--build ../old/build ...] [--wm] [--rounds 6]
                          [--click-after 0.5] [--frames DIR]

--frames DIR: the first round of each build also writes what the screen
shows after the click, a frame every few milliseconds (every 20th line, so
that reading it holds the server up less), as PNG pictures named by the
time since the click.

Needs Xvfb, xwininfo, openbox for --wm, and the X client libraries (libX11,
libXtst) only.
"""
import argparse, ctypes, ctypes.util, os, shutil, statistics, struct, subprocess, sys, tempfile, time, zlib

from startup import fresh_env, wait_for   # the same start-up environment and trace reading

X11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
XTST = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

SubstructureNotifyMask = 1 << 19
MapNotify = 19
ZPixmap = 2
AllPlanes = ctypes.c_ulong(0xFFFFFFFF)


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("pad", ctypes.c_long * 20)]


X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = ctypes.c_ulong
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X11.XPending.argtypes = [ctypes.c_void_p]
X11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XGetImage.restype = ctypes.POINTER(XImage)
X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
X11.XFree.argtypes = [ctypes.c_void_p]
X11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Where the five pixels are read, as fractions of the mapped window.
POINTS = [(0.1, 0.05), (0.9, 0.05), (0.1, 0.9), (0.9, 0.9), (0.5, 0.15)]


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_REALTIME)


class Screen:
    def __init__(self, display):
        self.dpy = X11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("no X display " + display)
        self.root = X11.XDefaultRootWindow(self.dpy)
        X11.XSelectInput(self.dpy, self.root, SubstructureNotifyMask)
        X11.XSync(self.dpy, 1)   # events before now are dropped

    def close(self):
        X11.XCloseDisplay(self.dpy)

    def pixel(self, x, y):
        img = X11.XGetImage(self.dpy, self.root, x, y, 1, 1, AllPlanes, ZPixmap)
        if not img:
            return None
        v = ctypes.string_at(img.contents.data, 4)
        X11.XFree(img.contents.data)
        X11.XFree(img)
        return v

    def frame(self):
        """A cheap frame: every 20th line of the screen (54 lines of 1920 BGRA pixels)."""
        rows = []
        for y in range(10, 1080, 20):
            img = X11.XGetImage(self.dpy, self.root, 0, y, 1920, 1, AllPlanes, ZPixmap)
            rows.append(ctypes.string_at(img.contents.data, 1920 * 4))
            X11.XFree(img.contents.data)
            X11.XFree(img)
        return b"".join(rows)

    def click(self, x, y):
        XTST.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        X11.XSync(self.dpy, 0)
        time.sleep(0.05)
        t = now_ns()
        XTST.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        XTST.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        X11.XSync(self.dpy, 0)
        return t

    def wait_map(self, min_width, timeout, frames=None):
        """The first top-level window at least min_width wide mapped from now: (time, x, y, w, h)."""
        end = time.time() + timeout
        ev = XEvent()
        while time.time() < end:
            while X11.XPending(self.dpy):
                X11.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type != MapNotify:
                    continue
                t = now_ns()
                a = XWindowAttributes()
                if not X11.XGetWindowAttributes(self.dpy, ev.xmap.window, ctypes.byref(a)):
                    continue
                if a.width >= min_width:
                    return t, a.x, a.y, a.width, a.height
            if frames is not None:
                frames.append((now_ns(), self.frame()))
            else:
                time.sleep(0.001)
        return None

    def wait_pixels(self, geom, watch, frames=None):
        """Reads five pixels of the window every 2 ms for `watch` seconds after its map.

        Returns (changed, final): the first reading in which three of the five
        differ from their reading at the map, and the first in which three
        show what they show at the end (the window's own picture, whatever
        was drawn into the window meanwhile). None where that never came."""
        _, x, y, w, h = geom
        pts = [(max(0, min(1919, x + int(fx * w))), max(0, min(1079, y + int(fy * h)))) for fx, fy in POINTS]
        series = []
        self.next_map = None
        ev = XEvent()
        end = time.time() + watch
        while time.time() < end:
            t = now_ns()
            while X11.XPending(self.dpy):
                X11.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type == MapNotify and self.next_map is None:
                    self.next_map = t
            series.append((t, [self.pixel(px, py) for px, py in pts]))
            if frames is not None:
                frames.append((now_ns(), self.frame()))
            time.sleep(0.002)
        if not series:
            return None, None
        first, last = series[0][1], series[-1][1]
        final = next((t for t, v in series if sum(a == b for a, b in zip(v, last)) >= 3), None)
        # Already drawn at the first reading: that reading is the change.
        changed = next((t for t, v in series if sum(a != b for a, b in zip(v, first)) >= 3), final)
        return changed, final


def stop(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait()


def run_bare(exe, display):
    trace = tempfile.mktemp(prefix="bare-trace-")
    home, env = fresh_env(display, trace)
    scr = Screen(display)
    t0 = now_ns()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        geom = scr.wait_map(200, 30)
        changed, final = scr.wait_pixels(geom, 1.0) if geom else (None, None)
        drawn = wait_for(trace, "bare drawn", 10)
    finally:
        stop(p); scr.close()
        shutil.rmtree(home, ignore_errors=True)
        os.path.exists(trace) and os.remove(trace)
    if None in (changed, final, drawn):
        return None
    ms = lambda t: (t - t0) / 1e6
    return ms(drawn), ms(changed), ms(final)


def png(width, height, rgb):
    """A PNG picture of 8-bit RGB lines."""
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def save_frames(frames, t0, folder, tag):
    """Each frame as a PNG picture, 960 x 270 (every 20th line drawn 5 times, every second pixel)."""
    os.makedirs(folder, exist_ok=True)
    for t, data in frames:
        out = bytearray()
        for r in range(len(data) // 7680):
            line = data[r * 7680:(r + 1) * 7680]
            rgb = bytearray(2880)
            rgb[0::3] = line[2::8]
            rgb[1::3] = line[1::8]
            rgb[2::3] = line[0::8]
            out += bytes(rgb) * 5
        with open(os.path.join(folder, f"{tag}-{(t - t0) / 1e6:07.1f}ms.png"), "wb") as f:
            f.write(png(960, len(out) // 2880, bytes(out)))


def run_melvora(exe, display, click_after, frames_dir=None, tag=""):
    trace = tempfile.mktemp(prefix="melvora-trace-")
    home, env = fresh_env(display, trace)
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scr = None
    try:
        if wait_for(trace, "openerF drawn", 30) is None:
            return None
        time.sleep(click_after)
        info = subprocess.run(["xwininfo", "-name", "Melvora"], env=env, capture_output=True, text=True).stdout
        pos = {l.split(":")[0].strip(): int(l.split(":")[1]) for l in info.splitlines() if "Absolute upper-left" in l}
        # "Start Program" sits at (120, 180), 112 x 32, in the opener.
        x = pos.get("Absolute upper-left X", 720) + 176
        y = pos.get("Absolute upper-left Y", 390) + 196
        scr = Screen(display)
        frames = [] if frames_dir else None
        clicked = scr.click(x, y)
        geom = scr.wait_map(600, 10, frames)
        changed, final = scr.wait_pixels(geom, 1.5, frames) if geom else (None, None)
        if frames is not None:
            save_frames(frames, clicked, frames_dir, tag)
        pressed = wait_for(trace, "start pressed", 5)
        painted = wait_for(trace, "form1 drawn", 5)
        setup = wait_for(trace, "frmsetup drawn", 3)
    finally:
        if scr:
            scr.close()
        stop(p)
        shutil.rmtree(home, ignore_errors=True)
        os.path.exists(trace) and os.remove(trace)
    if None in (geom, changed, final, pressed, painted):
        return None
    ms = lambda t: (t - clicked) / 1e6
    nan = float("nan")
    return (ms(pressed), ms(painted), ms(geom[0]), ms(changed), ms(final), (ms(setup) if setup else nan),
            (ms(scr.next_map) if scr.next_map else nan))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", required=True, help="a build folder (repeat for each build)")
    ap.add_argument("--rounds", type=int, default=6)
    ap.add_argument("--wm", action="store_true", help="run openbox on the screen")
    ap.add_argument("--click-after", type=float, default=0.5)
    ap.add_argument("--frames", help="write the first round's screen frames after the click into this folder")
    a = ap.parse_args()
    builds = [os.path.abspath(b) for b in a.build]
    bare = os.path.join(builds[0], "bench", "bare_window")
    display = ":%d" % (200 + os.getpid() % 100)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    wm = None
    if a.wm:
        wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    bares, rows = [], {b: [] for b in builds}
    try:
        print(f"window manager: {'openbox' if a.wm else 'none'}; load at start: {load()}")
        for r in range(a.rounds):
            b = run_bare(bare, display)
            if b:
                bares.append(b)
                print(f"round {r + 1} bare: drawn {b[0]:6.1f} | pixels changed {b[1]:6.1f} | final {b[2]:6.1f} "
                      f"ms after exec", flush=True)
            for i, build in enumerate(builds):
                m = run_melvora(os.path.join(build, "melvora"), display, a.click_after,
                                a.frames if (a.frames and r == 0) else None, f"b{i}")
                if m is None:
                    print(f"round {r + 1} build {i}: no composer seen"); continue
                rows[build].append(m)
                print(f"round {r + 1} build {i}: press {m[0]:6.1f} | drawn (trace) {m[1]:6.1f} | mapped {m[2]:6.1f} | "
                      f"pixels changed {m[3]:6.1f} | final {m[4]:6.1f} | next window mapped {m[6]:6.1f} | "
                      f"setup drawn (trace) {m[5]:6.1f} "
                      f"ms after the click", flush=True)
    finally:
        if wm:
            wm.terminate(); wm.wait()
        xvfb.terminate(); xvfb.wait()
    print(f"load at end: {load()}")
    span = lambda xs: f"{min(xs):.1f}-{max(xs):.1f} ms (median {statistics.median(xs):.1f})"
    if bares:
        print(f"bare, exec to: drawn {span([x[0] for x in bares])}; pixels changed {span([x[1] for x in bares])}; "
              f"final {span([x[2] for x in bares])}")
    for i, build in enumerate(builds):
        rs = rows[build]
        if not rs:
            continue
        line = (f"build {i} ({build}), click to: pixels changed {span([x[3] for x in rs])}; "
                f"final {span([x[4] for x in rs])}; drawn (trace) {span([x[1] for x in rs])}; "
                f"next window (the setup window) mapped {span([x[6] for x in rs if x[6] == x[6]] or [float('nan')])}")
        if bares:
            line += (f"; final / bare final {statistics.median(x[4] for x in rs) / statistics.median(x[2] for x in bares):.2f}")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
