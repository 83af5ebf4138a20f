#!/usr/bin/env bash
# Runs Quillbell's plain-editing and correction scripts against real applications from Debian
# (one per toolkit, and a text area in each browser) and prints one summary line per application.
# The applications are installed by hand: apt-get install mousepad gnome-text-editor featherpad
# firefox-esr chromium stress-ng. Usage: scripts/real-apps.sh [RUNS] [CORRECTIONS]
# With BUSY_CPUS=N, N stress-ng workers keep the cores busy while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"
corrections="${2:-10}"
cmake --build --preset default --target real_app_editing >/dev/null
tool=build/default/alert_app/bench/real_app_editing
page="file://$PWD/alert_app/bench/correcting_page.html"
profiles="$(mktemp -d)"
stress=""
if [ -n "${BUSY_CPUS:-}" ]; then
  stress-ng --cpu "$BUSY_CPUS" >/dev/null 2>&1 &
  stress=$!
fi
trap 'rm -rf "$profiles"; [ -z "$stress" ] || kill "$stress"' EXIT
# The private desktop turns the accessibility bus's IsEnabled on, which GTK, Qt and Firefox follow;
# Chromium needs its switch. Firefox starts without its first-run pages; the page itself corrects
# in both browsers.
mkdir -p "$profiles/firefox"
cat >"$profiles/firefox/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.aboutwelcome.enabled", false);
PREFS

run() {
  "$tool" --runs "$runs" --corrections "$corrections" "$@" 2>&1 | tail -n 1 || true
}
run -- mousepad
run -- gnome-text-editor --standalone
run -- featherpad
run --page-corrects --window "Correcting page" -- \
  firefox-esr --no-remote --profile "$profiles/firefox" "$page"
run --page-corrects --window "Correcting page" -- \
  chromium --no-sandbox --no-first-run --force-renderer-accessibility \
  --user-data-dir="$profiles/chromium" --disable-gpu "$page"
