#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs the whole test suite headless: a private X
# server, a private session bus and all state (XDG dirs, HOME, TMPDIR) in a temporary folder.
# Extra arguments go to ctest (for example -R Url).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${ORMENTAPLAN_BUILD_DIR:-$root/build}

source "$root/scripts/private-session.sh"
private_session test 1920x1080x24

ctest --test-dir "$build" --output-on-failure -j "${ORMENTAPLAN_JOBS:-$(nproc)}" --timeout 300 "$@"
