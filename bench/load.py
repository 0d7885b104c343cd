#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Puts the program under load from a local page and prints what it did.

The benchmark program opens the loopback site of bench/harness.py, which sends it on to
shell://localhost/load (bench/pages/load.html), where the commands are granted. Over the ipc
scheme (A), then over posted messages (B), the page runs bursts of concurrent invocations, emits
a stream of events to one listener of its own, sends a large body up and takes one down, runs one
more burst and then a single call. Every call is counted by its index: answered exactly once,
lost, or answered twice (a second answer for a callback already run is caught as the bridge's
"Callback id ... was not found" warning). Between steps the page waits while this script reads
the UI process's RSS and PSS from /proc.

Figures are printed, not checked: the exit status is 1 only when a call or an event was lost or
doubled, a step failed, or the program exited. Standard library only.

  bench/load.py [--smoke] [--build-dir DIR] [--no-build] [--json FILE]
"""

import argparse
import http.server
import json
import os
import pathlib
import shutil
import signal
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

MIB = 1024 * 1024

FULL = {"calls": 10000, "bursts": 3, "events": 100000, "window": 10000, "body": 64 * MIB, "ways": 3, "stall": 120000}
SMOKE = {"calls": 500, "bursts": 2, "events": 2000, "window": 1000, "body": MIB, "ways": 3, "stall": 30000}


def rss_pss_kib(pid):
    """Rss and Pss of one process, in KiB (from smaps_rollup), or None once it is gone."""
    figures = {}
    try:
        for line in pathlib.Path("/proc", str(pid), "smaps_rollup").read_text().splitlines():
            name, _, rest = line.partition(":")
            if name in ("Rss", "Pss", "Pss_Anon"):
                figures[name] = int(rest.split()[0])
    except OSError:
        return None
    return figures


def settled_rss_pss_kib(pid, limit_s=30.0):
    """The figures once RSS has held within 1 MiB for a second (a large parsed body is freed on
    a worker thread, which can take seconds), or after limit_s; and the seconds waited."""
    began = time.monotonic()
    readings = []
    while True:
        figures = rss_pss_kib(pid)
        if figures is None:
            return None, time.monotonic() - began
        readings.append(figures["Rss"])
        recent = readings[-5:]
        if len(recent) == 5 and max(recent) - min(recent) <= 1024:
            return figures, time.monotonic() - began
        if time.monotonic() - began > limit_s:
            return figures, time.monotonic() - began
        time.sleep(0.25)


class LoadRun(harness.Run):
    def __init__(self, run_id):
        super().__init__(run_id)
        self.pid = None
        self.steps = {}    # "A.burst1" -> what the page reported
        self.samples = {}  # "A.burst1" -> {"ui": {...}, "web": KiB}


class LoadSite(harness.Site):
    def __init__(self):
        # harness.Site with this module's handler; the rest of its state is the same.
        http.server.ThreadingHTTPServer.__init__(self, ("127.0.0.1", 0), LoadHandler)
        self.lock = threading.Lock()
        self.runs = {}
        self.current = None

    def begin(self, run_id):
        with self.lock:
            run = LoadRun(run_id)
            self.runs[run_id] = run
            self.current = run
            return run


class LoadHandler(harness.SiteHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/sample":
            return super().do_GET()
        query = urllib.parse.parse_qs(url.query)
        run = self.server.find(query.get("run", [""])[0])
        if run is not None and run.pid is not None:
            run.last_seen = time.monotonic()
            ui, waited = settled_rss_pss_kib(run.pid)
            others = [rss_pss_kib(pid) for pid in harness.process_tree(run.pid)[1:]]
            run.samples[query.get("name", ["?"])[0]] = {
                "ui": ui, "others_pss": sum(o["Pss"] for o in others if o), "settled_after_s": waited}
            run.last_seen = time.monotonic()
        return self.reply(204)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        self.reply(204)
        try:
            data = json.loads(body or b"{}")
        except ValueError:
            return
        run = self.server.find(data.get("run"))
        if run is None:
            return
        run.last_seen = time.monotonic()
        kind = self.path.rsplit("/", 1)[-1]
        if kind == "load":
            run.loaded.set()
        elif kind == "result":
            run.steps[data.get("transport", "?") + "." + str(data.get("name"))] = data
            print("  %s.%s" % (data.get("transport", "?"), data.get("name")), file=sys.stderr, flush=True)
        elif kind == "done":
            run.done.set()


def run_load(site, binary, home, query, stall_s):
    base = "http://127.0.0.1:%d" % site.server_address[1]
    run = site.begin("load")
    run.go = "shell://localhost/load?" + urllib.parse.urlencode(dict(query, report=base, run=run.id, transport="A"))
    env = harness.user_environment(home)
    env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = base
    log_path = home / "program.log"
    failure = None
    with open(log_path, "wb") as log:
        process = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        run.pid = process.pid
        try:
            if not harness.wait_for(run.loaded, process, 60):
                raise harness.RunFailed("the hosted page did not load within 60 s")
            run.last_seen = time.monotonic()
            run.released.set()
            while not run.done.is_set():
                if process.poll() is not None:
                    raise harness.RunFailed("the program exited with status %d under load" % process.returncode)
                if time.monotonic() - run.last_seen > stall_s:
                    raise harness.RunFailed("no report for %d s (last: %s)" % (
                        stall_s, ", ".join(run.steps) or "none"))
                run.done.wait(0.2)
        except harness.RunFailed as error:
            failure = str(error)
        finally:
            run.released.set()
            harness.stop_tree(process)
    if failure:
        tail = log_path.read_text(errors="replace").splitlines()[-8:]
        if tail:
            failure += "; the program's last output: " + " | ".join(tail)
    return run, failure


def mib(kib):
    return kib / 1024


def report(run, failure, query):
    lines, problems = [], []
    lines.append("Load: %s calls at once x %d bursts, %s events to one listener, %s MiB bodies, per transport"
                 % ("{:,}".format(query["calls"]), query["bursts"], "{:,}".format(query["events"]),
                    "%g" % (query["body"] / MIB)))
    lines.append("A = the ipc scheme, B = posted messages")
    lines.append("")
    for transport in ("A", "B"):
        names = ["burst%d" % i for i in range(1, query["bursts"] + 1)] + ["burst-after"]
        for name in names:
            step = run.steps.get(transport + "." + name)
            if step is None:
                lines.append("%s %-12s no report" % (transport, name))
                problems.append("%s %s: no report" % (transport, name))
                continue
            if "error" in step:
                lines.append("%s %-12s error: %s" % (transport, name, step["error"]))
                problems.append("%s %s: %s" % (transport, name, step["error"]))
                continue
            rate = step.get("rate")
            lines.append("%s %-12s %12s calls/s   once %d, lost %d, twice %d, failed %d, stray answers %d, "
                         "callbacks left %d" % (
                             transport, name, "-" if rate is None else "{:,.0f}".format(rate), step["once"],
                             step["lost"], step["doubled"], step["failed"], step["stray"], step["leftCallbacks"]))
            if step["once"] != step["calls"] or step["failed"] or step["stray"] or step["leftCallbacks"]:
                problems.append("%s %s: %d of %d answered once, %d lost, %d twice, %d failed (%s), "
                                "%d stray answers, %d callbacks left" % (
                                    transport, name, step["once"], step["calls"], step["lost"], step["doubled"],
                                    step["failed"], step["firstError"], step["stray"], step["leftCallbacks"]))
        step = run.steps.get(transport + ".events")
        if query["events"] and step is not None:
            if "error" in step:
                lines.append("%s %-12s error: %s" % (transport, "events", step["error"]))
                problems.append("%s events: %s" % (transport, step["error"]))
            else:
                rate = step.get("rate")
                lines.append("%s %-12s %12s events/s  once %d, lost %d, twice %d, unexpected %d, emits failed %d"
                             % (transport, "events", "-" if rate is None else "{:,.0f}".format(rate), step["once"],
                                step["lost"], step["doubled"], step["unexpected"], step["emitFailed"]))
                if step["once"] != step["events"] or step["unexpected"] or step["emitFailed"]:
                    problems.append("%s events: %d of %d delivered once, %d lost, %d twice, %d emits failed (%s)" % (
                        transport, step["once"], step["events"], step["lost"], step["doubled"],
                        step["emitFailed"], step["firstError"]))
        elif query["events"]:
            problems.append("%s events: no report" % transport)
        step = run.steps.get(transport + ".bodies")
        if query["body"] and step is not None:
            if "error" in step:
                problems.append("%s bodies: %s" % (transport, step["error"]))
                lines.append("%s %-12s error: %s" % (transport, "bodies", step["error"]))
            else:
                size_mb = step["bytes"] / 1e6
                shown = []
                for way, bit in (("up", 1), ("down", 2)):
                    if not query["ways"] & bit:
                        continue
                    outcome = step.get(way, "no report")
                    if outcome == "ok":
                        shown.append("%s %.1f MB/s" % (way, size_mb / step[way + "Seconds"]))
                    else:
                        shown.append("%s %s" % (way, outcome))
                        problems.append("%s %s MiB body %s: %s" % (transport, "%g" % (step["bytes"] / MIB), way,
                                                                    outcome))
                lines.append("%s %-12s %s" % (transport, "bodies", ", ".join(shown)))
        elif query["body"]:
            problems.append("%s bodies: no report" % transport)
        step = run.steps.get(transport + ".afterwards")
        if step is None or "error" in step:
            why = "no report" if step is None else step["error"]
            lines.append("%s %-12s %s" % (transport, "afterwards", why))
            problems.append("%s afterwards: plugin:app|version %s" % (transport, why))
        else:
            lines.append("%s %-12s plugin:app|version answered %r in %.1f ms" % (
                transport, "afterwards", step["version"], step["ms"]))
        lines.append("")

    samples = run.samples
    lines.append("UI process memory (MiB; web and network processes' PSS summed on the right):")
    for name, sample in samples.items():
        ui = sample["ui"]
        if ui is None:
            lines.append("  %-14s gone" % name)
            continue
        lines.append("  %-14s RSS %7.1f   PSS %7.1f   anon %7.1f   others %7.1f   (settled in %.1f s)" % (
            name, mib(ui["Rss"]), mib(ui["Pss"]), mib(ui.get("Pss_Anon", 0)), mib(sample["others_pss"]),
            sample["settled_after_s"]))
    first = samples.get("A.burst1", {}).get("ui")
    for transport in ("A", "B"):
        settled = samples.get(transport + ".burst1", {}).get("ui")
        last = samples.get("%s.burst%d" % (transport, query["bursts"]), {}).get("ui")
        if settled and last and query["bursts"] > 1:
            lines.append("%s bursts 1 to %d: RSS within %.1f MiB, PSS within %.1f MiB (%+.1f / %+.1f)" % (
                transport, query["bursts"], abs(mib(last["Rss"] - settled["Rss"])),
                abs(mib(last["Pss"] - settled["Pss"])), mib(last["Rss"] - settled["Rss"]),
                mib(last["Pss"] - settled["Pss"])))
    end = samples.get("B.end", {}).get("ui")
    if first and end:
        lines.append("after the whole load against after the first burst: RSS within %.1f MiB, PSS within %.1f MiB "
                     "(%+.1f / %+.1f)" % (abs(mib(end["Rss"] - first["Rss"])), abs(mib(end["Pss"] - first["Pss"])),
                                          mib(end["Rss"] - first["Rss"]), mib(end["Pss"] - first["Pss"])))
    if failure:
        problems.insert(0, failure)
    return "\n".join(lines), problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="small numbers, to see that it all runs")
    parser.add_argument("--build-dir", default=os.environ.get("ORMENTAPLAN_BENCH_BUILD_DIR", str(ROOT / "build-bench")),
                        help="the benchmark build (default ./build-bench, as bench/run.sh)")
    parser.add_argument("--no-build", action="store_true", help="use the benchmark program as built")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="build jobs")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                        help="override a page parameter (calls, bursts, events, window, body, ways, stall)")
    parser.add_argument("--json", help="also write every step's report and memory sample to this file")
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = pathlib.Path(options.build_dir).resolve()
    binary = harness.benchmark_program(build_dir, not options.no_build, options.jobs)

    query = dict(SMOKE if options.smoke else FULL)
    for setting in options.set:
        name, _, value = setting.partition("=")
        if name not in query or not value.isdigit():
            raise SystemExit("--set takes NAME=NUMBER with NAME one of " + ", ".join(query))
        query[name] = int(value)
    # The driver gives up a little after the page would.
    stall_s = query["stall"] / 1000 + 30

    state = pathlib.Path(tempfile.mkdtemp(prefix="ormentaplan-load."))
    site = LoadSite()
    threading.Thread(target=site.serve_forever, daemon=True).start()
    try:
        with harness.Session(state):
            began = time.monotonic()
            run, failure = run_load(site, binary, state / "home", query, stall_s)
            took = time.monotonic() - began
    finally:
        site.shutdown()
        shutil.rmtree(state, ignore_errors=True)

    text, problems = report(run, failure, query)
    print(text)
    print("took %.1f s" % took)
    if options.json:
        pathlib.Path(options.json).write_text(json.dumps({"steps": run.steps, "samples": run.samples}, indent=1))
    if problems:
        print("\n".join(["", "Problems:"] + problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
