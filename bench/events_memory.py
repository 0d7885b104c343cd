#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The memory a stream of events costs the engine's processes, ours beside the bare window.

Each run starts one program on the measurement page of bench/harness.py with only its events
step (`--only events`): the page emits N events to itself at once and counts them in. In the
program that is N `plugin:event|emit` calls through the bridge, each answered and followed by
the event's delivery script. The bare window does the same work in two ways: `bare` posts N
times to its `echo` scheme, each answer followed by one evaluated script that hands the event to
the listener; `bare-requests` makes the N scheme requests alone and calls the listener itself.
The bare page keeps as many requests in flight as the bridge does (`--window`, the bridge's
1,000), so both engines hold the same number at a time.

Meanwhile the script reads RSS and PSS of every process of the program's tree four times a
second. Per program and process kind (UI, web, network) it prints the reading at the start, the
peak while the events run, the reading when the last has arrived and after some idle seconds;
then the web process's RSS growth (peak above start) of each, per run and as medians, with ours
beside the bare window's as difference and ratio, and the target of +500 MiB for the web process.
`--before CONFIG` adds another build of the program to the same alternating runs. Figures are
printed, not checked: the exit status is 1 only when a run failed (an event that never arrives
stalls its run).

  bench/events_memory.py [--smoke] [--events N] [--runs N] [--program NAME]... [--before CONFIG]
                         [--build-dir DIR] [--no-build] [--log-dir DIR]
"""

import argparse
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402  (the site, session and process helpers of the benchmark)

KINDS = (("ui", "UI process"), ("web", "web process"), ("network", "network process"))
TARGET_MIB = 500.0
# name -> (program, page parameters): the bare window delivers each event by an evaluated script
# as the program does, or (bare-requests) makes the scheme requests alone.
VARIANTS = {"ours": ("ours", {}), "bare": ("bare", {}), "bare-requests": ("bare", {"deliver": 0})}
# --before: another build of the program, run as ours is.
VARIANTS["before"] = VARIANTS["ours"]


def kind_of(pid, root):
    if pid == root:
        return "ui"
    name = harness.process_name(pid)
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return None


def reading(root):
    """RSS and PSS (KiB) per process kind of the tree under `root`."""
    out = {}
    for pid in harness.process_tree(root):
        kind = kind_of(pid, root)
        if kind is None:
            continue
        figures = {}
        try:
            for line in pathlib.Path("/proc", str(pid), "smaps_rollup").read_text().splitlines():
                name, _, rest = line.partition(":")
                if name in ("Rss", "Pss"):
                    figures[name] = int(rest.split()[0])
        except OSError:
            continue
        if figures:
            out[kind] = figures
    return out


class Sampler(threading.Thread):
    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.peak = {}
        self.stopping = threading.Event()
        self.lock = threading.Lock()

    def run(self):
        while not self.stopping.wait(0.25):
            now = reading(self.root)
            with self.lock:
                for kind, figures in now.items():
                    peak = self.peak.setdefault(kind, dict(figures))
                    for name, value in figures.items():
                        peak[name] = max(peak[name], value)

    def take_peak(self):
        with self.lock:
            return {kind: dict(figures) for kind, figures in self.peak.items()}


def settled(root, limit_s=20.0):
    """A reading once the web process's RSS has held within 2 MiB for a second, or after limit_s."""
    began = time.monotonic()
    history = []
    while True:
        now = reading(root)
        history.append(now.get("web", {}).get("Rss", 0))
        recent = history[-5:]
        if len(recent) == 5 and max(recent) - min(recent) <= 2048:
            return now
        if time.monotonic() - began > limit_s:
            return now
        time.sleep(0.25)


