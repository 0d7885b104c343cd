#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Downloads, verifies and installs a large signed release with the program, beside curl + minisign.

One loopback HTTPS server (its own CA, made here with openssl) serves a release of --size MiB
and an update manifest for it. The program (the updater's test build, which carries the build
tree's test release key) runs under WebKitWebDriver on the X display; a local page calls check,
then download with a channel (every progress message reaches the page), then install over an
AppImage in a temporary folder. The pair it is measured against fetches the same file from the
same server with `curl -o file` and checks it with `minisign -V`. Runs alternate; the figures
printed are medians, and the ratios are ours / the pair's. Nothing here passes or fails on time.

Memory: the peak resident set of the program's own process is reset just before the download
and read after the install; its growth over the resident set before is set against the file size.

Standard library only. Needs a build with tests (for the program and the key): run it as
  bench/update_download.py [--build-dir build] [--size MIB] [--runs N] [--smoke]
"""

import argparse
import base64
import http.server
import json
import os
import pathlib
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
MIB = 1024 * 1024
PROGRAM = "tests/features/updater/ormentaplan-desktop-updater-e2e"
KEY_DIR = "tests/features/updater/release-key"

sys.path.insert(0, str(HERE))
from harness import Session  # noqa: E402  the X display and session bus, as the main harness does


def run(argv, **kwargs):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def make_ca(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    (folder / "server.ext").write_text(
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run(["openssl", "req", "-x509", *ec, "-keyout", folder / "ca.key", "-out", folder / "ca.pem",
         "-days", "2", "-subj", "/CN=Benchmark CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", *ec, "-keyout", folder / "server.key", "-out", folder / "server.csr",
         "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", folder / "server.csr", "-CA", folder / "ca.pem",
         "-CAkey", folder / "ca.key", "-CAcreateserial", "-days", "2", "-out", folder / "server.pem",
         "-extfile", folder / "server.ext"])


class Routes:
    def __init__(self):
        self.files = {}   # path -> file on disk
        self.pages = {}   # path -> (content type, bytes)


def serve(routes, context=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path in routes.files:
                file = routes.files[path]
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(file.stat().st_size))
                self.end_headers()
                with open(file, "rb") as source:
                    while block := source.read(MIB):
                        self.wfile.write(block)
                return
            kind, body = routes.pages.get(path, ("text/plain", b"not found"))
            self.send_response(200 if path in routes.pages else 404)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class WebDriver:
    def __init__(self, env, logs):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.log = open(logs / "webdriver.log", "wb")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.port, "--host=127.0.0.1"], env=env,
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.request("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("WebKitWebDriver did not start")
                time.sleep(0.05)
        self.session = None

    def request(self, method, path, body=None, timeout=900):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                         method=method, headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=timeout) as response:
            return json.loads(response.read())["value"]

    def start(self, binary):
        reply = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": []}}}})
        self.session = reply["sessionId"]
        self.request("POST", "/session/%s/timeouts" % self.session, {"script": 900_000})

    def navigate(self, url):
        self.request("POST", "/session/%s/url" % self.session, {"url": url})

    def execute(self, script, args=(), asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.request("POST", "/session/%s/execute/%s" % (self.session, kind),
                            {"script": script, "args": list(args)})

    def close(self):
        if self.session:
            try:
                self.request("DELETE", "/session/" + self.session, timeout=30)
            except OSError:
                pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


CHECK_SCRIPT = """
const done = arguments[arguments.length - 1];
window.__SHELL_INTERNALS__.invoke('plugin:updater|check', {})
  .then((update) => done({ ok: update && update.rid }), (error) => done({ err: String(error) }));
"""

# Download (every progress message reaches this page), then install; times in milliseconds.
UPDATE_SCRIPT = """
const [rid] = arguments;
const done = arguments[arguments.length - 1];
const internals = window.__SHELL_INTERNALS__;
let messages = 0, received = 0, finished = null;
const channel = internals.transformCallback((m) => {
  if (m.end) return;
  messages += 1;
  if (m.message.event === 'Progress') received += m.message.data.chunkLength;
  if (m.message.event === 'Finished') finished = performance.now() - started;
});
const started = performance.now();
internals.invoke('plugin:updater|download', { rid, onEvent: '__CHANNEL__:' + channel })
  .then((bytesRid) => {
    const downloaded = performance.now();
    return internals.invoke('plugin:updater|install', { updateRid: rid, bytesRid })
      .then(() => done({ download: downloaded - started, install: performance.now() - downloaded,
                         messages, received, finished }));
  })
  .catch((error) => done({ err: String(error) }));
"""


def sign_release(release, secret_key, work):
    """Signs `release` with the test release key; returns the manifest's base64 signature."""
    run(["minisign", "-S", "-s", secret_key, "-m", release, "-x", work / "release.minisig",
         "-t", "benchmark release"])
    return base64.b64encode((work / "release.minisig").read_bytes()).decode()


def server_context(work):
    """The TLS context of the loopback servers, with the certificate make_ca issued."""
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(work / "server.pem", work / "server.key")
    return context


def user_environment(work, site, origin, folders=()):
    """A user of the program's own under work/user (with `folders` beside the XDG ones) who trusts
    the test CA, and the hosted site and update endpoint on loopback: (user folder, environment)."""
    home = work / "user"
    for name in ("home", "data", "config", "cache", "tmp", "logs", *folders):
        (home / name).mkdir(parents=True)
    env = dict(os.environ)
    for name in ("APPDIR", "APPIMAGE", "WAYLAND_DISPLAY", "http_proxy", "https_proxy",
                 "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    env.update({
        "HOME": str(home / "home"), "XDG_DATA_HOME": str(home / "data"),
        "XDG_CONFIG_HOME": str(home / "config"), "XDG_CACHE_HOME": str(home / "cache"),
        "TMPDIR": str(home / "tmp"), "NO_AT_BRIDGE": "1", "SHELL_WEBVIEW_AUTOMATION": "true",
        "SSL_CERT_FILE": str(work / "ca.pem"),
        "ORMENTAPLAN_TEST_SITE_ORIGIN": "http://127.0.0.1:%d" % site.server_address[1],
        "ORMENTAPLAN_TEST_UPDATER_ENDPOINT":
            origin + "/api/v1/desktop-update/{{target}}/{{current_version}}",
    })
    return home, env


