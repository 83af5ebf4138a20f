#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from scratch: installs what building the programs and the package
# needs, builds the programs alone (the "package" preset: no tests, so neither GoogleTest nor the
# test fixtures' libraries are needed) and has CPack make the package, whose path it prints last.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --with-package
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -f build/package/deskcraft_*.deb
(cd build/package && cpack -G DEB)
ls "$(pwd)"/build/package/deskcraft_*.deb
