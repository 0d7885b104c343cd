#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Perceived start: exec to the window's first frame on screen, and to the page's first content.

Each run starts one program on an X server of this benchmark's own (Xvfb), whose root window is
painted a backdrop colour no program draws. While the program starts, the screen is read every
few milliseconds (the whole root window, through MIT-SHM where the server has it):
  first frame    the first reading in which any pixel differs from the backdrop;
  first content  the first reading that shows the hosted page's heading: a white body with a
                 large black heading, seen as at least CONTENT_PIXELS near-black pixels. A loading
                 indication of the program (a light colour, small text) has far fewer.
A figure is the time of the reading that first showed it, from just before exec; the readings'
interval plus the time one reading takes is the resolution.

The programs: ours (the benchmark build), the bare engine window with the engine's web-process
sandbox switched on (the confinement ours uses too, and the baseline of the ratios), the same
bare window without it, and Chromium --app when `chromium` is installed. Runs alternate, one
warm-up of each first; the figures are medians with their spread, printed beside the start-up
timeline both programs record (bench/timeline/recorder.hpp).

  bench/perceived.py [--runs N] [--smoke] [--interval MS] [--cpus LIST] [--no-chromium]
                     [--verbose] [--build-dir DIR] [--no-build] [--json FILE]

Standard library only (libX11 and libXext through ctypes). No figure decides a test.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import pathlib
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402  (the site, session and process helpers of the benchmark)

# The hosted page of the harness, its content made easy to see: a white body, a large black
# heading. Its beacons still report the load event and the page's own first paint.
PAGE = harness.HOSTED_PAGE.replace(
    "<style>body { font-family: sans-serif; margin: 2em; }</style>",
    "<style>html, body { background: #fff; color: #000; } body { font-family: sans-serif; margin: 2em; }"
    " h1 { font-size: 120px; font-weight: bold; margin: 0; }</style>")
assert PAGE != harness.HOSTED_PAGE

BACKDROP = 0xFF00FF  # magenta: neither the page, GTK's themes nor the engine paint it
DARK = 0x40          # a channel at or below this is dark
# The heading covers some 20,000 pixels; a line of small text a few hundred.
CONTENT_PIXELS = 4000
SCREEN = (1920, 1080)

# name, label; "bare-sandbox" is the baseline of the ratios.
PROGRAMS = [("ours", "ours"), ("bare-sandbox", "bare + sandbox"), ("bare", "bare"), ("chromium", "chromium")]
FIGURES = [("frame", "exec -> first frame (any pixel of a window)"),
           ("content", "exec -> first content (the page's heading)"),
           ("startup_paint", "exec -> the page's first paint (paint timing)"),
           ("startup_load", "exec -> the page's load event")]


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as they are read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class ShmSegment(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


class Screen:
    """The root window of the display in $DISPLAY, painted with the backdrop and read whole.

    Through shared memory (MIT-SHM) when the server offers it: a reading of the whole screen then
    takes about 2 ms, against some 20 ms over the protocol on a busy machine.
    """

    def __init__(self):
        x, xext = (ctypes.CDLL(ctypes.util.find_library(name) or "lib%s.so.6" % name) for name in ("X11", "Xext"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultVisual.restype = ctypes.c_void_p
        x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
        xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_char_p, ctypes.POINTER(ShmSegment), ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegment)]
        xext.XShmDetach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegment)]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XImage), ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
        self.x, self.xext = x, xext
        self.display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise SystemExit("cannot open the display %s" % os.environ["DISPLAY"])
        self.root = x.XDefaultRootWindow(self.display)
        self.shm = self.image = None
        if xext.XShmQueryExtension(self.display):
            self.attach()
        x.XSetWindowBackground(self.display, self.root, BACKDROP)
        x.XClearWindow(self.display, self.root)
        x.XSync(self.display, 0)
        self.empty = self.grab()
        if len(set(self.empty[i:i + 3] for i in range(0, 4096, 4))) != 1:
            raise SystemExit("the root window does not show the backdrop")

    def attach(self):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.shmget.restype = ctypes.c_int
        libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        segment = ShmSegment()
        image = self.xext.XShmCreateImage(self.display, self.x.XDefaultVisual(self.display, 0),
                                          self.x.XDefaultDepth(self.display, 0), 2, None, ctypes.byref(segment),
                                          SCREEN[0], SCREEN[1])
        if not image or image.contents.bits_per_pixel != 32:
            return
        size = image.contents.bytes_per_line * image.contents.height
        segment.shmid = libc.shmget(0, size, 0o1000 | 0o600)  # IPC_PRIVATE, IPC_CREAT
        if segment.shmid < 0:
            return
        address = libc.shmat(segment.shmid, None, 0)
        attached = address not in (None, ctypes.c_void_p(-1).value) and self.xext.XShmAttach(self.display,
                                                                                             ctypes.byref(segment))
        if attached:
            segment.shmaddr = image.contents.data = address
            self.x.XSync(self.display, 0)
        libc.shmctl(segment.shmid, 0, None)  # IPC_RMID: gone once both sides detach
        if attached:
            self.shm, self.image, self.size = segment, image, size

    def grab(self):
        if self.shm:
            if not self.xext.XShmGetImage(self.display, self.root, self.image, 0, 0, 0xFFFFFFFF):
                raise RuntimeError("XShmGetImage failed")
            return ctypes.string_at(self.shm.shmaddr, self.size)
        image = self.x.XGetImage(self.display, self.root, 0, 0, SCREEN[0], SCREEN[1], 0xFFFFFFFF, 2)
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            if image.contents.bits_per_pixel != 32:
                raise SystemExit("perceived.py reads 32-bit pixels only")
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            self.x.XDestroyImage(image)

    def close(self):
        if self.shm:
            self.xext.XShmDetach(self.display, ctypes.byref(self.shm))
        self.x.XCloseDisplay(self.display)


