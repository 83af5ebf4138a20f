#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The by-hand check of the Debian package on this machine (docs/packaging.md): builds it with
# CPack, runs lintian, installs it with dpkg, runs each program from its installed path as an
# unprivileged user on a private X server, has that user lock a saved-state folder with Lethewin
# (which sets the immutable flag through the installed helper), then removes and purges the package and shows that nothing of it is left.
# Run as root from the top of the source tree after `cmake --build --preset default`.
set -euo pipefail

build=${1:-build/default}
user_id=65534
out=$(mktemp -d /tmp/deskcraft-package-XXXXXX)
chmod 0755 "$out"
installed=no
cleanup() {
  # A check that stopped half-way takes the package off again.
  if [ "$installed" = yes ]; then dpkg -P deskcraft >/dev/null 2>&1 || true; fi
  for pid in ${pids:-}; do kill "$pid" 2>/dev/null || true; done
  chattr -i "$out"/home/.local/share/Library/Saved\ Application\ State/* 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }

step "build the package"
(cd "$build" && cpack -G DEB -B "$out/package" >/dev/null)
deb=$(ls "$out"/package/*.deb)
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends

step "lintian"
lintian --pedantic -I "$deb" 2>&1 | grep -v 'running with root privileges' || true

step "install"
installed=yes
dpkg -i "$deb"
getcap /usr/libexec/deskcraft/deskcraft-immutable-helper

step "the maintainer script where the file system refuses the capability (read-only here)"
unshare -m --propagation private sh -c '
  mount --bind /usr/libexec/deskcraft /usr/libexec/deskcraft &&
  mount -o remount,ro,bind /usr/libexec/deskcraft &&
  /var/lib/dpkg/info/deskcraft.postinst configure; echo "postinst exit status $?"'

step "run each program as user $user_id from its installed path"
home="$out/home"
mkdir -p "$home/run"
chmod 0700 "$home/run"
chown -R "$user_id:$user_id" "$home"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" 2>/dev/null &
pids="$!"
until [ -s "$out/display" ]; do sleep 0.1; done
display=":$(cat "$out/display")"
# Run in the background, it becomes the program itself, so that $! is the program's id.
as_user() {
  exec setpriv --reuid=$user_id --regid=$user_id --clear-groups \
    env -i HOME="$home" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" PATH=/usr/bin:/bin \
    QT_QPA_PLATFORM=xcb "$@"
}
# One session bus with the accessibility bus for the programs, as a desktop starts them.
as_user dbus-daemon --session --address="unix:path=$home/run/bus" --nofork --nopidfile \
  --syslog-only &
pids="$pids $!"
until [ -S "$home/run/bus" ]; do sleep 0.1; done
bus="DBUS_SESSION_BUS_ADDRESS=unix:path=$home/run/bus"
as_user env "$bus" /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 &
pids="$pids $!"
sleep 1
for program in "/usr/lib/deskcraft/Quillbell.app/Contents/Linux/Quillbell" \
               "/usr/libexec/deskcraft/System Preferences.app/Contents/Linux/System Preferences" \
               "/usr/lib/deskcraft/Scriptshell.app/Contents/Linux/Scriptshell"; do
  as_user env "$bus" "$program" >"$out/program.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) \
      && [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -n "$window" ]; then
    echo "$program: window \"$(DISPLAY=$display xdotool getwindowname "$window")\", user $(ps -o user= -p "$pid")"
  else
    echo "$program: no window"; cat "$out/program.log"; exit 1
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
inspect=$( (as_user env "$bus" quillbell-inspect --help) | head -1)
echo "quillbell-inspect: $inspect"

step "Lethewin, run by user $user_id, locks an application's saved-state folder"
# An application with a saved state, in the user's own folders.
app="$home/Applications/Editor.app"
folder="$home/.local/share/Library/Saved Application State/org.example.Editor.savedState"
mkdir -p "$app/Contents" "$folder"
cat >"$app/Contents/Info.plist" <<'PLIST'
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.Editor</string></dict></plist>
PLIST
echo saved >"$folder/windows.plist"
chown -R "$user_id:$user_id" "$home"
x() { DISPLAY=$display xdotool "$@"; }
until_true() {
  for _ in $(seq 100); do if eval "$1"; then return 0; fi; sleep 0.1; done
  echo "gave up waiting for: $1"; return 1
}
host="/usr/libexec/deskcraft/System Preferences.app/Contents/Linux/System Preferences"
as_user env "$bus" "$host" /usr/lib/deskcraft/PreferencePanes/Lethewin.prefPane \
  >"$out/host.log" 2>&1 &
pid=$!
until_true '[ -n "$(x search --onlyvisible --pid $pid 2>/dev/null)" ]'
window=$(x search --onlyvisible --name '^System Preferences$' | head -1)
x windowfocus --sync "$window" key alt+a
until_true '[ "$(x getwindowfocus getwindowname 2>/dev/null)" = Open ]'
x type --delay 20 "$app"
x key Return
until_true 'lsattr -d "$folder" 2>/dev/null | grep -q "^----i"'
echo "after Add: $(stat -c %a "$folder"), $(ls -A "$folder" | wc -l) files, $(lsattr -d "$folder")"
x windowfocus --sync "$window" key alt+w ctrl+a alt+r
until_true '! lsattr -d "$folder" 2>/dev/null | grep -q "^----i"'
echo "after Remove: $(stat -c %a "$folder"), $(lsattr -d "$folder")"
kill "$pid"; wait "$pid" 2>/dev/null || true

step "remove, then purge"
dpkg -r deskcraft
dpkg -P deskcraft
installed=no
dpkg -s deskcraft 2>&1 | head -1 || true
left=$(ls -d /usr/lib/deskcraft /usr/libexec/deskcraft /usr/share/deskcraft /usr/share/doc/deskcraft \
  /usr/bin/quillbell-inspect /usr/share/man/man1/quillbell-inspect.1.gz \
  /usr/share/applications/org.deskcraft.* /usr/share/metainfo/org.deskcraft.* \
  /usr/share/icons/hicolor/*/apps/org.deskcraft.* /usr/share/mime/packages/deskcraft-prefpane.xml \
  /var/lib/dpkg/info/deskcraft.* 2>/dev/null || true)
if [ -n "$left" ]; then echo "left behind:"; echo "$left"; exit 1; fi
echo "pane MIME type in the MIME database: $(grep -c x-deskcraft-prefpane /usr/share/mime/globs2 || true)"
echo "nothing of the package is left"
