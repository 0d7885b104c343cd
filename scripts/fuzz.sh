#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (clang 14, address + undefined) into ./build-fuzz and runs each on a
# scratch copy of its seed corpus in tests/fuzz/corpus. Prints executions per second, corpus size
# and coverage per target; exits non-zero when any target finds a crash, a leak or a broken
# property (the input is kept under build-fuzz/findings/<target>/).
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [--keep] [target...]   N seconds each (default 60),
#                                                                    J targets at once (default 1)
#   scripts/fuzz.sh --smoke                                          a few seconds each, for CI
# --keep leaves the grown corpora in a folder it names instead of deleting them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORMENTAPLAN_FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus_root="$root/tests/fuzz/corpus"
seconds=60
jobs=1
keep=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --smoke) seconds=5; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$corpus_root"/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  if [ ! -d "$corpus_root/$t" ]; then echo "no such fuzz target: $t" >&2; exit 2; fi
done

# Only this build needs clang and its fuzzer run-time, so they are installed here, not by
# install-deps.sh.
needed=()
command -v clang++-14 >/dev/null || needed+=(clang-14)
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed" ||
  needed+=(libclang-rt-14-dev)
if [ ${#needed[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${needed[@]}"
fi

settings=()
if [ -n "${ORMENTAPLAN_WERROR:-}" ]; then settings+=("-DORMENTAPLAN_WERROR=$ORMENTAPLAN_WERROR"); fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DORMENTAPLAN_BUILD_FUZZ=ON \
  -DORMENTAPLAN_BUILD_TESTS=OFF -DORMENTAPLAN_BUILD_BENCH=OFF "${settings[@]}" >/dev/null
cmake --build "$build" -j "${ORMENTAPLAN_BUILD_JOBS:-$(nproc)}" --target fuzz_targets

work=$(mktemp -d)
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$work"' EXIT; fi

run_target() {
  local t=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  cp -r "$corpus_root/$t/." "$dir/corpus/"
  local rc=0
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=0
printf '%-18s %10s %8s %8s %8s  %s\n' target exec/s corpus cov ft result
for t in "${targets[@]}"; do
  dir="$work/$t"
  rc=$(cat "$dir/rc")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  size=$(find "$dir/corpus" -type f | wc -l)
  result=ok
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$dir/findings")" ]; then
    result="FINDING (exit $rc)"
    failed=1
    mkdir -p "$build/findings/$t"
    cp -r "$dir/findings/." "$build/findings/$t/"
    cp "$dir/log" "$build/findings/$t/log"
  fi
  printf '%-18s %10s %8s %8s %8s  %s\n' "$t" "${rate:-?}" "$size" "${cov:-?}" "${ft:-?}" "$result"
done
if [ "$keep" -eq 1 ]; then echo "grown corpora: $work/<target>/corpus"; fi
if [ "$failed" -ne 0 ]; then
  echo "findings and logs: $build/findings/" >&2
  exit 1
fi
