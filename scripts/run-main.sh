#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job: installs what is missing, builds, and runs Quillbell. In a Wayland session, or on a
# machine with a reachable X11 display, Quillbell starts there; without one, an embedded private
# desktop shows it at work: a fixture editor is typed into with two typing slips and each alert is
# heard on a recording. With --wayland the embedded desktop is a Wayland one (sway, headless).
#   run-main.sh [--wayland]
set -euo pipefail
cd "$(dirname "$0")/.."
embedded_wayland=""
case "${1:-}" in
  --wayland) embedded_wayland="--wayland" ;;
  "") ;;
  *) echo "usage: $0 [--wayland]" >&2; exit 2 ;;
esac
# The embedded desktop needs the test packages too (Xvfb, xdotool, the buses, PulseAudio).
./scripts/install-deps.sh --with-tests
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
quillbell=build/default/alert_app/Quillbell.app/Contents/Linux/Quillbell
wayland_socket="${WAYLAND_DISPLAY:-}"
[[ "$wayland_socket" == /* ]] || wayland_socket="${XDG_RUNTIME_DIR:-/nonexistent}/$wayland_socket"
if [[ -z "$embedded_wayland" && -n "${WAYLAND_DISPLAY:-}" && -S "$wayland_socket" ]]; then
  echo "== Starting Quillbell in the Wayland session $WAYLAND_DISPLAY (Ctrl+Q in its window quits it)"
  exec "$quillbell"
fi
if [[ -z "$embedded_wayland" && -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  echo "== Starting Quillbell on the X11 display $DISPLAY (Ctrl+Q in its window quits it)"
  exec "$quillbell"
fi
output=build/default/demo-output
if [[ -n "$embedded_wayland" ]]; then
  echo "== Running Quillbell on an embedded Wayland desktop (output in $output)"
else
  echo "== No desktop session: running Quillbell on an embedded desktop (output in $output)"
fi
exec build/default/alert_app/demo/quillbell-demo $embedded_wayland "$output"
