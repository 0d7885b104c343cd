#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes a screenshot of the program's window on a private X server and session bus.
#
#   scripts/screenshot.sh OUT.png              the window showing a stand-in for the hosted site
#   scripts/screenshot.sh OUT.png --offline    the product build with no network at all
#   scripts/screenshot.sh OUT.png --certificate  the stand-in site over HTTPS with a certificate
#                                                nobody trusts
#   scripts/screenshot.sh OUT.png --hung       a site that takes the connection and never answers
#   scripts/screenshot.sh OUT.png --crash      the stand-in site whose page keeps crashing
#   ... --dark                                 any of these under a desktop that prefers dark
#
# All but --offline run the end-to-end test build (ORMENTAPLAN_BUILD_TESTS, the default),
# which takes its site origin from the environment, against docs/screenshot-site served on
# loopback (--certificate with a self-signed certificate made for the run). --offline
# runs the product build in a network namespace of its own with only loopback up (needs root, or
# unprivileged user namespaces), so the window shows what a user without a connection sees.
# --dark sets the desktop's colour scheme to prefer-dark through a GSettings key file.
# The picture is the window's content as the web engine draws it (a WebDriver screenshot of the
# main window's web view, which fills the window). Builds what is missing in ORMENTAPLAN_BUILD_DIR
# (default ./build); every file it writes besides OUT.png lives in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORMENTAPLAN_BUILD_DIR:-$root/build}

usage() {
  echo "usage: scripts/screenshot.sh OUT.png [--offline | --certificate | --hung | --crash] [--dark]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 3 ] || usage
out=$1 mode=site dark=0
case "$out" in -*) usage ;; esac
shift
for option in "$@"; do
  case "$option" in
    --offline | --certificate | --hung | --crash)
      [ "$mode" = site ] || usage
      mode=${option#--} ;;
    --dark) dark=1 ;;
    *) usage ;;
  esac
done
offline=0
[ "$mode" = offline ] && offline=1
out=$(realpath -m -- "$out")
[ -d "$(dirname "$out")" ] || { echo "screenshot: no folder $(dirname "$out")" >&2; exit 1; }

if [ "$offline" = 1 ] && [ -z "${ORMENTAPLAN_SCREENSHOT_NETNS:-}" ]; then
  [ -x "$build/app/ormentaplan-desktop" ] || cmake --build "$build" -j3 --target ormentaplan-desktop
  netns=(unshare -n)
  [ "$(id -u)" -eq 0 ] || netns=(unshare -rn)
  extra=()
  [ "$dark" = 1 ] && extra=(--dark)
  exec "${netns[@]}" env ORMENTAPLAN_SCREENSHOT_NETNS=1 bash -c \
    'ip link set lo up 2>/dev/null || true; exec "$0" "$@"' "$0" "$out" --offline "${extra[@]}"
fi

if [ "$offline" = 1 ]; then
  program="$build/app/ormentaplan-desktop"
else
  program="$build/tests/e2e/ormentaplan-desktop-e2e"
  [ -x "$program" ] || cmake --build "$build" -j3 --target ormentaplan-desktop-e2e
fi
[ -x "$program" ] || { echo "screenshot: $program is not built" >&2; exit 1; }

source "$root/scripts/private-session.sh"
private_session screenshot 1600x1000x24
if [ "$dark" = 1 ]; then
  export GSETTINGS_BACKEND=keyfile
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf '[org/gnome/desktop/interface]\ncolor-scheme=%s\n' "'prefer-dark'" \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
fi

# The stand-in site, the driver and the session, in one process that stops them when it ends.
python3 - "$program" "$out" "$offline" "$root/docs/screenshot-site" "$state" "$mode" <<'EOF'
import base64, functools, http.server, json, os, signal, socket, ssl, subprocess, sys, threading
import time, urllib.request

program, out, offline, site_dir, state = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4], sys.argv[5]
mode = sys.argv[6]
certificate = mode == "certificate"
env = dict(os.environ, SHELL_WEBVIEW_AUTOMATION="true")

