#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (--with-tests), and those of the
# fuzz preset (--with-fuzz: clang, libFuzzer's runtime, the symbolizer for its reports).
# Idempotent: apt-get update and apt-get install run only when a package is actually missing.
set -euo pipefail

build_pkgs=(cmake g++ pkg-config ninja-build clang-format
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-declarative-dev libqt6svg6 qt6-svg-dev dpkg-dev
  libplist-dev libatspi2.0-dev libglib2.0-dev
  libx11-dev libx11-xcb-dev libxi-dev libxrandr-dev libxkbcommon-dev libxkbcommon-x11-dev
  libxcb1-dev libxcb-xinput-dev libxcb-randr0-dev libxcb-xkb-dev
  libsndfile1-dev libpulse-dev libspeechd-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev)
test_pkgs=(xvfb xdotool x11-utils dbus at-spi2-core pulseaudio pulseaudio-utils
  libgtk-3-dev gnome-text-editor featherpad libcap2-bin util-linux locales
  desktop-file-utils appstream shared-mime-info groff-base dunst)
fuzz_pkgs=(clang libclang-rt-14-dev llvm)

want=("${build_pkgs[@]}")
for option in "$@"; do
  case "$option" in
    --with-tests) want+=("${test_pkgs[@]}") ;;
    --with-fuzz) want+=("${fuzz_pkgs[@]}") ;;
    *) echo "usage: $0 [--with-tests] [--with-fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
