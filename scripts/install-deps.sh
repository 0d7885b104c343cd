#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running the program needs.
# Idempotent: installs only what is missing and refreshes the package lists only then.
set -euo pipefail

packages=(
  # toolchain
  cmake g++ make pkg-config git
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libx11-dev
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev libicu-dev
  libgtest-dev libgmock-dev googletest libfiu-dev
  # run time
  shared-mime-info libglib2.0-bin glib-networking libgl1-mesa-dri dbus dbus-daemon xdg-utils desktop-file-utils fonts-dejavu-core
  ca-certificates
  # the web engine's web-process sandbox
  bubblewrap xdg-dbus-proxy
  # tests and tools
  clang-format xvfb xauth xdotool webkit2gtk-driver minisign openssl patchelf squashfs-tools brotli file
  nodejs fiu-utils bubblewrap
  # installed-file checks: appstreamcli (desktop-file-validate comes with desktop-file-utils)
  appstream
  # the accessibility test: the accessibility bus and a screen reader's view of it
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  # the desktop colour scheme the program follows, read by the tests from a key file
  gsettings-desktop-schemas
  # benchmark harness
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