def run_once(site, variant, binary, home, query, idle_s, stall_s):
    program, extra = VARIANTS[variant]
    base = "http://127.0.0.1:%d" % site.server_address[1]
    run = site.begin("%s-%d" % (variant, time.monotonic_ns()))
    encoded = urllib.parse.urlencode(dict(query, **extra, report=base, run=run.id, transport="A"))
    ours = program == "ours"
    run.go = ("shell://localhost/bench?" if ours else base + "/bench?") + encoded
    env = harness.user_environment(home)
    if ours:
        env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = base
    argv = [binary] if ours else [binary, base + "/"]
    figures = {}
    log_path = home / ("%s.log" % run.id)
    with open(log_path, "wb") as log:
        process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        sampler = None
        try:
            if not harness.wait_for(run.loaded, process, 60):
                raise harness.RunFailed("the hosted page did not load within 60 s")
            time.sleep(2)
            figures["before"] = settled(process.pid)
            sampler = Sampler(process.pid)
            sampler.start()
            began = time.monotonic()
            run.last_seen = began
            run.released.set()
            step = "A." + query["only"]
            while step not in run.results:
                if process.poll() is not None:
                    raise harness.RunFailed("the program exited with status %d" % process.returncode)
                if time.monotonic() - run.last_seen > stall_s:
                    raise harness.RunFailed("no report for %d s" % stall_s)
                time.sleep(0.1)
            figures["seconds"] = time.monotonic() - began
            figures["end"] = reading(process.pid)
            figures["events"] = run.results[step]
            time.sleep(idle_s)
            figures["idle"] = settled(process.pid)
            sampler.stopping.set()
            sampler.join()
            figures["peak"] = sampler.take_peak()
            for kind, end in figures["end"].items():
                peak = figures["peak"].setdefault(kind, dict(end))
                for name, value in end.items():
                    peak[name] = max(peak[name], value)
        except harness.RunFailed as failure:
            figures["failure"] = str(failure)
        finally:
            if sampler is not None:
                sampler.stopping.set()
            run.released.set()
            harness.stop_tree(process)
    if "failure" in figures:
        tail = log_path.read_text(errors="replace").splitlines()[-5:]
        if tail:
            figures["failure"] += "; the program's last output: " + " | ".join(tail)
    return figures


def mib(kib):
    return kib / 1024


def median_of(runs, point, kind, field="Rss"):
    values = [r[point][kind][field] for r in runs if kind in r.get(point, {}) and kind in r.get("before", {})]
    return statistics.median(values) if values else None


def growth(runs, kind, field="Rss"):
    values = [r["peak"][kind][field] - r["before"][kind][field] for r in runs
              if kind in r.get("peak", {}) and kind in r.get("before", {})]
    return statistics.median(values) if values else None


