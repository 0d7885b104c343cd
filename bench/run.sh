#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmark programs and prints our figures beside the bare engine window's, then the
# perceived start (bench/perceived.py: first frame and first content on screen).
#   bench/run.sh [--smoke] [--runs N] [--verbose] [--json FILE] [--fresh-home]
#                [--before REF|CONFIG] [--build-dir DIR] [--no-build] [--perceived | --no-perceived]
# --perceived runs only the perceived start, --no-perceived leaves it out.
# The build goes to ./build-bench (or --build-dir, or $ORMENTAPLAN_BENCH_BUILD_DIR). Without a
# $DISPLAY the harness starts its own Xvfb, without a session bus its own dbus-daemon.
# --before measures another build of the program in the same runs: a bench-config.json of a
# build tree, or a git revision, whose tree is exported and built in ./build-bench-before/<commit>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORMENTAPLAN_BENCH_BUILD_DIR:-$root/build-bench}
build_first=1
before=""
perceived=both
args=()
perceived_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --perceived) perceived=only; shift ;;
    --no-perceived) perceived=none; shift ;;
    --smoke|--verbose) args+=("$1"); perceived_args+=("$1"); shift ;;
    --runs) args+=("$1" "$2"); perceived_args+=("$1" "$2"); shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --no-build) build_first=0; shift ;;
    --before) before=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

build_bench() {
  cmake -S "$1" -B "$2" -DORMENTAPLAN_BUILD_BENCH=ON "${@:3}" >/dev/null
  cmake --build "$2" -j "${JOBS:-$(nproc)}" --target ormentaplan-desktop-bench ormentaplan-bench-baseline >/dev/null
}

if [ -n "$before" ]; then
  if [ ! -f "$before" ]; then
    commit=$(git -C "$root" rev-parse --verify --quiet "$before^{commit}") ||
      { echo "bench/run.sh: --before $before is neither a file nor a git revision" >&2; exit 2; }
    before_dir="$root/build-bench-before/$commit"
    if [ ! -f "$before_dir/source/CMakeLists.txt" ]; then
      rm -rf "$before_dir/source"
      mkdir -p "$before_dir/source"
      git -C "$root" archive "$commit" | tar -x -C "$before_dir/source"
    fi
    build_bench "$before_dir/source" "$before_dir/build" -DORMENTAPLAN_BUILD_TESTS=OFF
    before="$before_dir/build/bench/bench-config.json"
  fi
  args+=(--before "$before")
fi

if [ "$build_first" = 1 ]; then
  build_bench "$root" "$build"
fi
if [ "$perceived" != only ]; then
  python3 "$root/bench/harness.py" --config "$build/bench/bench-config.json" "${args[@]}"
fi
if [ "$perceived" != none ]; then
  echo
  python3 "$root/bench/perceived.py" --no-build --build-dir "$build" "${perceived_args[@]}"
fi
