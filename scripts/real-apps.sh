#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Quillbell's plain-editing and correction scripts against real applications from Debian
# (one per toolkit, and a text area in each browser) and prints one summary line per application.
# The applications are installed by hand: apt-get install mousepad gnome-text-editor featherpad
# firefox-esr chromium stress-ng (and qtwayland5 for --wayland).
# Usage: scripts/real-apps.sh [--wayland] [RUNS] [CORRECTIONS]
# With BUSY_CPUS=N, N stress-ng workers keep the cores busy while it runs. With --wayland every
# application runs as a native client of a private Wayland desktop (Chromium is left out there).
set -euo pipefail
cd "$(dirname "$0")/.."
wayland=""
if [ "${1:-}" = "--wayland" ]; then
  wayland=1
  shift
fi
runs="${1:-20}"
corrections="${2:-10}"
if [ -n "$wayland" ]; then
  cmake --build --preset default --target real_app_wayland >/dev/null
  tool=build/default/alert_app/bench/real_app_wayland
else
  cmake --build --preset default --target real_app_editing >/dev/null
  tool=build/default/alert_app/bench/real_app_editing
fi
page="file://$PWD/alert_app/bench/correcting_page.html"
profiles="$(mktemp -d)"
stress=""
if [ "${BUSY_CPUS:-0}" -gt 0 ]; then
  stress-ng --cpu "$BUSY_CPUS" >/dev/null 2>&1 &
  stress=$!
fi
trap 'rm -rf "$profiles"; [ -z "$stress" ] || kill "$stress"' EXIT
# The private desktop turns the accessibility bus's IsEnabled on, which GTK, Qt and Firefox follow;
# Chromium needs its switch. Firefox starts without its first-run pages; the page itself corrects
# in both browsers.
mkdir -p "$profiles/firefox"
# The Wayland desktop's programs run as an unprivileged user when this runs as root.
[ -z "$wayland" ] || [ "$(id -u)" -ne 0 ] || chmod -R a+rwX "$profiles"
cat >"$profiles/firefox/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.aboutwelcome.enabled", false);
PREFS
[ -z "$wayland" ] || [ "$(id -u)" -ne 0 ] || chmod -R a+rwX "$profiles"

run() {
  if [ -n "$wayland" ]; then
    # The Wayland tool finds the focused text itself: no window title, no point to click.
    local args=()
    while [ "$1" != "--" ]; do
      case "$1" in
        --window) shift 2 ;;
        *) args+=("$1"); shift ;;
      esac
    done
    "$tool" --runs "$runs" --corrections "$corrections" "${args[@]}" "$@" 2>&1 | tail -n 1 || true
  else
    "$tool" --runs "$runs" --corrections "$corrections" "$@" 2>&1 | tail -n 1 || true
  fi
}
run -- mousepad
run -- gnome-text-editor --standalone
run -- featherpad
run --page-corrects --window "Correcting page" -- \
  firefox-esr --no-remote --profile "$profiles/firefox" "$page"
[ -n "$wayland" ] && exit 0
run --page-corrects --window "Correcting page" -- \
  chromium --no-sandbox --no-first-run --force-renderer-accessibility \
  --user-data-dir="$profiles/chromium" --disable-gpu "$page"
