#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs Quillbell's detector on the simulated
# desktop with the shipped scenario of worked examples, one JSON line per step.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
scenario=alert_app/simulator/scenarios/worked-examples.json
echo "== Quillbell on the simulated desktop: $scenario"
build/default/alert_app/simulator/quillbell-simulator "$scenario"
