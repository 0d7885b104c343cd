#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks a Debian package of the program as a distribution would: lintian with no errors, then
# `apt-get install ./package.deb` into a throw-away copy of this system (an overlay of / in a
# private mount namespace, so the real system is left as it was), `--version` of the installed
# program, and a start of its window under a private X server and session bus. Needs root.
#
#   scripts/check-deb.sh build-release/package/ormentaplan-desktop_0.1.0_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "${1:?usage: check-deb.sh PACKAGE.deb}")
[ -f "$deb" ] || { echo "check-deb: no $deb" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=PATH "$0" "$@"

echo "lintian $(basename "$deb")"
lintian --fail-on error --display-level ">=warning" "$deb"

source "$root/scripts/private-session.sh"
private_session deb 1280x1024x24

# What the package's program is: the Debian package's bundle kind, so its updates go through
# dpkg, and no run path of the AppImage's. The stripped program has no symbol for its marker; the
# marker is the one kind whose text it holds twice (once in its table of kinds, once as itself).
dpkg-deb -x "$deb" "$state/contents"
marker=$(grep -a -o '__SHELL_BUNDLE_TYPE_VAR_[A-Z]*' "$state/contents/usr/bin/ormentaplan-desktop" |
         sort | uniq -d)
[ "$marker" = __SHELL_BUNDLE_TYPE_VAR_DEB ] || { echo "check-deb: the program's bundle kind is ${marker:-unknown}" >&2; exit 1; }
while IFS= read -r -d '' file; do
  if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)'; then
    echo "check-deb: ${file#"$state/contents"} has a run path" >&2
    exit 1
  fi
done < <(find "$state/contents/usr" -type f \( -path '*/bin/*' -o -name '*.so' \) -print0)
echo "bundle kind $marker, no run paths"

# The copy: the overlay's changes live in a tmpfs of the namespace and go with it.
cat >"$state/in-copy.sh" <<'EOF'
set -euo pipefail
state=$1 deb=$2
mount -t tmpfs tmpfs "$state/overlay"
mkdir -p "$state/overlay"/{upper,work,merged}
mount -t overlay overlay -o "lowerdir=/,upperdir=$state/overlay/upper,workdir=$state/overlay/work" \
  "$state/overlay/merged"
copy="$state/overlay/merged"
for dir in proc sys dev tmp; do mount --rbind "/$dir" "$copy/$dir"; done
cp "$deb" "$copy/root/package.deb"
echo "apt-get install ./$(basename "$deb") into a copy of the system"
chroot "$copy" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  /root/package.deb >"$state/apt.log" 2>&1 || { cat "$state/apt.log" >&2; exit 1; }
chroot "$copy" dpkg-query -W -f='${Package} ${Version} ${Status}\n' ormentaplan-desktop
version=$(chroot "$copy" /usr/bin/ormentaplan-desktop --version)
echo "$version"
grep -q '^Licence: Apache License 2.0' <<<"$version" || { echo "check-deb: no licence line" >&2; exit 1; }
[ -f "$copy/usr/share/doc/ormentaplan-desktop/copyright" ] || { echo "check-deb: no copyright" >&2; exit 1; }
grep -qx 'Exec=/usr/bin/ormentaplan-desktop %u' "$copy/usr/share/applications/com.ormentaplan.desktop.desktop" ||
  { echo "check-deb: the menu entry does not name /usr/bin/ormentaplan-desktop" >&2; exit 1; }

# The installed program opens its window (no network here: it shows its own offline page).
chroot "$copy" /usr/bin/ormentaplan-desktop >"$state/program.out" 2>"$state/program.err" &
program=$!
if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ormentaplan$' | head -n1) ||
   [ -z "$window" ]; then
  kill "$program" 2>/dev/null || true
  echo "check-deb: the installed program showed no window" >&2
  cat "$state/program.err" >&2
  exit 1
fi
echo "the installed program shows its window ($window)"
kill "$program"
wait "$program" 2>/dev/null || true
EOF
mkdir -p "$state/overlay"
unshare --mount --propagation private bash "$state/in-copy.sh" "$state" "$deb"
echo "check-deb: $(basename "$deb") passes"
