// SPDX-License-Identifier: GPL-3.0-or-later
// Runs Quillbell's real delegate on the in-memory desktop, one scenario step at a time, and
// reports the detector's state after each step. The format is described in
// docs/simulated-desktop.md.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Runs a parsed scenario. Needs a QApplication, and writes the scenario's ignored list into the
// standard user defaults (the caller points them at a private folder). Returns false, with a
// message, when the scenario is malformed; lines holds the output of the steps run until then.
bool runScenario(const nlohmann::json& scenario, std::vector<nlohmann::ordered_json>* lines,
                 std::string* error);