DARK_TABLE = bytes(1 if i <= DARK else 0 for i in range(256))


def dark_pixels(pixels):
    """Pixels whose three colour channels are all dark (the fourth byte of each is padding)."""
    dark = -1
    for channel in range(3):
        dark &= int.from_bytes(pixels[channel::4].translate(DARK_TABLE), "little")
    return dark.bit_count()


class Watcher(threading.Thread):
    """Reads the screen until it shows the page's content (or stop() is called)."""

    def __init__(self, screen, interval):
        super().__init__(daemon=True)
        self.screen, self.interval = screen, interval
        self.frame_at = self.content_at = None
        self.readings, self.reading_seconds = 0, 0.0
        self.stopping = threading.Event()
        self.changes = []  # (time, colour at 640,400, dark pixels) per changed reading

    def run(self):
        last = self.screen.empty
        while not self.stopping.is_set():
            at = time.time()
            pixels = self.screen.grab()
            self.readings += 1
            self.reading_seconds += time.time() - at
            # Counting takes some 10 ms: only for a screen that changed since the last reading.
            if pixels != last:
                last = pixels
                if self.frame_at is None and pixels != self.screen.empty:
                    self.frame_at = at
                dark = dark_pixels(pixels) if self.frame_at is not None else 0
                middle = (SCREEN[0] * 400 + 640) * 4
                self.changes.append((at, pixels[middle:middle + 3][::-1].hex(), dark))
                if dark >= CONTENT_PIXELS:
                    self.content_at = at
                    return
            self.stopping.wait(max(0.0, self.interval - (time.time() - at)))

    def stop(self):
        self.stopping.set()
        self.join(5)


