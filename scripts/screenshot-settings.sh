#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the picture of Quillbell's settings window that the README shows: builds the picture
# tool, runs it on a private X server (Xvfb chooses a free display) and writes
# docs/settings-window.png. Usage: scripts/screenshot-settings.sh [BUILD_DIR]
# (default: the "default" preset's build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${1:-}"
if [ -z "$build" ]; then
  ./scripts/install-deps.sh --with-tests
  cmake --preset default >/dev/null
  build=build/default
fi
cmake --build "$build" --target quillbell-settings-screenshot

. scripts/lib/private-x-server.sh
start_private_x_server 1024x768x24

mkdir -p "$root/docs"
QT_QPA_PLATFORM=xcb \
  "$build/alert_app/tests/quillbell-settings-screenshot" "$root/docs/settings-window.png"
echo "wrote docs/settings-window.png"
