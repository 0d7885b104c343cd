# SPDX-License-Identifier: Apache-2.0
# Sourced by scripts that run the program headless: `private_session NAME WxHxD` makes a temporary
# folder ($state) for HOME and the XDG folders, starts a private X server (-displayfd picks a free
# display) and a private session bus, exports DISPLAY and DBUS_SESSION_BUS_ADDRESS, and stops
# both and removes the folder when the calling script exits.
private_session() {
  local name=$1 screen=$2 display=""
  state=$(mktemp -d "${TMPDIR:-/tmp}/ormentaplan-$name.XXXXXX")
  session_pids=()
  trap 'for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        wait 2>/dev/null || true
        rm -rf "$state"' EXIT

  mkdir -p "$state"/{home,data,config,cache,runtime,tmp}
  chmod 700 "$state/runtime"
  export HOME="$state/home" XDG_DATA_HOME="$state/data" XDG_CONFIG_HOME="$state/config"
  export XDG_CACHE_HOME="$state/cache" XDG_RUNTIME_DIR="$state/runtime" TMPDIR="$state/tmp"
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  unset WAYLAND_DISPLAY APPIMAGE APPDIR

  mkfifo "$state/display"
  # -noreset: the server would reset whenever its last client leaves, and a test connecting in
  # that moment would find no display.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  session_pids+=($!)
  read -r -t 30 display <"$state/display" || true
  [ -n "$display" ] || { echo "$name: Xvfb did not start" >&2; cat "$state/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$display"

  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$state/bus-address" \
    >"$state/dbus.log" 2>&1 &
  session_pids+=($!)
  for _ in $(seq 100); do [ -s "$state/bus-address" ] && break; sleep 0.05; done
  [ -s "$state/bus-address" ] || { echo "$name: dbus-daemon did not start" >&2; cat "$state/dbus.log" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$state/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}