def check_from_local_page(driver, program):
    """Starts the program under `driver`, opens a local page and checks for the update: its rid."""
    driver.start(str(program))
    driver.navigate("shell://localhost/blank")
    deadline = time.monotonic() + 30
    while not driver.execute("return !!window.__SHELL_INTERNALS__"):
        if time.monotonic() > deadline:
            raise SystemExit("the local page did not load")
        time.sleep(0.05)
    checked = driver.execute(CHECK_SCRIPT, asynchronous=True)
    if "ok" not in checked or not checked["ok"]:
        raise SystemExit("check failed: %s" % checked)
    return checked["ok"]


def program_pid(driver_pid):
    for task in pathlib.Path("/proc/%d/task" % driver_pid).iterdir():
        children = (task / "children").read_text().split()
        if children:
            return int(children[0])
    raise SystemExit("the program is not running under the driver")


def status_kib(pid, field):
    for line in pathlib.Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise SystemExit("no %s for process %d" % (field, pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(HERE.parent / "build"))
    parser.add_argument("--size", type=int, default=256, help="release size in MiB")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--smoke", action="store_true", help="one run of 16 MiB")
    args = parser.parse_args()
    if args.smoke:
        args.size, args.runs = 16, 1
    build = pathlib.Path(args.build_dir).resolve()
    program = build / PROGRAM
    secret_key, public_key = build / KEY_DIR / "release.key", build / KEY_DIR / "release.pub"
    for needed in (program, secret_key, public_key):
        if not needed.exists():
            raise SystemExit("%s is missing: build the tree with tests first" % needed)

    work = pathlib.Path(tempfile.mkdtemp(prefix="update-bench-"))
    driver = None
    try:
        make_ca(work)
        release = work / "release.AppImage"
        with open(release, "wb") as out:
            for _ in range(args.size):
                out.write(os.urandom(MIB))
        signature = sign_release(release, secret_key, work)
        context = server_context(work)
        routes = Routes()
        endpoint = serve(routes, context)
        origin = "https://127.0.0.1:%d" % endpoint.server_address[1]
        routes.files["/release.AppImage"] = release
        manifest = {"version": "9.0.0", "platforms": {"linux-x86_64": {
            "url": origin + "/release.AppImage", "signature": signature}}}
        routes.pages["/api/v1/desktop-update/linux/0.1.0"] = (
            "application/json", json.dumps(manifest).encode())
        site_routes = Routes()
        site_routes.pages["/"] = ("text/html", b"<!doctype html><title>Hosted</title>")
        site = serve(site_routes)

        home, env = user_environment(work, site, origin, folders=("apps",))
        appimage = home / "apps" / "Ormentaplan.AppImage"
        env["APPIMAGE"] = str(appimage)

        with Session(None):
            env["DISPLAY"] = os.environ["DISPLAY"]
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
            driver = WebDriver(env, home / "logs")
            rid = check_from_local_page(driver, program)
            pid = program_pid(driver.process.pid)

            figures = {key: [] for key in ("ours", "install", "pair", "time", "memory")}
            size = release.stat().st_size
            for index in range(args.runs):
                appimage.write_bytes(b"old image")
                appimage.chmod(0o755)
                before = status_kib(pid, "VmRSS")
                pathlib.Path("/proc/%d/clear_refs" % pid).write_text("5")
                result = driver.execute(UPDATE_SCRIPT, [rid], asynchronous=True)
                peak = status_kib(pid, "VmHWM")
                if "err" in result:
                    raise SystemExit("update failed: %s" % result["err"])
                if result["received"] != size or appimage.stat().st_size != size:
                    raise SystemExit("the program installed %d of %d bytes"
                                     % (appimage.stat().st_size, size))

                copy = work / "curl-copy"
                started = time.monotonic()
                run(["curl", "-sS", "--noproxy", "*", "--cacert", work / "ca.pem", "-o", copy,
                     origin + "/release.AppImage"])
                run(["minisign", "-V", "-q", "-p", public_key, "-m", copy,
                     "-x", work / "release.minisig"])
                pair = (time.monotonic() - started) * 1000
                copy.unlink()

                growth = max(0, peak - before) * 1024
                figures["ours"].append(result["download"])
                figures["install"].append(result["install"])
                figures["pair"].append(pair)
                figures["time"].append(result["download"] / pair)
                figures["memory"].append(growth / size)
                print("run %d: download+verify %.0f ms (%d messages, Finished reached the page at "
                      "%.0f ms), install %.0f ms; curl+minisign %.0f ms; peak RSS growth %.0f MiB"
                      % (index + 1, result["download"], result["messages"], result["finished"] or -1,
                         result["install"], pair, growth / MIB), flush=True)

        median = {key: statistics.median(values) for key, values in figures.items()}
        print()
        print("release %d MiB, %d run(s), medians:" % (args.size, args.runs))
        print("  download + verify     %8.0f ms   curl -o + minisign -V %8.0f ms   ratio %.2f"
              "   (target <= 1.10)" % (median["ours"], median["pair"], median["time"]))
        print("  install               %8.0f ms" % median["install"])
        print("  peak RSS growth / file size during download + install: %.2f   (target <= 1.10)"
              % median["memory"])
    finally:
        if driver:
            driver.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
