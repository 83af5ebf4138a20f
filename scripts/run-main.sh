#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs Quillbell. On a machine with a reachable
# X11 display Quillbell starts there; without one, an embedded private desktop shows it at work:
# a fixture editor is typed into with two typing slips and each alert is heard on a recording.
set -euo pipefail
cd "$(dirname "$0")/.."
# The embedded desktop needs the test packages too (Xvfb, xdotool, the buses, PulseAudio).
./scripts/install-deps.sh --with-tests
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  echo "== Starting Quillbell on the X11 display $DISPLAY (Ctrl+Q in its window quits it)"
  exec build/default/alert_app/Quillbell.app/Contents/Linux/Quillbell
fi
output=build/default/demo-output
echo "== No reachable X11 display: running Quillbell on an embedded desktop (output in $output)"
exec build/default/alert_app/demo/quillbell-demo "$output"
