// SPDX-License-Identifier: GPL-3.0-or-later
// The notes application as a screen-reader and keyboard user meets it: the built Scriptshell.app
// on a private desktop with the accessibility bus, its windows walked through AT-SPI and by Tab;
// a broken script is shown to that user in an alert that names the script and its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/accessible_tree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AccessibleControl;

const fs::path kBuiltBundle = SCRIPTSHELL_BUNDLE_DIR;

bool has(const std::vector<AccessibleControl>& controls, const std::string& role,
         const std::string& name) {
  return std::any_of(controls.begin(), controls.end(),
                     [&](const AccessibleControl& c) { return c.role == role && c.name == name; });
}

using ScriptshellAccessibility = testing_support::AccessibilityTest;

TEST_F(ScriptshellAccessibility, TheNotesWindowIsAFrameWithEveryControlNamedAndReachedByTab) {
  pid_t pid = launch({(kBuiltBundle / "Contents/Linux/Scriptshell").string()});
  std::vector<AccessibleControl> controls =
      expectUsable(pid, "Scriptshell Notes", "Scriptshell Notes");
  ASSERT_FALSE(controls.empty());
  EXPECT_EQ(controls.front().role, "frame");
  EXPECT_EQ(controls.front().name, "Scriptshell Notes");
  EXPECT_TRUE(has(controls, "text", "New note")) << "the note field";
  EXPECT_TRUE(has(controls, "table", "Notes")) << "the notes table";
  EXPECT_TRUE(has(controls, "label", "0 notes")) << "the note count";
}

TEST_F(ScriptshellAccessibility, ABrokenScriptIsShownInAnAlertNamingTheScriptAndTheLine) {
  const fs::path bundle = session->folder() / "Broken Notes.app";
  fs::copy(kBuiltBundle, bundle, fs::copy_options::recursive);
  const fs::path controller = bundle / "Contents/Resources/Scripts/20-NotesController.js";
  std::stringstream original;
  original << std::ifstream(controller).rdbuf();
  // A slip on the third line: the controller class is never defined, so no button does anything.
  std::string text = original.str();
  std::size_t third = text.find('\n', text.find('\n') + 1) + 1;
  text.insert(third, "defineClass(\"Oops\", {;\n");
  std::ofstream(controller, std::ios::trunc) << text;

  pid_t pid = launch({(bundle / "Contents/Linux/Scriptshell").string()});
  std::vector<AccessibleControl> alert = expectUsable(pid, "Scriptshell");
  bool shown = std::any_of(alert.begin(), alert.end(), [](const AccessibleControl& c) {
    return c.depth == 1 && c.name == "Scriptshell" && (c.role == "alert" || c.role == "dialog");
  });
  EXPECT_TRUE(shown) << "no alert among the windows";
  bool named = std::any_of(alert.begin(), alert.end(), [](const AccessibleControl& c) {
    return c.name.find("\u201c20-NotesController.js\u201d, line 3") != std::string::npos;
  });
  EXPECT_TRUE(named) << "the alert names the script and the line";
}

}  // namespace
