#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages that building, testing and running the program need.
#
#   install-deps.sh [build] [test] [run]
#
# With no argument, all three groups. Idempotent: installs only what is missing and refreshes the
# package lists only then. A packager's build needs only `build`; the test suite needs all three.
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libx11-dev
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev libicu-dev
  # embedded as the fallback font of the program's own pages
  fonts-dejavu-core
  # the AppImage's bundle directory: run paths, the bundled xdg-mime, the compiled schemas
  patchelf file xdg-utils libglib2.0-bin
  # the Debian package: dependencies from the libraries' shared-library information
  dpkg-dev
)
test_packages=(
  libgtest-dev libgmock-dev googletest libfiu-dev fiu-utils
  # a private X server and session bus, real input, and the web engine's WebDriver
  xvfb xauth xdotool dbus dbus-daemon webkit2gtk-driver
  # the style check, signed release fixtures, TLS on loopback and the AppImage's squashfs
  clang-format minisign openssl squashfs-tools brotli
  # page-script tests, the layer check and the benchmark harness
  nodejs python3
  # installed-file checks: validators, the manual page, the Debian package
  desktop-file-utils appstream man-db groff-base lintian
  # the German dictionary the spell-checking test marks a word with
  hunspell-de-de
  # what the window shows assistive technology, read by the tests over AT-SPI
  at-spi2-core python3-gi gir1.2-atspi-2.0
  # the desktop colour scheme the program follows, read by the tests from a key file
  gsettings-desktop-schemas
  # message catalogues the bundle tests read and make
  gettext
)
run_packages=(
  shared-mime-info libglib2.0-bin glib-networking libgl1-mesa-dri xdg-utils ca-certificates
  # the web engine's web-process sandbox
  bubblewrap xdg-dbus-proxy
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test run)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=("${build_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    run) packages+=("${run_packages[@]}") ;;
    *) echo "install-deps: unknown group $group (build, test or run)" >&2; exit 2 ;;
  esac
done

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
