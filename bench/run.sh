#!/usr/bin/env bash
# Builds the benchmark programs and prints our figures beside the bare engine window's.
#   bench/run.sh [--smoke] [--runs N] [--verbose] [--json FILE] [--fresh-home]
#                [--build-dir DIR] [--no-build]
# The build goes to ./build-bench (or --build-dir, or $ORMENTAPLAN_BENCH_BUILD_DIR). Without a
# $DISPLAY the harness starts its own Xvfb, without a session bus its own dbus-daemon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORMENTAPLAN_BENCH_BUILD_DIR:-$root/build-bench}
build_first=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --no-build) build_first=0; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ "$build_first" = 1 ]; then
  cmake -S "$root" -B "$build" -DORMENTAPLAN_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target ormentaplan-desktop-bench ormentaplan-bench-baseline >/dev/null
fi
exec python3 "$root/bench/harness.py" --config "$build/bench/bench-config.json" "${args[@]}"
