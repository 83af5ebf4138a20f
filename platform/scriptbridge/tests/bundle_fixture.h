// SPDX-License-Identifier: GPL-3.0-or-later
// A bundle written into a temporary folder: Info.plist, scripts and an interface file, for tests
// that load scripts.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/bundle.h"

class ScriptBundleFixture {
 public:
  explicit ScriptBundleFixture(const std::string& name = "Test",
                               const std::map<std::string, std::string>& info = {}) {
    // The default name gives the folder Test.app and the identifier org.deskcraft.test.Test.
    root_ = std::filesystem::path(dir_.path().toStdString()) / (name + ".app");
    std::filesystem::create_directories(root_ / "Contents" / "Resources" / "Scripts");
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleIdentifier</key><string>org.deskcraft.test." +
        name + "</string>\n";
    for (const auto& [key, value] : info) {
      plist += "<key>" + key + "</key><string>" + value + "</string>\n";
    }
    write("Contents/Info.plist", plist + "</dict></plist>\n");
  }

  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  void script(const std::string& name, const std::string& text) const {
    write("Contents/Resources/Scripts/" + name, text);
  }
  std::string path(const std::string& relative = "") const { return (root_ / relative).string(); }
  BundleRef bundle() const { return NSBundle::bundleWithPath(root_.string()); }

 private:
  QTemporaryDir dir_;
  std::filesystem::path root_;
};