def report(results, query, idle_s):
    lines = ["Memory of a stream of %s events to one listener (%d in flight at most), medians of %d run(s) each"
             % ("{:,}".format(query["events"]), query["window"], max(len(r) for r in results.values()))]
    lines.append("")
    lines.append("%-14s %-16s %10s %10s %10s %10s %10s %9s" % (
        "", "MiB", "start", "peak", "end", "idle", "growth", "seconds"))
    for program, runs in results.items():
        good = [r for r in runs if "failure" not in r]
        seconds = statistics.median([r["seconds"] for r in good]) if good else None
        for kind, label in KINDS:
            for field in ("Rss", "Pss"):
                values = [median_of(good, point, kind, field) for point in ("before", "peak", "end", "idle")]
                if all(v is None for v in values):
                    continue
                row = "%-14s %-16s" % (program if kind == "ui" and field == "Rss" else "",
                                      "%s %s" % (label.split()[0], field))
                for v in values:
                    row += " %10s" % ("-" if v is None else "%.1f" % mib(v))
                grew = growth(good, kind, field)
                row += " %10s" % ("-" if grew is None else "%+.1f" % mib(grew))
                if kind == "ui" and field == "Rss" and seconds is not None:
                    row += " %9.1f" % seconds
                lines.append(row)
    grown = {p: growth([r for r in runs if "failure" not in r], "web") for p, runs in results.items()}
    lines.append("")
    for program, runs in results.items():
        each = [r["peak"]["web"]["Rss"] - r["before"]["web"]["Rss"] for r in runs
                if "web" in r.get("peak", {}) and "web" in r.get("before", {})]
        if each:
            lines.append("web process RSS growth, %-14s %s MiB" % (
                program + ":", ", ".join("%+.0f" % mib(v) for v in each)))
    ours, bare = grown.get("ours"), grown.get("bare")
    if ours is not None and bare is not None:
        alone = grown.get("bare-requests")
        lines.append("web process growth for %s events: ours %+.1f MiB, bare %+.1f MiB%s; ours - bare %+.1f MiB, "
                     "ours / bare %s; target +%g MiB: ours %s, bare %s" % (
                         "{:,}".format(query["events"]), mib(ours), mib(bare),
                         "" if alone is None else " (its requests alone %+.1f MiB)" % mib(alone),
                         mib(ours - bare), "%.2fx" % (ours / bare) if bare > 0 else "-", TARGET_MIB,
                         "met" if mib(ours) <= TARGET_MIB else "MISSED",
                         "met" if mib(bare) <= TARGET_MIB else "MISSED"))
    else:
        lines.append("web process growth: no figure for %s" % (
            " and ".join(p for p, v in (("ours", ours), ("bare", bare)) if v is None)))
    lines.append("Growth = RSS peak while the events run above the reading at the start; idle = after %g s without"
                 % idle_s)
    lines.append("work. The peak follows the collector's timing: medians of one build spread by 400 MiB between sessions.")
    lines.append("Targets are goals, not checks.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="one run of each with 2,000 events")
    parser.add_argument("--events", type=int, help="events per run (default 200,000)")
    parser.add_argument("--window", type=int, default=1000,
                        help="requests the bare page keeps in flight at most (the bridge's own limit)")
    parser.add_argument("--runs", type=int, help="runs of each program (default 3)")
    parser.add_argument("--program", action="append", choices=tuple(VARIANTS),
                        help="run only this variant (may be given more than once)")
    parser.add_argument("--idle", type=float, help="seconds to wait after the events before the last reading")
    parser.add_argument("--build-dir", default=os.environ.get("ORMENTAPLAN_BENCH_BUILD_DIR", str(ROOT / "build-bench")),
                        help="the benchmark build (default ./build-bench, as bench/run.sh)")
    parser.add_argument("--no-build", action="store_true", help="use the programs as built")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                        help="override a page parameter of bench/pages/bench.html (only=concurrent, say)")
    parser.add_argument("--before", metavar="CONFIG",
                        help="bench-config.json of another build of the program, measured in the same runs")
    parser.add_argument("--log-dir", help="keep each run's program output in this folder (with JSC_logGC=1 in "
                                          "the environment, say)")
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = pathlib.Path(options.build_dir).resolve()
    harness.benchmark_program(build_dir, not options.no_build, baseline=True)
    config = json.loads((build_dir / "bench" / "bench-config.json").read_text())
    events = options.events or (2000 if options.smoke else 200000)
    runs = options.runs or (1 if options.smoke else 3)
    idle_s = options.idle if options.idle is not None else (0.5 if options.smoke else 5.0)
    query = {"only": "events", "events": events, "window": options.window, "warm": 0}
    for setting in options.set:
        name, _, value = setting.partition("=")
        query[name] = int(value) if value.isdigit() else value
    programs = list(options.program or [v for v in VARIANTS if v != "before"])
    binaries = {name: config[program] for name, (program, _) in VARIANTS.items()}
    if options.before:
        binaries["before"] = json.loads(pathlib.Path(options.before).read_text())["ours"]
        if "before" not in programs:
            programs.insert(0, "before")

    state = pathlib.Path(tempfile.mkdtemp(prefix="ormentaplan-events-memory."))
    site = harness.Site(0)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    results = {program: [] for program in programs}
    try:
        with harness.Session(state):
            for i in range(runs):
                for program in programs[i % len(programs):] + programs[:i % len(programs)]:
                    print("run %s %d" % (program, i + 1), end=" ", flush=True, file=sys.stderr)
                    began = time.monotonic()
                    figures = run_once(site, program, binaries[program], state / program, query, idle_s,
                                       stall_s=max(60, events / 1000))
                    print("%.1f s%s" % (time.monotonic() - began,
                                        "  " + figures["failure"] if "failure" in figures else ""), file=sys.stderr)
                    results[program].append(figures)
                    if options.log_dir:
                        pathlib.Path(options.log_dir).mkdir(parents=True, exist_ok=True)
                        for log in (state / program).glob("*.log"):
                            shutil.copy(log, pathlib.Path(options.log_dir) / ("%s-%d.log" % (program, i + 1)))
                            log.unlink()
    finally:
        site.shutdown()
        shutil.rmtree(state, ignore_errors=True)

    problems = []
    for program, program_runs in results.items():
        for i, r in enumerate(program_runs):
            if "failure" in r:
                problems.append("%s run %d: %s" % (program, i + 1, r["failure"]))
            elif "value" not in r.get("events", {}):
                problems.append("%s run %d: events: %s" % (program, i + 1, r.get("events")))
    return harness.conclude(report(results, query, idle_s), results, None, problems)


if __name__ == "__main__":
    sys.exit(main())
