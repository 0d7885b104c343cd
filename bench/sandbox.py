#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What the web-process sandbox costs: start-up and memory of the program with and without it.

The benchmark program is started in alternating runs, sandboxed as users get it, and unconfined:
its sandbox probe is pointed at a bwrap that does not exist, so it starts its web process without
bwrap and the D-Bus proxy, exactly as on a machine where the sandbox cannot run. Each run loads
the hosted page of bench/harness.py from loopback; the figures are the harness's start-up to the
load event and to first paint, and the PSS of the whole process tree two seconds after load
(bwrap, the proxy and the engine's processes included). Medians are printed with their ratio to
the unconfined program of the same run; the targets are goals, not checks.

  bench/sandbox.py [--runs N] [--smoke] [--build-dir DIR] [--no-build] [--json FILE]

Standard library only.
"""

import argparse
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
import harness  # noqa: E402  (the site, session, process and memory helpers of the benchmark)

VARIANTS = {
    "unconfined": {"ORMENTAPLAN_TEST_SANDBOX_BWRAP": "/nonexistent/bwrap"},
    "sandboxed": {},
}
WARNING = "without its sandbox"

# (figure, label, unit, target): "ratio" bounds sandboxed/unconfined, "plus" the difference.
FIGURES = [
    ("startup_load", "start-up to load event", "ms", ("ratio", 1.05)),
    ("startup_paint", "start-up to first paint", "ms", ("ratio", 1.05)),
    ("pss", "PSS of the process tree, 2 s after load", "MiB", ("plus", 5.0)),
]
# Timeline points whose steps the sandbox changes: the probe runs before the context is made,
# and the web process now starts through bwrap.
STEPS = [("context", "web context created (after the probe)"),
         ("web-process", "web process launch begins"),
         ("committed", "WEBKIT_LOAD_COMMITTED"),
         ("page-load", "page: load event")]


def median(runs, key):
    values = [r[key]["value"] for r in runs if "value" in r.get(key, {})]
    return (statistics.median(values), values) if values else (None, values)


def step_medians(runs):
    out = {}
    for r in runs:
        previous = 0.0
        timeline = r.get("timeline", {})
        for point, _ in harness.TIMELINE:
            if point in timeline:
                out.setdefault(point, []).append(timeline[point] - previous)
                previous = timeline[point]
    return {point: statistics.median(values) for point, values in out.items()}


def report(results):
    base, boxed = results["unconfined"], results["sandboxed"]
    lines = ["The program with its web-process sandbox against the same build without it: medians of "
             "%d alternating runs each" % len(boxed), ""]
    lines.append("%-42s %12s %12s  %-5s %-16s %-9s %-6s %s" % (
        "", "unconfined", "sandboxed", "unit", "target", "ratio", "", "spread (min-max) unconfined | sandboxed"))
    for key, label, unit, (kind, bound) in FIGURES:
        a, a_values = median(base, key)
        b, b_values = median(boxed, key)
        if a is None or b is None:
            lines.append("%-42s %12s %12s  %s" % (label, "-" if a is None else harness.number(a),
                                                  "-" if b is None else harness.number(b), unit))
            continue
        if kind == "ratio":
            target, met, extra = "<= %.2fx" % bound, b / a <= bound, ""
        else:
            target, met, extra = "<= +%g MiB" % bound, b - a <= bound, "  (%+.1f MiB)" % (b - a)
        lines.append("%-42s %12s %12s  %-5s %-16s %-9s %-6s %s | %s%s" % (
            label, harness.number(a), harness.number(b), unit, target, "%.3fx" % (b / a),
            "met" if met else "MISSED", "%s-%s" % (harness.number(min(a_values)), harness.number(max(a_values))),
            "%s-%s" % (harness.number(min(b_values)), harness.number(max(b_values))), extra))
    steps = {name: step_medians(results[name]) for name in VARIANTS}
    if all(steps.values()):
        lines += ["", "Start-up steps, ms from the point before (medians):",
                  "%-42s %12s %12s %10s" % ("", "unconfined", "sandboxed", "difference")]
        for point, label in STEPS:
            if point in steps["unconfined"] and point in steps["sandboxed"]:
                a, b = steps["unconfined"][point], steps["sandboxed"][point]
                lines.append("%-42s %12.1f %12.1f %+10.1f" % (label, a, b, b - a))
    lines += ["", "PSS by process, last sandboxed run (MiB):"]
    last = next((r["pss_raw"]["parts"] for r in reversed(boxed) if "pss_raw" in r), [])
    merged = {}
    for name, figures in last:
        merged[name] = merged.get(name, 0) + figures.get("Pss", 0)
    for name, kib in sorted(merged.items()):
        lines.append("  %-16s %7.1f" % (name, kib / 1024))
    lines.append("")
    lines.append("PSS counts pages shared inside the tree once (see bench/harness.py). Targets are goals, not checks.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7, help="runs of each variant (default 7)")
    parser.add_argument("--smoke", action="store_true", help="one run of each, to see that it all runs")
    parser.add_argument("--build-dir", default=os.environ.get("ORMENTAPLAN_BENCH_BUILD_DIR", str(ROOT / "build-bench")),
                        help="the benchmark build (default ./build-bench, as bench/run.sh)")
    parser.add_argument("--no-build", action="store_true", help="use the benchmark program as built")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="build jobs")
    parser.add_argument("--json", help="also write every figure of every run to this file")
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = pathlib.Path(options.build_dir).resolve()
    binary = harness.benchmark_program(build_dir, not options.no_build, options.jobs)

    runs = 1 if options.smoke else options.runs
    run_options = argparse.Namespace(startup_only=True, instructions=False, wrapper=None, stall=30)
    # Short paths: the engine's D-Bus proxy socket goes under each run's runtime folder, and too
    # long a path there keeps the sandbox off.
    state = pathlib.Path(tempfile.mkdtemp(prefix="ormentaplan-sbx."))
    site = harness.Site(0)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    names = list(VARIANTS)
    results = {name: [] for name in names}
    problems = []
    try:
        with harness.Session(state):
            schedule = [] if options.smoke else [(name, -1) for name in names]
            for i in range(runs):
                schedule += [(name, i) for name in names[i % 2:] + names[:i % 2]]
            for name, index in schedule:
                home = state / name[0]
                run_id = "%s-%s" % (name, "warmup" if index < 0 else index + 1)
                print("run %-16s" % run_id, end=" ", flush=True, file=sys.stderr)
                began = time.monotonic()
                figures = harness.run_program(site, run_options, "ours", binary, run_id, home, {},
                                              extra_env=VARIANTS[name])
                log = (home / ("%s.log" % run_id)).read_text(errors="replace")
                # Each variant must be what it says, or the comparison means nothing.
                if (WARNING in log) != (name == "unconfined"):
                    figures["failure"] = "the %s run %s the sandbox warning" % (
                        name, "lacks" if name == "unconfined" else "printed")
                print("%.1f s%s" % (time.monotonic() - began,
                                    "  " + figures["failure"] if "failure" in figures else ""), file=sys.stderr)
                if "failure" in figures:
                    problems.append("%s: %s" % (run_id, figures["failure"]))
                if index >= 0:
                    results[name].append(figures)
    finally:
        site.shutdown()
        shutil.rmtree(state, ignore_errors=True)

    return harness.conclude(report(results), results, options.json, problems)


if __name__ == "__main__":
    sys.exit(main())
