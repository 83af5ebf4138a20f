#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz preset and runs each fuzz target for a short while on its seed corpus; fails
# when any target finds a crash, a leak, undefined behaviour or a broken check. For long runs,
# see docs/fuzzing.md.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_SKIP     names of targets to leave out, apart by spaces (default none)
#   FUZZ_TARGETS  names of the only targets to run (default all)
# Findings are kept in build/fuzz/findings/<target>-crash-..., to be replayed by running the
# target with the file as its argument.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
./scripts/install-deps.sh --with-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

findings="build/fuzz/findings"
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"

failed=()
for corpus in fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  if [[ " ${FUZZ_SKIP:-} " == *" $name "* ]]; then
    echo "== $name: left out (FUZZ_SKIP)"
    continue
  fi
  echo "== $name: ${seconds} s"
  mkdir -p "$work/$name"
  # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
  if ! "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work/$name" "$corpus" \
      >"$work/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 60 "$work/$name.log"
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$work/$name.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
