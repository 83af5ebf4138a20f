#!/usr/bin/env bash
# Installs what is missing, builds with the given preset (default: "default") and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/install-deps.sh --with-tests
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# Every test but the end-to-end ones, then those with nothing beside them. They type into real
# programs on private desktops and wait for what those do; on a busy machine a program is now and
# then late enough to fail one (docs/performance.md, "Reads taken once the application has taken
# the key in"). Such a test runs once more; both of its results stay in the output.
ctest --preset "$preset" -LE e2e
ctest --preset "$preset" -L e2e --repeat until-pass:2
