#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Large posts to the app-owned scheme from a page that may not call anything, beside the bare window.

A hosted page (and so any site or frame the window shows) can post a body of any size to the
program's ipc scheme without the invoke key. The engine copies such a body into the UI process
before any handler runs; what the program adds on top is measured here against the bare engine
window of bench/baseline, whose scheme handler answers the same posts at once without reading
them (echo://localhost/refuse).

Each run starts one program on a loopback site whose page, once the script has read the UI
process's memory, posts the bodies one after another and reports when it is done. Meanwhile the
script samples the UI process's RSS every 10 ms; the program ticks its main loop every 5 ms and
writes each gap of 25 ms or more (bench/timeline/recorder.hpp). Per program the medians of the
runs: the peak RSS above the reading before the posts, the longest main-loop stall and the time
stalled in all. The targets are ours within bare + 100 MiB and ours' longest stall within
bare + 100 ms. Figures are printed, not checked: the exit status is 1 only when a run failed.

With --posted the page sends posted messages of the same size instead (window.webkit.
messageHandlers: ours a bridge message with a wrong key and an array of that size in its options,
the bare window's echo handler a text without a reply id), waiting a while after each, as nothing
answers them.

  bench/hostile_posts.py [--smoke] [--posted] [--runs N] [--posts N] [--mib N] [--build-dir DIR]
                         [--no-build]
"""

import argparse
import http.server
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import harness  # noqa: E402  (the session and process helpers of the benchmark)

# What a hosted page can send: no invoke key, to a command it may not call anyway.
PAGE = """<!doctype html><title>Hosted</title><body><p id=status>waiting</p><script>
(async () => {
  const params = new URLSearchParams(%(query)s);
  const target = params.get('target');
  const posts = Number(params.get('posts'));
  const size = Number(params.get('mib')) * 1024 * 1024;
  const report = (kind, data) => fetch('/' + kind, { method: 'POST', body: JSON.stringify(data || {}) });
  await fetch('/ready');  // answered once the script has read the memory before the posts
  const answers = [];
  const body = new Uint8Array(size);
  const handler = params.get('handler');
  for (let i = 0; i < posts; i++) {
    document.getElementById('status').textContent = 'post ' + (i + 1);
    if (handler) {
      // A posted message of the same size: ours a bridge message with a wrong key whose options
      // are one long array, which only the full reader takes; the bare window's handler only
      // looks for its reply id.
      const text = handler === 'ipc'
        ? '{"cmd":"plugin:app|version","callback":1,"error":2,"options":{"pad":['
          + '1,'.repeat(size / 2 - 1) + '1]},"__SHELL_INVOKE_KEY__":"wrong"}'
        : 'x'.repeat(size);
      window.webkit.messageHandlers[handler].postMessage(text);
      answers.push('posted');
      // Nothing answers a posted message: give the program the time to read it.
      await new Promise((resolve) => setTimeout(resolve, Number(params.get('settle'))));
      continue;
    }
    try {
      const response = await fetch(target, { method: 'POST', body,
        headers: { 'Content-Type': 'application/octet-stream', 'Shell-Callback': '1', 'Shell-Error': '2' } });
      answers.push(response.status);
    } catch (error) {
      answers.push(String(error));
    }
  }
  await report('done', { answers });
})();
</script>"""

TARGETS = {"ours": "ipc://localhost/plugin%3Aapp%7Cversion", "bare": "echo://localhost/refuse"}
HANDLERS = {"ours": "ipc", "bare": "echo"}


class Run:
    def __init__(self):
        self.ready = threading.Event()  # the page waits for the memory reading
        self.go = threading.Event()
        self.done = threading.Event()
        self.answers = None


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.run = None
        self.query = {}

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


class Handler(harness.SiteHandler):
    def do_GET(self):
        run = self.server.run
        if self.path == "/":
            page = PAGE % {"query": json.dumps(urllib.parse.urlencode(self.server.query))}
            return self.reply(200, page.encode(), "text/html; charset=utf-8")
        if self.path == "/ready" and run:
            run.ready.set()
            run.go.wait(60)
            return self.reply(200)
        return self.reply(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        self.reply(204)
        run = self.server.run
        if self.path == "/done" and run:
            try:
                run.answers = json.loads(body).get("answers")
            except ValueError:
                run.answers = None
            run.done.set()


def rss_kib(pid):
    try:
        for line in pathlib.Path("/proc", str(pid), "status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def stalls_within(path, start_us, end_us):
    """The longest stall and the sum of stalls (ms) that began inside the window."""
    longest = total = 0.0
    try:
        lines = path.read_text().splitlines()
    except OSError:
        lines = []
    for line in lines:
        try:
            at, length = (int(v) for v in line.split("\t"))
        except ValueError:
            continue
        if start_us <= at <= end_us:
            longest = max(longest, length / 1000)
            total += length / 1000
    return longest, total


def run_once(site, program, binary, home, options):
    run = Run()
    site.run = run
    site.query = {"target": TARGETS[program], "posts": options.posts, "mib": options.mib}
    if options.posted:
        site.query.update({"handler": HANDLERS[program], "settle": max(500, options.mib * 12)})
    base = "http://127.0.0.1:%d" % site.server_address[1]
    env = harness.user_environment(home)
    stalls_file = home / ("%s.stalls" % program)
    env["ORMENTAPLAN_BENCH_STALLS"] = str(stalls_file)
    argv = [binary]
    if program == "ours":
        env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = base
    else:
        argv.append(base + "/")
    log = open(home / ("%s.log" % program), "wb")
    process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        if not run.ready.wait(60):
            return {"failure": "the page did not start within 60 s"}
        time.sleep(1.0)  # the load settles
        before = rss_kib(process.pid)
        peak = before
        start_us = time.time() * 1e6
        run.go.set()
        deadline = time.monotonic() + 60 + options.posts * options.mib / 10
        while not run.done.is_set():
            if process.poll() is not None:
                return {"failure": "the program exited with status %d" % process.returncode}
            if time.monotonic() > deadline:
                return {"failure": "the posts did not finish in time"}
            rss = rss_kib(process.pid)
            if rss is not None:
                peak = max(peak, rss)
            time.sleep(0.01)
        end_us = time.time() * 1e6
        longest, total = stalls_within(stalls_file, start_us, end_us)
        return {"extra_mib": (peak - before) / 1024, "longest_ms": longest, "stalled_ms": total,
                "seconds": (end_us - start_us) / 1e6, "answers": run.answers}
    finally:
        run.go.set()
        harness.stop_tree(process)
        log.close()


def median(results, key):
    values = [r[key] for r in results if key in r]
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="one run of two small posts")
    parser.add_argument("--runs", type=int, help="alternating runs of each program (default 3)")
    parser.add_argument("--posts", type=int, help="posts per run (default 6)")
    parser.add_argument("--mib", type=int, help="MiB per post (default 256)")
    parser.add_argument("--build-dir", type=pathlib.Path, default=HERE.parent / "build-bench")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--jobs", type=int)
    parser.add_argument("--posted", action="store_true",
                        help="posted messages (window.webkit.messageHandlers) instead of scheme posts")
    options = parser.parse_args()
    options.runs = options.runs or (1 if options.smoke else 3)
    options.posts = options.posts or (2 if options.smoke else 6)
    options.mib = options.mib or (8 if options.smoke else 256)

    harness.benchmark_program(options.build_dir, not options.no_build, options.jobs, baseline=True)
    config = json.loads((options.build_dir / "bench" / "bench-config.json").read_text())

    results = {"ours": [], "bare": []}
    failed = False
    with tempfile.TemporaryDirectory(prefix="ormentaplan-hostile-") as state:
        state = pathlib.Path(state)
        with harness.Session(state):
            site = Site()
            threading.Thread(target=site.serve_forever, daemon=True).start()
            try:
                for n in range(options.runs):
                    for program in ("bare", "ours"):
                        home = state / ("%s-%d" % (program, n))
                        figures = run_once(site, program, config[program], home, options)
                        if "failure" in figures:
                            failed = True
                            print("%s run %d failed: %s" % (program, n + 1, figures["failure"]))
                        else:
                            results[program].append(figures)
            finally:
                site.shutdown()

    kind = "posted messages" if options.posted else "posts"
    print("Hostile %s: %d x %d MiB without a key, median of %d runs" % (kind, options.posts, options.mib, options.runs))
    rows = [("extra_mib", "peak RSS above the start (MiB)", 100.0),
            ("longest_ms", "longest main-loop stall (ms)", 100.0),
            ("stalled_ms", "main loop stalled in all (ms)", None),
            ("seconds", "time for the posts (s)", None)]
    for key, label, bound in rows:
        ours, bare = median(results["ours"], key), median(results["bare"], key)
        if ours is None or bare is None:
            print("  %-34s  no figures" % label)
            continue
        target = "  target <= bare + %g" % bound if bound is not None else ""
        verdict = ""
        if bound is not None:
            verdict = "  (met)" if ours <= bare + bound else "  (missed)"
        print("  %-34s  ours %9.1f  bare %9.1f  ours - bare %+9.1f%s%s" % (label, ours, bare, ours - bare, target, verdict))
    for program in ("ours", "bare"):
        if results[program]:
            print("  answers (%s, last run): %s" % (program, results[program][-1]["answers"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
