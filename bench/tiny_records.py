#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A release served one byte per TLS record, and how the program's page keeps answering meanwhile.

One loopback HTTPS server (its own CA, made here with openssl) serves a signed release of
--size bytes, writing every byte as a TLS record of its own, so the download reports up to one
Progress message per byte (those the page has not taken yet are merged). While the program (the updater's test build under WebKitWebDriver)
downloads it from a local page, the same page calls plugin:app|version one call after another
and keeps the longest round trip. The baseline, measured in the same run, is the same stream
of calls with no download going on. Printed: the longest round trip during the download and
its ratio to the idle one, the download's time beside the time the server needed to send the
body, and the growth of the UI process's peak resident set during the download. Nothing here
passes or fails on time.

Standard library only. Needs a build with tests: run it as
  bench/tiny_records.py [--build-dir build] [--size BYTES] [--runs N] [--smoke]
"""

import argparse
import json
import os
import pathlib
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from harness import Session  # noqa: E402
from update_download import (KEY_DIR, PROGRAM, Routes, WebDriver, check_from_local_page,  # noqa: E402
                             make_ca, program_pid, serve, server_context, sign_release, status_kib,
                             user_environment)

# Calls plugin:app|version back to back for `idleMs`, or for as long as the download runs.
ROUND_TRIP_SCRIPT = """
const [rid, idleMs] = arguments;
const done = arguments[arguments.length - 1];
const internals = window.__SHELL_INTERNALS__;
let longest = 0, calls = 0, running = true, messages = 0, received = 0, inOrder = true;
const loop = () => {
  const asked = performance.now();
  internals.invoke('plugin:app|version').then(() => {
    longest = Math.max(longest, performance.now() - asked);
    calls += 1;
    if (running) loop();
  });
};
loop();
if (rid === null) {
  setTimeout(() => { running = false; done({ longest, calls }); }, idleMs);
} else {
  const channel = internals.transformCallback((m) => {
    if (m.end) return;
    if (m.index !== messages) inOrder = false;
    messages += 1;
    if (m.message.event === 'Progress') received += m.message.data.chunkLength;
  });
  const started = performance.now();
  internals.invoke('plugin:updater|download', { rid, onEvent: '__CHANNEL__:' + channel })
    .then(() => ({}), (error) => ({ err: String(error) }))
    .then((outcome) => {
      running = false;
      done(Object.assign(outcome, { longest, calls, messages, received, inOrder,
                                    download: performance.now() - started }));
    });
}
"""


def serve_trickle(context, body, sent_ms):
    """Answers every request with `body`, one byte per TLS record; records the sending time."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def one(connection):
        try:
            with context.wrap_socket(connection, server_side=True) as tls:
                request = b""
                while b"\r\n\r\n" not in request:
                    piece = tls.recv(4096)
                    if not piece:
                        return
                    request += piece
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                            % len(body))
                started = time.monotonic()
                view = memoryview(body)
                for at in range(len(body)):
                    tls.sendall(view[at:at + 1])
                sent_ms.append((time.monotonic() - started) * 1000)
        except OSError:
            pass

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=one, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(HERE.parent / "build"))
    parser.add_argument("--size", type=int, default=1_000_000, help="release size in bytes")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--smoke", action="store_true", help="one run of 20,000 bytes")
    args = parser.parse_args()
    if args.smoke:
        args.size, args.runs = 20_000, 1
    build = pathlib.Path(args.build_dir).resolve()
    program = build / PROGRAM
    secret_key = build / KEY_DIR / "release.key"
    for needed in (program, secret_key):
        if not needed.exists():
            raise SystemExit("%s is missing: build the tree with tests first" % needed)

    work = pathlib.Path(tempfile.mkdtemp(prefix="tiny-records-"))
    driver = None
    try:
        make_ca(work)
        release = work / "release.AppImage"
        release.write_bytes(os.urandom(args.size))
        signature = sign_release(release, secret_key, work)
        context = server_context(work)
        sent_ms = []
        trickle = "https://127.0.0.1:%d" % serve_trickle(context, release.read_bytes(), sent_ms)
        routes = Routes()
        endpoint = serve(routes, context)
        origin = "https://127.0.0.1:%d" % endpoint.server_address[1]
        manifest = {"version": "9.0.0", "platforms": {"linux-x86_64": {
            "url": trickle + "/release.AppImage", "signature": signature}}}
        routes.pages["/api/v1/desktop-update/linux/0.1.0"] = (
            "application/json", json.dumps(manifest).encode())
        site_routes = Routes()
        site_routes.pages["/"] = ("text/html", b"<!doctype html><title>Hosted</title>")
        site = serve(site_routes)

        home, env = user_environment(work, site, origin)

        with Session(None):
            env["DISPLAY"] = os.environ["DISPLAY"]
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
            driver = WebDriver(env, home / "logs")
            rid = check_from_local_page(driver, program)
            pid = program_pid(driver.process.pid)

            figures = {key: [] for key in ("idle", "busy", "ratio", "download", "sent", "memory")}
            for index in range(args.runs):
                idle = driver.execute(ROUND_TRIP_SCRIPT, [None, 2000], asynchronous=True)
                before = status_kib(pid, "VmRSS")
                pathlib.Path("/proc/%d/clear_refs" % pid).write_text("5")
                busy = driver.execute(ROUND_TRIP_SCRIPT, [rid, 0], asynchronous=True)
                peak = status_kib(pid, "VmHWM")
                if "err" in busy and "signature" not in busy["err"]:
                    raise SystemExit("download failed: %s" % busy["err"])
                if busy["received"] != args.size or not busy["inOrder"]:
                    raise SystemExit("the page got %d of %d bytes (in order: %s)"
                                     % (busy["received"], args.size, busy["inOrder"]))
                growth = max(0, peak - before) / 1024
                figures["idle"].append(idle["longest"])
                figures["busy"].append(busy["longest"])
                figures["ratio"].append(busy["longest"] / max(idle["longest"], 0.001))
                figures["download"].append(busy["download"])
                figures["sent"].append(sent_ms[-1])
                figures["memory"].append(growth)
                print("run %d: %d messages; longest plugin:app|version %.1f ms during the download "
                      "(%d calls), %.1f ms idle (%d calls); download %.0f ms, server sending %.0f ms;"
                      " peak RSS growth %.1f MiB"
                      % (index + 1, busy["messages"], busy["longest"], busy["calls"],
                         idle["longest"], idle["calls"], busy["download"], sent_ms[-1], growth),
                      flush=True)

        median = {key: statistics.median(values) for key, values in figures.items()}
        print()
        print("release %d bytes in one-byte records, %d run(s), medians:" % (args.size, args.runs))
        print("  longest plugin:app|version during the download %8.1f ms   idle %6.1f ms   "
              "ratio %.1f   (target <= 1000 ms)" % (median["busy"], median["idle"], median["ratio"]))
        print("  download %8.0f ms   server sending %8.0f ms   ratio %.2f"
              % (median["download"], median["sent"], median["download"] / median["sent"]))
        print("  UI process peak RSS growth during the download %.1f MiB   (target <= 100 MiB)"
              % median["memory"])
    finally:
        if driver:
            driver.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
