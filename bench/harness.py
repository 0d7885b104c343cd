#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures the program against a bare WebKitGTK window, side by side in one session.

Each run starts one program on the X display with its own HOME and XDG folders. The program
loads the hosted page from a loopback server run here; the page reports its load event and
first paint by beacon, the harness reads the PSS of the whole process tree two seconds after
load, then lets the page go on to the measurement page (shell://localhost/bench in the program,
/bench from this server in the bare window), which reports each figure by beacon. Runs of the
programs alternate; the figures printed are medians over the runs, with their spread.

Both programs write a start-up timeline (bench/timeline/recorder.hpp names the points); the
harness prints its medians side by side. When `chromium` is installed, a Chromium --app window
on the same hosted page is measured too, for start-up and memory only.

Standard library only. bench/run.sh builds the programs and calls this.
"""

import argparse
import http.server
import json
import os
import pathlib
import shlex
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
BENCH_PAGE = HERE / "pages" / "bench.html"

MIB = 1024 * 1024

# The hosted page: small, like a real site's first document, and it reports when it loaded and
# when it was first painted. It then asks the harness where to go next; the harness answers only
# after it has read the memory figures, so the page is idle while they are taken.
HOSTED_PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Ormentaplan</title>
<style>body { font-family: sans-serif; margin: 2em; }</style>
<script>
(function () {
  const run = %(run)s;
  function beacon(kind, data) {
    return fetch('/beacon/' + kind, { method: 'POST', body: JSON.stringify(Object.assign({ run }, data)) });
  }
  let painted = false;
  function paint(kind, at) {
    if (painted) return;
    painted = true;
    beacon('paint', { kind, at: performance.timeOrigin + at });
  }
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) paint(entry.name, entry.startTime);
    }).observe({ type: 'paint', buffered: true });
  } catch (error) { /* no paint timing: fall back to the second animation frame */ }
  requestAnimationFrame(() => requestAnimationFrame((at) => {
    setTimeout(() => paint('second-animation-frame', at), 500);
  }));
  window.addEventListener('load', () => {
    beacon('load', { at: Date.now() });
    fetch('/next?run=' + encodeURIComponent(run)).then((r) => r.json()).then((next) => {
      if (next.go) location.href = next.go;
    });
  });
})();
</script>
</head>
<body>
<h1>Ormentaplan</h1>
<p>The hosted application would be here.</p>
</body>
</html>
"""


