// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-simulator SCENARIO.json: runs Quillbell's delegate on a simulated desktop and prints
// one JSON line per step (docs/simulated-desktop.md). Settings go to a private folder that is
// removed at the end, so the user's own Quillbell settings are never touched.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "foundation/user_defaults.h"
#include "simulation.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: quillbell-simulator SCENARIO.json\n"
                 "Runs Quillbell's detector on a simulated desktop and prints one JSON line per "
                 "step.\n");
    return argc == 2 ? 0 : 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quillbell-simulator: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json scenario = nlohmann::json::parse(text.str(), nullptr, false);
  if (scenario.is_discarded()) {
    std::fprintf(stderr, "quillbell-simulator: %s is not valid JSON\n", argv[1]);
    return 2;
  }

  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir settings;
  if (!settings.isValid()) {
    std::fprintf(stderr, "quillbell-simulator: cannot create a temporary folder\n");
    return 1;
  }
  setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
  if (!std::getenv("XDG_RUNTIME_DIR"))
    setenv("XDG_RUNTIME_DIR", settings.path().toLocal8Bit().constData(), 1);
  NSUserDefaults::setStandardDomain("quillbell-simulator");
  QApplication app(argc, argv);

  std::vector<nlohmann::ordered_json> lines;
  std::string error;
  bool ok = runScenario(scenario, &lines, &error);
  for (const auto& line : lines) std::cout << line.dump() << '\n';
  std::cout.flush();
  if (!ok) {
    std::fprintf(stderr, "quillbell-simulator: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