if mode == "hung":
    # Connections are taken by the kernel and never read: the site hangs until the limit.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = f"http://127.0.0.1:{silent.getsockname()[1]}"
    env["ORMENTAPLAN_TEST_COMMIT_LIMIT_MS"] = "3000"
    env["ORMENTAPLAN_TEST_FIRST_RETRY_MS"] = "3600000"
elif not offline:
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass
    site = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                           functools.partial(Quiet, directory=site_dir))
    scheme = "http"
    if certificate:
        # Signed by nobody the system trusts, as behind a proxy that intercepts connections.
        key, cert = os.path.join(state, "site.key"), os.path.join(state, "site.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        site.socket = context.wrap_socket(site.socket, server_side=True)
        scheme = "https"
    threading.Thread(target=site.serve_forever, daemon=True).start()
    env["ORMENTAPLAN_TEST_SITE_ORIGIN"] = f"{scheme}://127.0.0.1:{site.server_address[1]}"

with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
log = open(os.path.join(state, "webdriver.log"), "wb")
driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log, stderr=log)

def call(method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        return json.load(answer)["value"]

try:
    for _ in range(200):
        try:
            call("GET", "/status", timeout=2)
            break
        except OSError:
            time.sleep(0.05)
    session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": program, "args": []}}}})["sessionId"]
    # Wait for the first page the window loads (the site, or the engine's answer when it cannot).
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        url = call("GET", f"/session/{session}/url")
        state_now = call("POST", f"/session/{session}/execute/sync",
                         {"script": "return document.readyState", "args": []})
        if url not in ("", "about:blank") and state_now == "complete":
            break
        time.sleep(0.2)
    else:
        sys.exit("screenshot: the window did not finish loading a page")
    if mode == "hung":
        # The first page is our own, once the limit is over.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not call("POST", f"/session/{session}/execute/sync", {
                "script": "return !!document.getElementById('retry')", "args": []}):
            time.sleep(0.2)
    if mode == "crash":
        # The page's web process ends four times within a minute: our page takes its place.
        def parent_of(pid):
            with open(f"/proc/{pid}/stat") as stat:
                return int(stat.read().rsplit(")", 1)[1].split()[1])
        def ours(pid):
            # Only the web processes of the program this run started.
            for _ in range(64):
                if pid == driver.pid:
                    return True
                if pid <= 1:
                    return False
                pid = parent_of(pid)
            return False
        def web_processes():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/comm") as comm:
                        if comm.read().startswith("WebKitWebProces") and ours(int(pid)):
                            found.append(int(pid))
                except OSError:
                    pass
            return found
        for _ in range(4):
            for pid in web_processes():
                os.kill(pid, signal.SIGKILL)
            time.sleep(1.5)
        # The driver loses the page with its process, so the screen itself is the picture.
        time.sleep(4)
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ormentaplan$"],
                                 capture_output=True, text=True).stdout.split()
        if not windows:
            sys.exit("screenshot: the window is gone")
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", windows[0]],
            capture_output=True, text=True, check=True).stdout.split())
        capture = ("import sys, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk;"
                   "x, y, w, h = map(int, sys.argv[2:]);"
                   "Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)"
                   ".savev(sys.argv[1], 'png', [], [])")
        subprocess.run(["/usr/bin/python3", "-c", capture, out, geometry["X"], geometry["Y"],
                        geometry["WIDTH"], geometry["HEIGHT"]], check=True)
        print(f"screenshot: {out} of the crash page")
        sys.exit(0)
    time.sleep(1.5)  # let the last frame paint
    png = base64.b64decode(call("GET", f"/session/{session}/screenshot"))
    with open(out, "wb") as file:
        file.write(png)
    print(f"screenshot: {out} ({len(png)} bytes) of {url}")
    call("DELETE", f"/session/{session}")
finally:
    driver.terminate()
    try:
        driver.wait(10)
    except subprocess.TimeoutExpired:
        driver.kill()
EOF
