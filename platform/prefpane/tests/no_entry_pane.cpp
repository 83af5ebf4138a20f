// SPDX-License-Identifier: GPL-3.0-or-later
// A pane library that exports no registration function (a fixture of the host's tests).
extern "C" __attribute__((visibility("default"))) int deskcraftFixtureNothingToRegister() {
  return 0;
}