class Run:
    """What the pages of one program run have reported."""

    def __init__(self, run_id):
        self.id = run_id
        self.load_at = None  # epoch ms
        self.paint_at = None
        self.paint_kind = None
        self.loaded = threading.Event()
        self.painted = threading.Event()
        self.go = None
        self.released = threading.Event()
        self.results = {}  # "A.sequential" -> {"value"|"skip"|"error": ...}
        self.done = threading.Event()
        self.last_seen = time.monotonic()


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    hosted_page = HOSTED_PAGE  # a benchmark may serve another page in its place

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), SiteHandler)
        self.lock = threading.Lock()
        self.runs = {}
        self.current = None

    def handle_error(self, request, client_address):
        # A program that is stopped drops its open connections; that is no error of the site.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)

    def begin(self, run_id):
        with self.lock:
            run = Run(run_id)
            self.runs[run_id] = run
            self.current = run
            return run

    def find(self, run_id):
        with self.lock:
            return self.runs.get(run_id)


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        site = self.server
        if url.path == "/":
            run = site.current
            page = site.hosted_page % {"run": json.dumps(run.id if run else "")}
            return self.reply(200, page.encode(), "text/html; charset=utf-8")
        if url.path == "/bench":
            return self.reply(200, BENCH_PAGE.read_bytes(), "text/html; charset=utf-8")
        if url.path == "/next":
            run = site.find(urllib.parse.parse_qs(url.query).get("run", [""])[0])
            if run is None:
                return self.reply(200, b'{"go": null}', "application/json")
            run.released.wait(120)
            return self.reply(200, json.dumps({"go": run.go}).encode(), "application/json")
        return self.reply(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        self.reply(204)
        kind = self.path.rsplit("/", 1)[-1]
        try:
            data = json.loads(body or b"{}")
        except ValueError:
            return
        run = self.server.find(data.get("run"))
        if run is None:
            return
        run.last_seen = time.monotonic()
        if kind == "load":
            run.load_at = data["at"]
            run.loaded.set()
        elif kind == "paint":
            run.paint_at, run.paint_kind = data["at"], data["kind"]
            run.painted.set()
        elif kind == "result":
            entry = {k: data[k] for k in ("value", "skip", "error") if k in data}
            run.results[data["transport"] + "." + data["name"]] = entry
        elif kind == "done":
            run.done.set()


# ---- processes ------------------------------------------------------------------------------------

def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (state first), or None."""
    try:
        stat = pathlib.Path("/proc", str(pid), "stat").read_text()
    except OSError:
        return None
    # The command name is in parentheses and may itself contain them.
    _, paren, rest = stat.rpartition(")")
    fields = rest.split()
    return fields if paren and len(fields) > 19 else None


def start_time(pid):
    """When the process started (clock ticks since boot), which tells a reused pid apart."""
    fields = stat_fields(pid)
    return fields[19] if fields else None


def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = stat_fields(entry)
        if fields:
            children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(root):
    children = children_map()
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    """The PSS figures of one process, in KiB: Pss, Pss_Anon, Pss_File, Pss_Shmem."""
    figures = {}
    try:
        for line in pathlib.Path("/proc", str(pid), "smaps_rollup").read_text().splitlines():
            name, _, rest = line.partition(":")
            if name.startswith("Pss"):
                figures[name] = int(rest.split()[0])
    except OSError:
        pass
    return figures


# pagemap entries: bit 63 = present, bits 0-54 = page frame number (visible to root only).
PRESENT = bytes(1 if i & 0x80 else 0 for i in range(256))
PFN_MASK = (1 << 55) - 1
PAGE = os.sysconf("SC_PAGE_SIZE")


def tree_resident_kib(tree):
    """Distinct resident pages of the processes in `tree`, in KiB, or None without access.

    That is the tree's PSS with a page shared by k of its processes counted 1/k in each, as if
    nothing outside the tree mapped it; summed smaps_rollup PSS drops whenever another program on
    the machine maps the same library files, which would swamp the difference measured here.
    """
    frames = set()
    for pid in tree:
        try:
            ranges, start = [], None
            with open("/proc/%d/smaps" % pid) as smaps:
                for line in smaps:
                    head = line.split(None, 2)
                    if "-" in head[0] and not head[0].endswith(":"):
                        start, end = (int(v, 16) for v in head[0].split("-"))
                    elif head[0] == "Rss:" and int(head[1]) > 0:
                        ranges.append((start, end))
            with open("/proc/%d/pagemap" % pid, "rb", buffering=0) as pagemap:
                for start, end in ranges:
                    for chunk_start in range(start, end, 1 << 30):
                        pagemap.seek(chunk_start // PAGE * 8)
                        data = pagemap.read((min(end, chunk_start + (1 << 30)) - chunk_start) // PAGE * 8)
                        flags = data[7::8].translate(PRESENT)
                        index = flags.find(1)
                        while index >= 0:
                            frame = struct.unpack_from("<Q", data, index * 8)[0] & PFN_MASK
                            if frame == 0:
                                return None  # frame numbers are hidden from this user
                            frames.add(frame)
                            index = flags.find(1, index + 1)
        except OSError:
            continue
    return len(frames) * PAGE // 1024


def process_name(pid):
    try:
        return pathlib.Path("/proc", str(pid), "comm").read_text().strip()
    except OSError:
        return "?"


def stop_tree(process):
    """Ends a program this harness started, and every process it started."""
    # Each pid with its start time: once one of them has exited, its pid may already belong to a
    # process of another program on this machine, which must not get the signal.
    tree = [(pid, start_time(pid)) for pid in process_tree(process.pid)]
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    deadline = time.monotonic() + 5
    for pid, started in tree[1:]:
        while time.monotonic() < deadline and started is not None and start_time(pid) == started:
            time.sleep(0.05)
        if started is None or start_time(pid) != started:
            continue
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class Session:
    """The X display and session bus the programs run on, started here when there are none."""

    def __init__(self, state):
        self.state = state
        self.started = []

    def __enter__(self):
        if not os.environ.get("DISPLAY"):
            read_end, write_end = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            self.started.append(xvfb)
            with os.fdopen(read_end) as pipe:
                display = pipe.readline().strip()
            if not display:
                raise SystemExit("Xvfb did not start")
            os.environ["DISPLAY"] = ":" + display
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            read_end, write_end = os.pipe()
            bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write_end],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            self.started.append(bus)
            with os.fdopen(read_end) as pipe:
                address = pipe.readline().strip()
            if not address:
                raise SystemExit("dbus-daemon did not start")
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        return self

    def __exit__(self, *exc):
        for process in reversed(self.started):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def benchmark_program(build_dir, build=True, jobs=None, baseline=False):
    """The benchmark program of `build_dir`, configured and built there first unless `build` is
    false; with `baseline` the bare window is built and checked too."""
    targets = ["ormentaplan-desktop-bench"] + (["ormentaplan-bench-baseline"] if baseline else [])
    if build:
        subprocess.run(["cmake", "-S", str(HERE.parent), "-B", str(build_dir), "-DORMENTAPLAN_BUILD_BENCH=ON"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs or os.cpu_count() or 2),
                        "--target"] + targets, check=True, stdout=subprocess.DEVNULL)
    config = json.loads((build_dir / "bench" / "bench-config.json").read_text())
    for binary in (config["ours"], config["bare"]) if baseline else (config["ours"],):
        if not os.access(binary, os.X_OK):
            raise SystemExit("benchmark program not built: %s" % binary)
    return config["ours"]


def user_environment(home):
    for name in ("home", "data", "config", "cache", "tmp", "runtime"):
        (home / name).mkdir(parents=True, exist_ok=True)
    (home / "runtime").chmod(0o700)
    env = dict(os.environ)
    for name in ("SHELL_WEBVIEW_AUTOMATION", "APPIMAGE", "APPDIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({
        "HOME": str(home / "home"), "XDG_DATA_HOME": str(home / "data"),
        "XDG_CONFIG_HOME": str(home / "config"), "XDG_CACHE_HOME": str(home / "cache"),
        "XDG_RUNTIME_DIR": str(home / "runtime"), "TMPDIR": str(home / "tmp"),
        "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
    })
    return env


# ---- one run --------------------------------------------------------------------------------------

class RunFailed(Exception):
    pass


def chromium_argv(binary, url, home):
    argv = [binary, "--app=" + url, "--user-data-dir=" + str(home / "chromium"),
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic",
            "--window-size=1280,800"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return argv


def read_timeline(path, started):
    """The timeline a program wrote: per point the ms since the harness started it, and the main
    thread's CPU ms and instructions (None without a counter)."""
    wall, cpu, instructions = {}, {}, {}
    try:
        lines = path.read_text().splitlines()
    except OSError:
        lines = []
    for line in lines:
        fields = line.split("\t")
        if len(fields) != 4 or fields[0] in wall:
            continue
        try:
            at, thread_cpu, count = (int(v) for v in fields[1:])
        except ValueError:
            continue
        wall[fields[0]] = at / 1000 - started * 1000
        cpu[fields[0]] = thread_cpu / 1000
        if count >= 0:
            instructions[fields[0]] = count
    return wall, cpu, instructions


def run_program(site, options, program, binary, run_id, home, bench_query, extra_env=None):
    base = "http://127.0.0.1:%d" % site.server_address[1]
    run = site.begin(run_id)
    query = dict(bench_query, report=base, run=run_id, transport="A")
    encoded = urllib.parse.urlencode(query)
    # Chromium only loads the hosted page: it has no bridge to measure.
    ours_like = program in ("ours", "before")
    run.go = None if program == "chromium" or options.startup_only else (
        ("shell://localhost/bench?" if ours_like else base + "/bench?") + encoded)

    env = user_environment(home)
    timeline_file = home / ("%s.timeline" % run_id)
    env["ORMENTAPLAN_BENCH_TIMELINE"] = str(timeline_file)
    if options.instructions:
        env["ORMENTAPLAN_BENCH_INSTRUCTIONS"] = "1"
    if ours_like:
        env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = base
    env.update(extra_env or {})
    log = open(home / ("%s.log" % run_id), "wb")
    if ours_like:
        argv = [binary]
    elif program == "bare":
        argv = [binary, base + "/"]
    elif program == "bare-sandbox":
        argv = [binary, "--sandbox", base + "/"]
    else:
        argv = chromium_argv(binary, base + "/", home)
    if options.wrapper and program != "chromium":
        argv = shlex.split(options.wrapper) + argv
    started = time.time()
    process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    figures = {"started": started}
    try:
        if not wait_for(run.loaded, process, 60):
            if process.poll() is not None:
                raise RunFailed("the program exited with status %d before the hosted page loaded" % process.returncode)
            raise RunFailed("the hosted page did not load within 60 s")
        figures["startup_load"] = {"value": run.load_at - started * 1000}
        # Memory two seconds after the load event.
        time.sleep(max(0.0, run.load_at / 1000 + 2.0 - time.time()))
        tree = process_tree(process.pid)
        parts = [(process_name(pid), memory_kib(pid)) for pid in tree]
        figures["pss_raw"] = {"value": sum(m.get("Pss", 0) for _, m in parts) / 1024, "parts": parts}
        resident = tree_resident_kib(tree)
        # Without access to frame numbers the plain sum is the best figure there is.
        figures["pss"] = {"value": resident / 1024} if resident is not None else dict(figures["pss_raw"])
        if run.painted.wait(1):
            figures["startup_paint"] = {"value": run.paint_at - started * 1000, "kind": run.paint_kind}
        else:
            figures["startup_paint"] = {"skip": "the page reported no paint"}
        timeline, figures["timeline_cpu"], figures["timeline_instructions"] = read_timeline(timeline_file, started)
        timeline["page-load"] = figures["startup_load"]["value"]
        if "value" in figures["startup_paint"]:
            timeline["page-paint"] = figures["startup_paint"]["value"]
        figures["timeline"] = timeline
        if program == "chromium" or options.startup_only:
            return figures
        # The stall clock starts when the page may go on: the memory reading above is the
        # harness's own time (under AddressSanitizer it walks the whole shadow region).
        run.last_seen = time.monotonic()
        run.released.set()
        # The measurement pages report as they go; a run that stops reporting has hung.
        while not run.done.is_set():
            if process.poll() is not None:
                raise RunFailed("the program exited with status %d during the measurements" % process.returncode)
            if time.monotonic() - run.last_seen > options.stall:
                raise RunFailed("no report for %d s (last: %s)" % (options.stall, ", ".join(run.results) or "none"))
            run.done.wait(0.2)
    except RunFailed as failure:
        figures["failure"] = str(failure)
    finally:
        run.released.set()
        stop_tree(process)
        log.close()
    if "failure" in figures:
        tail = (home / ("%s.log" % run_id)).read_text(errors="replace").splitlines()[-5:]
        if tail:
            figures["failure"] += "; the program's last output: " + " | ".join(tail)
    figures.update(run.results)
    return figures


def wait_for(event, process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if event.wait(0.1):
            return True
        if process.poll() is not None:
            return False
    return False


# ---- report ---------------------------------------------------------------------------------------

def describe_size(size):
    return "%d MiB" % (size // MIB) if size % MIB == 0 else "%d KiB" % (size // 1024)


def metrics(payload):
    size = describe_size(payload)
    return [
        # key, label, unit, higher is better, target
        ("startup_load", "start-up to load event", "ms", False, ("ratio", 1.05)),
        ("startup_paint", "start-up to first paint", "ms", False, ("ratio", 1.05)),
        ("pss", "PSS of the process tree, 2 s after load", "MiB", False, ("plus", 5.0)),
        ("pss_raw", "  the same, summed from smaps_rollup", "MiB", False, ("plus", 5.0)),
        ("A.sequential", "round trip A, sequential", "calls/s", True, ("ratio", 0.9)),
        ("A.concurrent", "round trip A, 2,000 in flight", "calls/s", True, ("ratio", 0.9)),
        ("B.sequential", "round trip B, sequential", "calls/s", True, ("ratio", 0.9)),
        ("B.concurrent", "round trip B, 2,000 in flight", "calls/s", True, ("ratio", 0.9)),
        ("A.upload", size + " page->native, A", "MB/s", True, ("ratio", 0.8)),
        ("A.download", size + " native->page, A", "MB/s", True, ("ratio", 0.8)),
        ("B.upload", size + " page->native, B", "MB/s", True, ("ratio", 0.8)),
        ("B.download", size + " native->page, B", "MB/s", True, ("ratio", 0.8)),
        ("A.events", "events to one listener", "events/s", True, None),
        # Only with --only script: the bridge's page script alone, every request answered in the page.
        ("A.script", "page script alone, A, sequential", "calls/s", True, None),
    ]

OPT_IN = {"A.script"}


def summarize(runs, key):
    """Median of the values, or the reason there is none."""
    values = [r[key]["value"] for r in runs if "value" in r.get(key, {})]
    if values:
        return statistics.median(values), values
    for r in runs:
        entry = r.get(key, {})
        if "error" in entry:
            return None, "error: " + entry["error"]
    for r in runs:
        entry = r.get(key, {})
        if "skip" in entry:
            return None, "skipped: " + entry["skip"]
    failures = [r["failure"] for r in runs if "failure" in r]
    return None, "no figure" + (" (" + failures[0] + ")" if failures else "")


def number(value):
    if value >= 1000:
        return "{:,.0f}".format(value)
    return "{:.1f}".format(value) if value >= 10 else "{:.2f}".format(value)


def target_text(target, higher):
    if target is None:
        return "no target"
    kind, bound = target
    if kind == "plus":
        return "<= bare + %g MiB" % bound
    return "%s %.2fx" % (">=" if higher else "<=", bound)


def spread(runs, key):
    values = [r[key]["value"] for r in runs if "value" in r.get(key, {})]
    if not values:
        return "-"
    return "%s-%s" % (number(min(values)), number(max(values)))


# The timeline's points, in the order a start normally passes them; "ours" only: plugins, ready.
TIMELINE = [
    ("main", "main() entered (exec, dynamic linking)"),
    ("run", "start sequence entered (deployment values)"),
    ("build-context", "build context produced"),
    ("gtk", "GTK ready"),
    ("plugins", "plugins set up"),
    ("ready", "first main-loop iteration"),
    ("window", "window built (not shown)"),
    ("context", "web context created"),
    ("webview", "web view created"),
    ("web-process", "web process launch begins"),
    ("load", "load of the site requested"),
    ("shown", "window shown"),
    ("load-started", "WEBKIT_LOAD_STARTED"),
    ("committed", "WEBKIT_LOAD_COMMITTED"),
    ("first-draw", "first draw of the view after commit"),
    ("page-paint", "page: first paint (paint timing)"),
    ("finished", "WEBKIT_LOAD_FINISHED"),
    ("page-load", "page: load event"),
]


def timeline_medians(runs, field):
    out = {}
    for point, _ in TIMELINE:
        values = [r[field][point] for r in runs if point in r.get(field, {})]
        if values:
            out[point] = statistics.median(values)
    return out


def main_thread_report(results, shown):
    """Per step the main thread's CPU ms and instructions, from each run's own differences."""
    def steps(program, field):
        out = {}
        for r in results[program]:
            previous = 0
            for point, _ in TIMELINE:
                if point in r.get(field, {}):
                    out.setdefault(point, []).append(r[field][point] - previous)
                    previous = r[field][point]
        return {point: statistics.median(values) for point, values in out.items()}

    table = {p: (steps(p, "timeline_cpu"), steps(p, "timeline_instructions")) for p in shown}
    if not any(cpu for cpu, _ in table.values()):
        return []
    lines = ["", "Main thread per step (medians; CPU ms since the row above, instructions in millions "
                 "with --instructions):"]
    lines.append("%-40s" % "" + "".join("%9s %7s" % (p + " cpu", "Minstr") for p in shown))
    for point, label in TIMELINE:
        if not any(point in table[p][0] for p in shown):
            continue
        row = "%-40s" % label
        for p in shown:
            cpu, instructions = table[p]
            row += "%9s %7s" % ("%.1f" % cpu[point] if point in cpu else "-",
                                "%.1f" % (instructions[point] / 1e6) if point in instructions else "-")
        lines.append(row)
    totals = []
    for p in shown:
        ends = [r["timeline_instructions"].get("load") for r in results[p] if r.get("timeline_instructions")]
        ends = [v for v in ends if v is not None]
        if ends:
            totals.append("%s %.1f M" % (p, statistics.median(ends) / 1e6))
    if totals:
        lines.append("Instructions on the main thread from main() to the load request: " + ", ".join(totals) + ".")
    return lines


def timeline_report(results, programs):
    shown = [p for p in ("before", "ours", "bare") if p in programs]
    table = {p: timeline_medians(results[p], "timeline") for p in shown}
    if not any(table.values()):
        return []
    lines = ["", "Start-up timeline, ms after the harness started the program (medians; step = from the row above):"]
    both = "ours" in shown and "bare" in shown
    lines.append("%-40s" % "" + "".join("%9s %7s" % (p, "step") for p in shown)
                 + ("  %10s" % "ours-bare" if both else ""))
    previous = {p: 0.0 for p in shown}
    for point, label in TIMELINE:
        if not any(point in table[p] for p in shown):
            continue
        row = "%-40s" % label
        for p in shown:
            if point in table[p]:
                value = table[p][point]
                row += "%9.1f %+7.1f" % (value, value - previous[p])
                previous[p] = value
            else:
                row += "%9s %7s" % ("-", "")
        if both and all(point in table[p] for p in ("ours", "bare")):
            row += "  %+10.1f" % (table["ours"][point] - table["bare"][point])
        lines.append(row)
    return lines + main_thread_report(results, [p for p in shown if any(r.get("timeline_cpu") for r in results[p])])


def before_report(results, payload):
    runs = results.get("before", [])
    if not runs:
        return []
    lines = ["", "The other build (--before) against this one, same runs, medians of %d runs:" % len(runs)]
    lines.append("%-42s %12s %12s  %-9s %-10s %-10s %s" % (
        "", "before", "ours", "unit", "ours/bef", "bef/bare", "spread before | ours"))
    for key, label, unit, _, _ in metrics(payload):
        before, _ = summarize(runs, key)
        ours, _ = summarize(results["ours"], key)
        bare, _ = summarize(results["bare"], key)
        if before is None or ours is None or key.startswith("pss_raw"):
            continue
        lines.append("%-42s %12s %12s  %-9s %-10s %-10s %s | %s" % (
            label, number(before), number(ours), unit,
            "%.2fx" % (ours / before) if before else "-",
            "%.2fx" % (before / bare) if bare else "-", spread(runs, key), spread(results["ours"], key)))
    return lines


def chromium_report(results):
    runs = results.get("chromium", [])
    if not runs:
        return []
    lines = ["", "Chromium --app on the same hosted page (start-up and memory only), medians of %d runs:" % len(runs)]
    lines.append("%-42s %12s %12s %12s  %-9s %-10s %-10s %s" % (
        "", "ours", "bare", "chromium", "unit", "ours/chr", "bare/chr", "spread ours | bare | chromium"))
    for key, label, unit in (("startup_load", "start-up to load event", "ms"),
                             ("startup_paint", "start-up to first paint", "ms"),
                             ("pss", "PSS of the process tree, 2 s after load", "MiB")):
        values = {p: summarize(results[p], key)[0] for p in ("ours", "bare", "chromium")}
        if values["chromium"] is None:
            lines.append("%-42s %s" % (label, summarize(runs, key)[1]))
            continue
        ratio = lambda p: "-" if values[p] is None else "%.2fx" % (values[p] / values["chromium"])
        lines.append("%-42s %12s %12s %12s  %-9s %-10s %-10s %s" % (
            label, *("-" if values[p] is None else number(values[p]) for p in ("ours", "bare", "chromium")),
            unit, ratio("ours"), ratio("bare"),
            " | ".join(spread(results[p], key) for p in ("ours", "bare", "chromium"))))
    return lines


def report(results, options, payload):
    ours, bare = results["ours"], results["bare"]
    lines = []
    lines.append("Ormentaplan Desktop against a bare WebKitGTK window: medians of %d alternating runs each"
                 % len(ours))
    lines.append("")
    header = "%-42s %12s %12s  %-9s %-18s %-6s %-9s %s" % (
        "", "ours", "bare", "unit", "target", "", "ours/bare", "spread (min-max) ours | bare")
    lines.append(header)
    notes = []
    for key, label, unit, higher, target in metrics(payload):
        if key in OPT_IN and not any(key in r for r in ours + bare):
            continue
        ours_value, ours_detail = summarize(ours, key)
        bare_value, bare_detail = summarize(bare, key)
        text = target_text(target, higher)
        if ours_value is None or bare_value is None:
            why = ours_detail if ours_value is None else "bare: " + bare_detail
            lines.append("%-42s %12s %12s  %-9s %-18s %-6s %s" % (
                label, "-" if ours_value is None else number(ours_value),
                "-" if bare_value is None else number(bare_value), unit, text, "", "-"))
            notes.append("%s: %s" % (label, why))
            continue
        ratio = ours_value / bare_value if bare_value else float("inf")
        verdict = ""
        if target:
            kind, bound = target
            if kind == "plus":
                met = ours_value <= bare_value + bound
                extra = "  (%+.1f MiB)" % (ours_value - bare_value)
            else:
                met = ratio >= bound if higher else ratio <= bound
                extra = ""
            verdict = "met" if met else "MISSED"
        else:
            extra = ""
        lines.append("%-42s %12s %12s  %-9s %-18s %-6s %-9s %s | %s%s" % (
            label, number(ours_value), number(bare_value), unit, text, verdict, "%.2fx" % ratio,
            spread(ours, key), spread(bare, key), extra))
    lines.append("")
    lines.append("A = the ipc scheme (bare: fetch to the echo scheme); B = posted messages (bare: a script")
    lines.append("message handler answering by script). B lines are measured against the bare message echo;")
    comparisons = []
    for key in ("sequential", "concurrent", "upload", "download"):
        b_value, _ = summarize(ours, "B." + key)
        a_floor, _ = summarize(bare, "A." + key)
        if b_value is not None and a_floor:
            comparisons.append("%s %.2fx" % (key, b_value / a_floor))
    lines.append("against the bare scheme echo they are: " + (", ".join(comparisons) or "-") + ".")
    if "warm=0" in options.set:
        lines.append("warm=0: each round trip line is the first calls of a page just loaded (the in-flight")
        lines.append("calls on the page loaded again after the sequential ones), with no calls before them.")
    paint_kinds = {r["startup_paint"].get("kind") for r in ours + bare if "value" in r.get("startup_paint", {})}
    if paint_kinds:
        lines.append("First paint as reported by the page: " + ", ".join(sorted(paint_kinds)) + ".")
    lines.append("PSS counts pages shared inside the tree once; the smaps_rollup sum also divides pages shared")
    lines.append("with other programs on the machine, so it drops while other WebKit programs run.")
    lines.append("MB = 10^6 bytes. Targets are goals, not checks.")
    if options.instructions:
        lines.append("This run counted instructions: the counter slows both programs, so its times are not comparable.")
    lines += timeline_report(results, [p for p in results if results[p]])
    lines += before_report(results, payload)
    lines += chromium_report(results)
    for note in notes:
        lines.append("note: " + note)
    failures = ["%s run %d: %s" % (p, i + 1, r["failure"]) for p in results
                for i, r in enumerate(results[p]) if "failure" in r]
    for failure in failures:
        lines.append("failed: " + failure)
    if options.verbose:
        lines.append("")
        lines.append("Per run:")
        for key, label, unit, _, _ in metrics(payload):
            if key in OPT_IN and not any(key in r for r in ours + bare):
                continue
            for program in ("ours", "bare"):
                values = [r.get(key, {}).get("value") for r in results[program]]
                shown = ", ".join("-" if v is None else number(v) for v in values)
                lines.append("  %-40s %-5s %s" % (label, program, shown))
        for program in ("ours", "bare"):
            last = next((r["pss_raw"]["parts"] for r in reversed(results[program]) if "pss_raw" in r), [])
            merged = {}
            for name, figures in last:
                total = merged.setdefault(name, {})
                for field, kib in figures.items():
                    total[field] = total.get(field, 0) + kib
            lines.append("  PSS by process, %s, last run (MiB, anon/file/shmem):" % program)
            for name, figures in sorted(merged.items()):
                lines.append("    %-16s %7.1f  (%.1f / %.1f / %.1f)" % (
                    name, figures.get("Pss", 0) / 1024, figures.get("Pss_Anon", 0) / 1024,
                    figures.get("Pss_File", 0) / 1024, figures.get("Pss_Shmem", 0) / 1024))
    return "\n".join(lines)


def conclude(text, results, json_path, problems):
    """Prints the report, keeps the figures in `json_path` when given, and lists what went wrong;
    the exit status: 1 when something did."""
    print(text)
    if json_path:
        pathlib.Path(json_path).write_text(json.dumps(results, indent=1))
    if problems:
        print("\n".join(["", "Errors:"] + problems), file=sys.stderr)
        return 1
    return 0


def errors_of(results):
    found = []
    for program in results:
        for i, r in enumerate(results[program]):
            if "failure" in r:
                found.append("%s run %d: %s" % (program, i + 1, r["failure"]))
            for key, entry in r.items():
                if isinstance(entry, dict) and "error" in entry:
                    found.append("%s run %d: %s: %s" % (program, i + 1, key, entry["error"]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True, help="bench-config.json from the build tree")
    parser.add_argument("--runs", type=int, default=5, help="runs of each program (default 5)")
    parser.add_argument("--smoke", action="store_true", help="one short run of everything")
    parser.add_argument("--fresh-home", action="store_true",
                        help="a new HOME for every run (default: one per program, so runs start warm)")
    parser.add_argument("--json", help="also write every figure of every run to this file")
    parser.add_argument("--stall", type=int, help="seconds without a report before a run fails "
                                                  "(default 120, 30 with --smoke)")
    parser.add_argument("--verbose", action="store_true", help="print every run's figures")
    parser.add_argument("--only", help="measure only these (comma-separated: sequential, concurrent, upload, "
                                       "download, events), for profiling one path")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                        help="override a page parameter (seq, inflight, payload, repeats, events; "
                             "warm=0 leaves out the calls before each measurement, as on a page "
                             "that has just loaded)")
    parser.add_argument("--program", choices=("ours", "bare", "chromium"),
                        help="run only this program, for profiling")
    parser.add_argument("--before", metavar="CONFIG",
                        help="bench-config.json of another build of the program, measured in the same runs")
    parser.add_argument("--instructions", action="store_true",
                        help="count the main thread's instructions in the timeline; the counter slows "
                             "the programs down, so this run's wall-clock figures are not comparable")
    parser.add_argument("--startup-only", action="store_true",
                        help="measure start-up and memory only, without the measurement page")
    parser.add_argument("--no-chromium", action="store_true",
                        help="leave out the Chromium --app line even when chromium is installed")
    parser.add_argument("--wrapper", help="a command the programs run under, for profiling "
                        "(e.g. 'valgrind --tool=callgrind'); its figures are not comparable")
    options = parser.parse_args()

    if options.stall is None:
        options.stall = 30 if options.smoke else 120
    # A harness that is stopped still ends the programs it started (they run in their own sessions).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    config = json.loads(pathlib.Path(options.config).read_text())
    binaries = {"ours": config["ours"], "bare": config["bare"]}
    for program, binary in binaries.items():
        if not os.access(binary, os.X_OK):
            raise SystemExit("%s program not built: %s" % (program, binary))
    if options.before:
        binaries["before"] = json.loads(pathlib.Path(options.before).read_text())["ours"]
        if not os.access(binaries["before"], os.X_OK):
            raise SystemExit("--before program not built: %s" % binaries["before"])
    chromium = shutil.which("chromium")
    if chromium:
        binaries["chromium"] = chromium
    elif options.program == "chromium":
        raise SystemExit("chromium is not installed")

    if options.smoke:
        runs, warmup = 1, False
        query = {"seq": 100, "inflight": 2000, "payload": MIB, "repeats": 1, "events": 200}
    else:
        runs, warmup = options.runs, True
        query = {"seq": 2000, "inflight": 2000, "payload": 10 * MIB, "repeats": 2, "events": 2000}

    if options.only:
        query["only"] = options.only
    for setting in options.set:
        name, _, value = setting.partition("=")
        query[name] = int(value) if value.isdigit() else value
    programs = [options.program] if options.program else ["ours", "bare"]
    if options.before and not options.program:
        programs.insert(0, "before")
    # The smoke run proves the harness works; Chromium adds nothing to that.
    if chromium and not options.program and not options.smoke and not options.no_chromium:
        programs.append("chromium")

    state = pathlib.Path(tempfile.mkdtemp(prefix="ormentaplan-bench."))
    try:
        site = Site(0)  # a free port, so several runs on one machine do not meet
    except OSError as error:
        raise SystemExit("cannot serve the benchmark site on 127.0.0.1: %s" % error)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    results = {"ours": [], "bare": []}
    results.update({program: [] for program in programs if program not in results})
    try:
        with Session(state):
            schedule = []
            if warmup:
                schedule += [(program, -1) for program in programs]
            # Each round starts with the next program: the first start of a round measured up to
            # 9 % faster than the same binary right after it, so no program keeps one position.
            for i in range(runs):
                order = programs[i % len(programs):] + programs[:i % len(programs)]
                schedule += [(program, i) for program in order]
            for program, index in schedule:
                home = state / (program if not options.fresh_home else "%s-%d" % (program, index))
                run_id = "%s-%s" % (program, "warmup" if index < 0 else index + 1)
                print("run %-12s" % run_id, end=" ", flush=True, file=sys.stderr)
                began = time.monotonic()
                figures = run_program(site, options, program, binaries[program], run_id, home, query)
                print("%.1f s%s" % (time.monotonic() - began,
                                    "  " + figures["failure"] if "failure" in figures else ""), file=sys.stderr)
                if index >= 0:
                    results[program].append(figures)
    finally:
        site.shutdown()
        shutil.rmtree(state, ignore_errors=True)

    return conclude(report(results, options, query["payload"]), results, options.json,
                    errors_of(results))


if __name__ == "__main__":
    sys.exit(main())
