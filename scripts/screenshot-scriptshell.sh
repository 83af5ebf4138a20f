#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the picture of Scriptshell's notes window that the README shows: runs the built
# Scriptshell.app on a private X server (Xvfb chooses a free display) with a private home that
# holds a few notes, and writes docs/scriptshell-notes.png.
# Usage: scripts/screenshot-scriptshell.sh [BUILD_DIR] (default: the "default" preset's build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${1:-}"
if [ -z "$build" ]; then
  ./scripts/install-deps.sh --with-tests
  cmake --preset default >/dev/null
  build=build/default
fi
cmake --build "$build" --target Scriptshell

. scripts/lib/private-x-server.sh
start_private_x_server 440x360x24

mkdir -p "$work/home/config" "$work/home/runtime"
chmod 700 "$work/home/runtime"
note() { printf '<dict><key>added</key><string>%s</string><key>text</key><string>%s</string></dict>' "$1" "$2"; }
cat >"$work/home/config/org.deskcraft.Scriptshell.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>newestFirst</key><false/><key>notes</key><array>
$(note "2026-12-18 09:12" "Buy oat milk and coffee")
$(note "2026-12-18 10:40" "Call Ada about the printer")
$(note "2026-12-18 14:05" "Water the plants")
</array></dict></plist>
PLIST

HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/runtime" \
  QT_QPA_PLATFORM=xcb "$build/script_shell/Scriptshell.app/Contents/Linux/Scriptshell" &
extra_pids+=($!)
# The window fills the screen (its size in the interface file); give it time to map and paint.
for _ in $(seq 1 200); do
  if xdotool search --name "Scriptshell Notes" >/dev/null 2>&1; then break; fi
  sleep 0.05
done
sleep 1

mkdir -p "$root/docs"
/usr/bin/python3 - "$root/docs/scriptshell-notes.png" <<'PY'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
shot.savev(sys.argv[1], "png", [], [])
PY
echo "wrote docs/scriptshell-notes.png"
