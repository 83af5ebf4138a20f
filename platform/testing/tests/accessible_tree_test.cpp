// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility walk that the programs' tests rely on: its rules on a table of controls, and
// on a real bus that it finds the fault of a window that Qt left a filler (the Qt fixture editor,
// a plain widget without the platform's window description).
#include "testing/accessible_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::AccessibleControl;

AccessibleControl control(int depth, std::string role, std::string name) {
  AccessibleControl c;
  c.depth = depth;
  c.role = std::move(role);
  c.name = std::move(name);
  c.enabled = true;
  c.where = c.role + (c.name.empty() ? "" : " " + c.name);
  return c;
}
AccessibleControl focusable(AccessibleControl c, std::vector<std::string> actions = {"Press"}) {
  c.focusable = true;
  c.actions = std::move(actions);
  return c;
}

TEST(AccessibleTree, FaultsOfWindowsAndControls) {
  struct Case {
    const char* what;
    AccessibleControl control;
    bool fault;
  };
  AccessibleControl labelledField = focusable(control(2, "text", ""), {"SetFocus"});
  labelledField.labelled = true;
  AccessibleControl unreachable = control(2, "push button", "Go");
  unreachable.actions = {"Press"};
  AccessibleControl item = control(3, "list item", "One");
  item.actions = {"Toggle"};
  item.insideFocusable = true;
  AccessibleControl selectableLabel = control(2, "label", "Read me");
  selectableLabel.actions = {"SetFocus"};
  AccessibleControl menu = control(3, "menu item", "File");
  menu.actions = {"ShowMenu"};
  AccessibleControl menuWithKey = menu;
  menuWithKey.keyBindings = {"<Alt>f"};
  AccessibleControl disabled = unreachable;
  disabled.enabled = false;
  const std::vector<Case> cases = {
      {"a frame with a name", control(1, "frame", "Notes"), false},
      {"a window left a filler", control(1, "filler", "Notes"), true},
      {"a window without a name", control(1, "dialog", ""), true},
      {"a named button", focusable(control(2, "push button", "Add")), false},
      {"an unnamed button", focusable(control(2, "push button", "")), true},
      {"a field its label names", labelledField, false},
      {"a focusable panel", focusable(control(2, "panel", "Group")), true},
      {"an unnamed scroll bar",
       [] {
         AccessibleControl c = control(3, "scroll bar", "");
         c.actions = {"Increase"};
         c.insideFocusable = true;
         return c;
       }(),
       false},
      {"a button no key reaches", unreachable, true},
      {"a disabled button no key reaches", disabled, false},
      {"an item of a focusable list", item, false},
      {"a menu without a key", menu, true},
      {"a menu with its mnemonic", menuWithKey, false},
      {"a label that only takes a click's focus", selectableLabel, false},
      {"a plain unnamed label", control(2, "label", ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!testing_support::accessibilityFaults({c.control}).empty(), c.fault) << c.what;
  }
}

TEST(AccessibleTree, TheFocusIsTheInnermostHolderAndAnItemOnlyWhileItsViewHasIt) {
  AccessibleControl window = control(1, "frame", "W");
  AccessibleControl list = focusable(control(2, "list", "Panes"), {});
  AccessibleControl item = control(3, "list item", "Lethewin");
  item.insideFocusable = true;
  item.focused = true;  // Qt leaves it on the current item
  AccessibleControl box = focusable(control(2, "panel", ""), {});
  box.focused = true;
  AccessibleControl button = focusable(control(3, "push button", "OK"));
  button.insideFocusable = true;
  button.focused = true;
  EXPECT_EQ(testing_support::focusedControl({window, list, item, box, button}), "push button OK");
  list.focused = true;
  item.insideFocused = true;
  EXPECT_EQ(testing_support::focusedControl({window, list, item}), "list item Lethewin");
  EXPECT_EQ(testing_support::focusedControl({window}), "");

  AccessibleControl add = focusable(control(2, "push button", "Add"));
  AccessibleControl remove = focusable(control(2, "push button", "Remove"));
  AccessibleControl cell = control(3, "table cell", "x");
  cell.actions = {"Toggle"};
  cell.insideFocusable = true;
  AccessibleControl table = focusable(control(2, "table", "Notes"), {"SetFocus"});
  std::vector<std::string> faults = testing_support::unreachedByTab(
      {window, add, table, cell, remove}, {"push button Add", "table Notes > table cell x"});
  EXPECT_EQ(faults, std::vector<std::string>{"push button Remove: Tab never reaches it"});
}

using AccessibleTreeOnTheBus = testing_support::AccessibilityTest;

TEST_F(AccessibleTreeOnTheBus, AWindowThatQtLeftAFillerIsAFault) {
  pid_t pid = launch({FIXTURE_EDITOR_QT});
  std::string error;
  std::vector<AccessibleControl> controls = testing_support::accessibleControls(
      pid, "Fixture Editor (Qt)", std::chrono::seconds(60), &error);
  ASSERT_FALSE(controls.empty()) << error;
  std::vector<std::string> faults = testing_support::accessibilityFaults(controls);
  EXPECT_EQ(faults, std::vector<std::string>{
                        "filler \u201cFixture Editor (Qt)\u201d: a window described as a filler"});
  EXPECT_TRUE(std::any_of(controls.begin(), controls.end(), [](const AccessibleControl& c) {
    return c.role == "text" && c.name == "Editor field" && c.focusable && c.editable;
  }));
}

}  // namespace
