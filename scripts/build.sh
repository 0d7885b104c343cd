#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds into ./build (or $ORMENTAPLAN_BUILD_DIR). Extra arguments go to cmake.
# ORMENTAPLAN_WERROR=ON in the environment turns warnings into errors (CI sets it);
# ORMENTAPLAN_JOBS sets how many jobs build at once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORMENTAPLAN_BUILD_DIR:-$root/build}
settings=()
if [ -n "${ORMENTAPLAN_WERROR:-}" ]; then settings+=("-DORMENTAPLAN_WERROR=$ORMENTAPLAN_WERROR"); fi
cmake -S "$root" -B "$build" "${settings[@]}" "$@" >/dev/null
cmake --build "$build" -j "${ORMENTAPLAN_JOBS:-$(nproc)}"
