#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds with the given preset (default: "default") and runs every test:
# the end-to-end ones after the others, whatever the others gave. Says how each stage ended, and
# exits non-zero when either failed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/install-deps.sh --with-tests
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# Every test but the end-to-end ones, then those with nothing beside them: they type into real
# programs on private desktops and wait for what those do.
set +e
ctest --preset "$preset" -LE e2e
others=$?
# A correction is still missed now and then when the editor runs a key ahead of the reads; such
# a test runs once more, and both results stay in the output.
ctest --preset "$preset" -L e2e --repeat until-pass:2
e2e=$?
set -e
outcome() { if [ "$1" -eq 0 ]; then echo "passed"; else echo "FAILED (ctest exit status $1)"; fi; }
echo
echo "== run-tests ($preset): tests without the e2e label: $(outcome $others)"
echo "== run-tests ($preset): end-to-end tests: $(outcome $e2e)"
if [ "$others" -ne 0 ] || [ "$e2e" -ne 0 ]; then exit 1; fi
