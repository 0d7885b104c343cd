#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Run before each release: builds every target with the address and undefined-behaviour
# sanitizers into ./build-asan (or $ORMENTAPLAN_BUILD_DIR) and runs the whole suite against it.
# Not in CI: on 2 cores the sanitizer build alone takes about 40 minutes. Extra arguments go to
# ctest (for example -R Bridge).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export ORMENTAPLAN_BUILD_DIR=${ORMENTAPLAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$ORMENTAPLAN_BUILD_DIR" -DORMENTAPLAN_SANITIZE=address,undefined >/dev/null
exec "$root/scripts/test.sh" "$@"