def wait_for_backdrop(screen, seconds=10):
    """Waits until the last program's windows are gone from the screen."""
    deadline = time.monotonic() + seconds
    while screen.grab() != screen.empty:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def measure(screen, site, options, program, binary, run_id, home):
    if not wait_for_backdrop(screen):
        return {"failure": "the screen did not clear before the run"}
    watcher = Watcher(screen, options.interval / 1000)
    watcher.start()
    run_options = argparse.Namespace(startup_only=True, instructions=False, stall=30,
                                     wrapper="taskset -c " + options.cpus if options.cpus else None)
    figures = harness.run_program(site, run_options, program, binary, run_id, home, {})
    # The load event may come before the heading is on screen; give the screen a moment.
    watcher.join(10)
    watcher.stop()
    started = figures.get("started")
    if started is not None:
        for key, at in (("frame", watcher.frame_at), ("content", watcher.content_at)):
            figures[key] = {"value": (at - started) * 1000} if at else {"skip": "not seen on screen"}
        timeline = figures.setdefault("timeline", {})
        for key, point in (("frame", "screen-frame"), ("content", "screen-content")):
            if "value" in figures[key]:
                timeline[point] = figures[key]["value"]
    if started is not None:
        figures["changes"] = [((at - started) * 1000, colour, dark) for at, colour, dark in watcher.changes]
    figures["reading_ms"] = 1000 * watcher.reading_seconds / max(1, watcher.readings)
    names = {name for name, _ in figures.get("pss_raw", {}).get("parts", [])}
    # Each program must be what it says, or the comparison means nothing.
    if "failure" not in figures and program in ("ours", "bare-sandbox") and "bwrap" not in names:
        figures["failure"] = "%s runs its web process without bwrap" % program
    if "failure" not in figures and program == "bare" and "bwrap" in names:
        figures["failure"] = "the bare window runs bwrap"
    return figures


# The harness's timeline with the two screen readings in their places.
TIMELINE = []
for point, label in harness.TIMELINE:
    TIMELINE.append((point, label))
    if point == "shown":
        TIMELINE.append(("screen-frame", "screen: first frame"))
    if point == "page-paint":
        TIMELINE.append(("screen-content", "screen: first content (heading)"))


def timeline_medians(runs):
    out = {}
    for point, _ in TIMELINE:
        values = [r["timeline"][point] for r in runs if point in r.get("timeline", {})]
        if values:
            out[point] = statistics.median(values)
    return out


