# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the screenshot scripts: a private X server for as long as the script runs.
# start_private_x_server GEOMETRY (e.g. 1024x768x24) starts Xvfb on a free display (it picks the
# number itself), exports DISPLAY, and leaves a scratch folder in $work; everything is stopped and
# removed when the script exits, including the processes whose ids the script adds to
# $extra_pids.
work=""
xvfb=""
extra_pids=()

stop_private_x_server() {
  local pid
  for pid in "${extra_pids[@]}" $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

start_private_x_server() {
  work=$(mktemp -d)
  trap stop_private_x_server EXIT
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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
  export DISPLAY=":$(cat "$work/display")"
}
