#!/usr/bin/env bash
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

work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 500); do
  if grep -q '^[0-9]\+$' "$work/display" 2>/dev/null; then break; fi
  sleep 0.02
done
if ! grep -q '^[0-9]\+$' "$work/display"; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

mkdir -p "$root/docs"
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb \
  "$build/restoration_pane/tests/lethewin-screenshot" "$root/docs/lethewin-pane.png"
echo "wrote docs/lethewin-pane.png"