def report(results, programs, options):
    shown = [p for p in programs if results[p]]
    base = "bare-sandbox"
    lines = ["Perceived start: medians of %d alternating runs each, on a private Xvfb, a screen reading "
             "every %g ms" % (max(len(results[p]) for p in shown), options.interval), ""]
    lines.append("%-48s" % "ms" + "".join("%16s" % label for name, label in PROGRAMS if name in shown)
                 + "  %-10s %-10s %-8s" % ("ours/b+s", "b+s/bare", "ours/chr") + "  spread (min-max)")
    for key, label in FIGURES:
        values = {p: harness.summarize(results[p], key)[0] for p in shown}
        row = "%-48s" % label + "".join("%16s" % ("-" if values[p] is None else harness.number(values[p]))
                                         for p in shown)

        def ratio(a, b):
            return "%.2fx" % (values[a] / values[b]) if values.get(a) and values.get(b) else "-"
        row += "  %-10s %-10s %-8s" % (ratio("ours", base), ratio(base, "bare"), ratio("ours", "chromium"))
        row += "  " + " | ".join(harness.spread(results[p], key) for p in shown)
        lines.append(row)
    if "chromium" not in programs:
        lines.append("Chromium --app: skipped, `chromium` is not installed.")
    reading = [r["reading_ms"] for p in shown for r in results[p] if "reading_ms" in r]
    if reading:
        lines.append("One screen reading took %.1f ms (median); a figure is late by at most that plus the "
                     "interval." % statistics.median(reading))
    lines.append("First content = %d near-black pixels of the page's heading; a loading indication of ours "
                 "does not count." % CONTENT_PIXELS)
    if options.cpus:
        lines.append("Programs pinned to CPUs %s (taskset); Chromium is not pinned." % options.cpus)

    timeline = {p: timeline_medians(results[p]) for p in shown if p != "chromium"}
    if any(timeline.values()):
        columns = [p for p in shown if p in timeline]
        lines += ["", "Start-up timeline, ms after exec (medians; step = from the row above):"]
        lines.append("%-40s" % "" + "".join("%13s %7s" % (p, "step") for p in columns))
        previous = {p: 0.0 for p in columns}
        for point, label in TIMELINE:
            if not any(point in timeline[p] for p in columns):
                continue
            row = "%-40s" % label
            for p in columns:
                if point in timeline[p]:
                    row += "%13.1f %+7.1f" % (timeline[p][point], timeline[p][point] - previous[p])
                    previous[p] = timeline[p][point]
                else:
                    row += "%13s %7s" % ("-", "")
            lines.append(row)
    if options.verbose:
        lines += ["", "Screen changes per run (ms after exec, colour at 640,400, near-black pixels):"]
        for p in shown:
            for i, r in enumerate(results[p]):
                lines.append("  %-14s %d: %s" % (p, i + 1, ", ".join(
                    "%.0f #%s %d" % change for change in r.get("changes", [])) or "-"))
    lines.append("")
    lines.append("Figures are goals, not checks; on a busy machine they mostly measure the other programs.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each program (default 5)")
    parser.add_argument("--smoke", action="store_true", help="one run of each, to see that it all runs")
    parser.add_argument("--interval", type=float, default=10, help="ms between screen readings (default 10)")
    parser.add_argument("--cpus", help="pin the programs to these CPUs (taskset -c LIST)")
    parser.add_argument("--no-chromium", action="store_true", help="leave Chromium out even when installed")
    parser.add_argument("--build-dir", default=os.environ.get("ORMENTAPLAN_BENCH_BUILD_DIR", str(ROOT / "build-bench")),
                        help="the benchmark build (default ./build-bench, as bench/run.sh)")
    parser.add_argument("--no-build", action="store_true", help="use the benchmark programs as built")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="build jobs")
    parser.add_argument("--verbose", action="store_true", help="print every change of the screen in every run")
    parser.add_argument("--json", help="also write every figure of every run to this file")
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = pathlib.Path(options.build_dir).resolve()
    harness.benchmark_program(build_dir, not options.no_build, options.jobs, baseline=True)
    config = json.loads((build_dir / "bench" / "bench-config.json").read_text())
    binaries = {"ours": config["ours"], "bare-sandbox": config["bare"], "bare": config["bare"]}
    chromium = shutil.which("chromium")
    programs = ["ours", "bare-sandbox", "bare"]
    if chromium and not options.no_chromium and not options.smoke:
        binaries["chromium"] = chromium
        programs.append("chromium")

    runs = 1 if options.smoke else options.runs
    # Always a display of our own: the backdrop must be the only thing on screen.
    os.environ.pop("DISPLAY", None)
    state = pathlib.Path(tempfile.mkdtemp(prefix="ormentaplan-pcv."))
    site = harness.Site(0)
    site.hosted_page = PAGE
    threading.Thread(target=site.serve_forever, daemon=True).start()
    results = {name: [] for name in programs}
    problems = []
    try:
        with harness.Session(state):
            screen = Screen()
            schedule = [] if options.smoke else [(name, -1) for name in programs]
            for i in range(runs):
                schedule += [(name, i) for name in programs[i % len(programs):] + programs[:i % len(programs)]]
            for name, index in schedule:
                home = state / name
                run_id = "%s-%s" % (name, "warmup" if index < 0 else index + 1)
                print("run %-18s" % run_id, end=" ", flush=True, file=sys.stderr)
                began = time.monotonic()
                figures = measure(screen, site, options, name, binaries[name], run_id, home)
                print("%.1f s%s" % (time.monotonic() - began,
                                    "  " + figures["failure"] if "failure" in figures else ""), file=sys.stderr)
                if "failure" in figures:
                    problems.append("%s: %s" % (run_id, figures["failure"]))
                # Both must show on a program that loaded its page, or the readings are broken.
                problems += ["%s: the %s was %s" % (run_id, key, figures[key]["skip"])
                             for key in ("frame", "content") if "skip" in figures.get(key, {})]
                if index >= 0:
                    results[name].append(figures)
            screen.close()
    finally:
        site.shutdown()
        shutil.rmtree(state, ignore_errors=True)

    return harness.conclude(report(results, programs, options), results, options.json, problems)


if __name__ == "__main__":
    sys.exit(main())
