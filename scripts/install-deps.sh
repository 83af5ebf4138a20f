#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building the programs needs; with --with-tests also those of
# the tests (GoogleTest, Google Benchmark, GTK 3's headers for a fixture editor, the services the
# tests start), with --with-package those of making the Debian package, with --with-fuzz those of
# the fuzz preset (clang, libFuzzer's runtime, the symbolizer for its reports).
# Idempotent: apt-get update and apt-get install run only when a package is actually missing.
# Installing needs root: run as root, or with sudo where it is there; otherwise it names the
# command to run as root and exits non-zero.
set -euo pipefail

build_pkgs=(cmake g++ pkg-config ninja-build clang-format
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-declarative-dev libqt6svg6 qt6-svg-dev dpkg-dev
  libplist-dev libatspi2.0-dev libglib2.0-dev
  libx11-dev libx11-xcb-dev libxi-dev libxrandr-dev libxkbcommon-dev libxkbcommon-x11-dev
  libxcb1-dev libxcb-xinput-dev libxcb-randr0-dev libxcb-xkb-dev
  libsndfile1-dev libpulse-dev libspeechd-dev nlohmann-json3-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils dbus at-spi2-core pulseaudio pulseaudio-utils
  libgtk-3-dev gnome-text-editor featherpad libcap2-bin util-linux locales
  desktop-file-utils appstream shared-mime-info groff-base dunst openssl speech-dispatcher
  libreoffice-writer libreoffice-calc libreoffice-gtk3
  sway wtype grim qt6-wayland qtwayland5 libgtk-4-dev)
# CPack's Debian generator reads each binary's type with file(1); dpkg-shlibdeps, which finds the
# library dependencies, comes with dpkg-dev among the build packages.
package_pkgs=(file)
fuzz_pkgs=(clang libclang-rt-14-dev llvm)

want=("${build_pkgs[@]}")
for option in "$@"; do
  case "$option" in
    --with-tests) want+=("${test_pkgs[@]}") ;;
    --with-package) want+=("${package_pkgs[@]}") ;;
    --with-fuzz) want+=("${fuzz_pkgs[@]}") ;;
    *) echo "usage: $0 [--with-tests] [--with-package] [--with-fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if [[ " ${missing[*]} " == *" $p "* ]]; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install-deps: installing what is missing needs root, and there is no sudo here." \
      "As root (su -, say), run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
fi

# apt's own lines show what it fetches and sets up as it goes (its progress bars on a terminal);
# each stage ends with a line saying how long it took.
quiet=()
if [ ! -t 1 ]; then quiet=(-q); fi
stage() {
  local name=$1 started=$SECONDS
  shift
  echo "== install-deps: $name" >&2
  "$@"
  echo "== install-deps: $name: done in $((SECONDS - started)) s" >&2
}
echo "== install-deps: installing ${#missing[@]} packages: ${missing[*]}" >&2
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${quiet[@]}")
stage "apt-get update" "${apt[@]}" update
stage "apt-get install" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
