#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Packs a bundle directory into an AppImage: the runtime file followed by a squashfs image of the
# directory, made executable.
#
#   pack-appimage.sh <runtime> <bundle directory> <output file> [<compression>]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: pack-appimage.sh <runtime> <appdir> <output> [<compression>]" >&2; exit 2; }
runtime="$1" appdir="$2" output="$3" compression="${4:-gzip}"
[ -f "$runtime" ] || { echo "pack-appimage: no runtime file $runtime" >&2; exit 1; }
[ -x "$appdir/AppRun" ] || { echo "pack-appimage: $appdir has no AppRun" >&2; exit 1; }

image="$output.squashfs"
rm -f "$image" "$output.partial"
mksquashfs "$appdir" "$image" -root-owned -noappend -comp "$compression" -quiet >/dev/null
cat "$runtime" "$image" >"$output.partial"
rm -f "$image"
chmod 755 "$output.partial"
mv "$output.partial" "$output"
