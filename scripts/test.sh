#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless: a private X
# server, a private session bus and all state (XDG dirs, HOME, TMPDIR) in a temporary folder.
# Extra arguments go to ctest (for example -R Url).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${ORMENTAPLAN_BUILD_DIR:-$root/build}

state=$(mktemp -d "${TMPDIR:-/tmp}/ormentaplan-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

mkdir -p "$state"/{home,data,config,cache,runtime,tmp}
chmod 700 "$state/runtime"
export HOME="$state/home" XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config"
export XDG_CACHE_HOME="$state/cache" XDG_RUNTIME_DIR="$state/runtime" TMPDIR="$state/tmp"
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset WAYLAND_DISPLAY

# Private X server; -displayfd picks a free display number.
mkfifo "$state/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 30 display <"$state/display" || true
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$state/xvfb.log"; exit 1; }
export DISPLAY=":$display"

# Private session bus.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$state/bus-address" \
  >"$state/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$state/bus-address" ] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$state/bus-address")
export DBUS_SESSION_BUS_ADDRESS

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 "$@"
