#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the picture of Lethewin in the settings host that the README shows: builds the picture
# tool, runs it on a private X server (Xvfb chooses a free display) and writes
# docs/lethewin-pane.png. Usage: scripts/screenshot-lethewin.sh [BUILD_DIR]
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
cmake --build "$build" --target lethewin-screenshot

. scripts/lib/private-x-server.sh
start_private_x_server 1024x768x24

mkdir -p "$root/docs"
QT_QPA_PLATFORM=xcb \
  "$build/restoration_pane/tests/lethewin-screenshot" "$root/docs/lethewin-pane.png"
echo "wrote docs/lethewin-pane.png"
