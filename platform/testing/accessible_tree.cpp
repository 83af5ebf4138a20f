// SPDX-License-Identifier: GPL-3.0-or-later
// The accessible tree through libatspi, read the way a screen reader reads it.
#include "testing/accessible_tree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "foundation/glib_owners.h"

namespace testing_support {

namespace {

using Accessible = glib::GRef<AtspiAccessible>;

void ensureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    atspi_init();
    // A busy program answers late; a hung one must not hold the test for long.
    atspi_set_timeout(5000, 20000);
  });
}

std::string take(gchar* text) {
  glib::GCharPtr owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

// A string that libatspi hands out with an error it also hands out.
template <class F>
std::string readString(F read) {
  GError* raw = nullptr;
  std::string text = take(read(&raw));
  glib::GErrorPtr error(raw);
  return text;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// Every control, indented by depth, with what the faults are judged from.
// Whether the control does something for its user: an action other than taking the focus, which
// Qt offers on everything focusable, or a text to edit.
bool operable(const AccessibleControl& control) {
  if (control.editable) return true;
  return std::any_of(control.actions.begin(), control.actions.end(),
                     [](const std::string& a) { return a != "SetFocus" && a != "setFocus"; });
}

// The items of a view, whose focused state follows the view's current item.
bool isItem(const AccessibleControl& control) {
  static const std::vector<std::string> roles{"list item", "table cell", "tree item", "page tab",
                                              "menu item"};
  return std::find(roles.begin(), roles.end(), control.role) != roles.end();
}

std::string describe(const std::vector<AccessibleControl>& controls) {
  std::string text;
  for (const AccessibleControl& c : controls) {
    text += "\n" + std::string(static_cast<std::size_t>(c.depth) * 2, ' ') + c.role + " \u201c" +
            c.name + "\u201d";
    if (c.focusable) text += " focusable";
    if (c.focused) text += " focused";
    if (!c.enabled) text += " disabled";
    if (c.editable) text += " editable";
    if (c.labelled) text += " labelled";
    for (const std::string& action : c.actions) text += " [" + action + "]";
    for (const std::string& keys : c.keyBindings) text += " {" + keys + "}";
  }
  return text;
}

std::string label(const std::string& role, const std::string& name) {
  return name.empty() ? role : role + " \u201c" + name + "\u201d";
}

bool isLabelled(AtspiAccessible* element) {
  GError* raw = nullptr;
  GArray* relations = atspi_accessible_get_relation_set(element, &raw);
  glib::GErrorPtr error(raw);
  if (!relations) return false;
  bool labelled = false;
  for (guint i = 0; i < relations->len; ++i) {
    glib::GRef<AtspiRelation> relation =
        glib::GRef<AtspiRelation>::adopt(g_array_index(relations, AtspiRelation*, i));
    if (atspi_relation_get_relation_type(relation.get()) == ATSPI_RELATION_LABELLED_BY &&
        atspi_relation_get_n_targets(relation.get()) > 0) {
      labelled = true;
    }
  }
  g_array_free(relations, TRUE);
  return labelled;
}

void walk(AtspiAccessible* element, int depth, const std::string& window,
          const std::string& windowName, bool insideFocusable, bool insideFocused,
          std::vector<AccessibleControl>* out) {
  glib::GRef<AtspiStateSet> states =
      glib::GRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(element));
  auto has = [&](AtspiStateType state) {
    return states && atspi_state_set_contains(states.get(), state);
  };
  if (!has(ATSPI_STATE_SHOWING) || has(ATSPI_STATE_DEFUNCT)) return;
  AccessibleControl control;
  control.depth = depth;
  control.role = readString([&](GError** e) { return atspi_accessible_get_role_name(element, e); });
  control.name = readString([&](GError** e) { return atspi_accessible_get_name(element, e); });
  control.focusable = has(ATSPI_STATE_FOCUSABLE);
  control.focused = has(ATSPI_STATE_FOCUSED);
  control.enabled = has(ATSPI_STATE_ENABLED) || has(ATSPI_STATE_SENSITIVE);
  control.editable = has(ATSPI_STATE_EDITABLE);
  control.labelled = isLabelled(element);
  control.insideFocusable = insideFocusable;
  control.insideFocused = insideFocused;
  std::string here = depth == 1 ? label(control.role, control.name)
                                : window + " > " + label(control.role, control.name);
  control.where = here;
  control.window = depth == 1 ? control.name : windowName;
  if (glib::GRef<AtspiAction> action =
          glib::GRef<AtspiAction>::adopt(atspi_accessible_get_action_iface(element))) {
    GError* raw = nullptr;
    gint count = atspi_action_get_n_actions(action.get(), &raw);
    glib::GErrorPtr error(raw);
    for (gint i = 0; i < count; ++i) {
      control.actions.push_back(
          readString([&](GError** e) { return atspi_action_get_action_name(action.get(), i, e); }));
      std::string keys =
          readString([&](GError** e) { return atspi_action_get_key_binding(action.get(), i, e); });
      if (!keys.empty()) control.keyBindings.push_back(keys);
    }
  }
  out->push_back(control);
  GError* raw = nullptr;
  gint children = atspi_accessible_get_child_count(element, &raw);
  glib::GErrorPtr error(raw);
  for (gint i = 0; i < children; ++i) {
    GError* childRaw = nullptr;
    Accessible child =
        Accessible::adopt(atspi_accessible_get_child_at_index(element, i, &childRaw));
    glib::GErrorPtr childError(childRaw);
    if (!child) continue;
    walk(child.get(), depth + 1, depth == 1 ? here : window, control.window,
         insideFocusable || control.focusable, control.focusable ? control.focused : insideFocused,
         out);
  }
}

// The application on the bus with that process id.
Accessible applicationOf(pid_t pid) {
  Accessible desktop = Accessible::adopt(atspi_get_desktop(0));
  if (!desktop) return {};
  GError* raw = nullptr;
  gint count = atspi_accessible_get_child_count(desktop.get(), &raw);
  glib::GErrorPtr error(raw);
  for (gint i = 0; i < count; ++i) {
    GError* childRaw = nullptr;
    Accessible app =
        Accessible::adopt(atspi_accessible_get_child_at_index(desktop.get(), i, &childRaw));
    glib::GErrorPtr childError(childRaw);
    if (!app) continue;
    GError* pidRaw = nullptr;
    guint appPid = atspi_accessible_get_process_id(app.get(), &pidRaw);
    glib::GErrorPtr pidError(pidRaw);
    if (!pidError && static_cast<pid_t>(appPid) == pid) return app;
  }
  return {};
}

}  // namespace

std::vector<AccessibleControl> accessibleControls(pid_t pid, const std::string& titlePart,
                                                  std::chrono::milliseconds timeout,
                                                  std::string* error) {
  ensureInitialised();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string why = "the program is not on the accessibility bus";
  for (;;) {
    std::vector<AccessibleControl> controls;
    if (Accessible app = applicationOf(pid)) {
      // libatspi keeps what it read before; states such as the focus change under it.
      atspi_accessible_clear_cache(app.get());
      why = "the program has no showing window titled \u201c" + titlePart + "\u201d";
      GError* raw = nullptr;
      gint count = atspi_accessible_get_child_count(app.get(), &raw);
      glib::GErrorPtr countError(raw);
      for (gint i = 0; i < count; ++i) {
        GError* childRaw = nullptr;
        Accessible window =
            Accessible::adopt(atspi_accessible_get_child_at_index(app.get(), i, &childRaw));
        glib::GErrorPtr childError(childRaw);
        if (!window) continue;
        std::string name =
            readString([&](GError** e) { return atspi_accessible_get_name(window.get(), e); });
        if (name.find(titlePart) == std::string::npos) continue;
        walk(window.get(), 1, {}, {}, false, false, &controls);
      }
      if (!controls.empty()) return controls;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (error) *error = why;
  return {};
}

std::vector<std::string> accessibilityFaults(const std::vector<AccessibleControl>& controls) {
  static const std::vector<std::string> windowRoles{"frame", "dialog", "window", "alert",
                                                    "file chooser"};
  static const std::vector<std::string> genericRoles{"filler", "panel", "unknown", "invalid",
                                                     "redundant object"};
  auto among = [](const std::vector<std::string>& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
  };
  std::vector<std::string> faults;
  for (const AccessibleControl& control : controls) {
    if (control.depth == 1) {
      if (!among(windowRoles, control.role)) {
        faults.push_back(control.where + ": a window described as a " + control.role);
      }
      if (control.name.empty()) faults.push_back(control.where + ": a window without a name");
      continue;
    }
    const bool actionable = !control.actions.empty();
    if (!actionable && !control.focusable) continue;
    // A scroll bar goes by its orientation, which the service tells.
    if (control.name.empty() && !control.labelled && control.role != "scroll bar") {
      faults.push_back(control.where + ": no name");
    }
    if (among(genericRoles, control.role)) {
      faults.push_back(control.where + ": the generic role " + control.role);
    }
    if (operable(control) && control.enabled && !control.focusable && !control.insideFocusable &&
        control.keyBindings.empty()) {
      faults.push_back(control.where + ": out of the keyboard's reach");
    }
  }
  return faults;
}

std::string focusedControl(const std::vector<AccessibleControl>& controls) {
  std::string focused;
  for (const AccessibleControl& control : controls) {
    if (control.focused && control.depth > 1 &&
        (!isItem(control) || !control.insideFocusable || control.insideFocused)) {
      focused = control.where;
    }
  }
  return focused;
}

std::vector<std::string> tabOrder(const DesktopSession& session, pid_t pid,
                                  const std::string& title, int maxPresses, std::string* error) {
  std::vector<std::string> order;
  std::string window;
  // Qt keeps hidden windows of the program's name (its leader window): only a mapped one counts.
  if (session.run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &window) !=
          0 ||
      window.empty()) {
    if (error) *error = "no window titled \u201c" + title + "\u201d on the X server";
    return order;
  }
  window = window.substr(0, window.find('\n'));
  session.run({"xdotool", "windowfocus", "--sync", window});
  auto focusNow = [&](const std::string& other, std::chrono::milliseconds wait) {
    std::string now;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      std::string ignored;
      now = focusedControl(accessibleControls(pid, title, std::chrono::seconds(5), &ignored));
      if (!now.empty() && now != other) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (std::chrono::steady_clock::now() < deadline);
    return now;
  };
  std::string first = focusNow({}, std::chrono::seconds(10));
  if (first.empty()) {
    if (error) *error = "nothing in \u201c" + title + "\u201d has the keyboard focus";
    return order;
  }
  order.push_back(first);
  for (int press = 0; press < maxPresses; ++press) {
    session.run({"xdotool", "key", "--window", window, "Tab"});
    std::string next = focusNow(order.back(), std::chrono::seconds(3));
    if (next == order.back() || next == first) break;
    order.push_back(next);
  }
  return order;
}

std::vector<std::string> unreachedByTab(const std::vector<AccessibleControl>& controls,
                                        const std::vector<std::string>& order) {
  std::vector<std::string> faults;
  for (const AccessibleControl& control : controls) {
    if (control.depth == 1 || !operable(control) || !control.enabled || !control.focusable ||
        control.insideFocusable) {
      continue;
    }
    // The focus may rest on the control or on a part of it (a table's cell).
    bool reached = std::any_of(order.begin(), order.end(), [&](const std::string& where) {
      return where == control.where || where.rfind(control.where + " > ", 0) == 0;
    });
    if (!reached) faults.push_back(control.where + ": Tab never reaches it");
  }
  return faults;
}

void AccessibilityTest::SetUp() {
  std::string error;
  session = DesktopSession::start(&error);
  ASSERT_TRUE(session) << error;
  session->enter();
}

void AccessibilityTest::TearDown() {
  if (!HasFailure() || !session) return;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(session->folder(), ec)) {
    if (item.path().extension() != ".log") continue;
    std::ifstream in(item.path());
    std::printf("== %s\n%s\n", item.path().filename().c_str(),
                std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
}

pid_t AccessibilityTest::launch(const std::vector<std::string>& argv, const Environment& extra) {
  Environment environment = extra;
  environment.emplace("QT_QPA_PLATFORM", "xcb");
  std::string error;
  pid_t pid = session->launch(argv, environment, &error);
  EXPECT_GT(pid, 0) << error;
  return pid;
}

void AccessibilityTest::press(const std::string& title, const std::string& keys) {
  std::string window;
  // A window that has just been asked to show may not be mapped yet.
  for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
    if (session->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                     &window) != 0) {
      window.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_FALSE(window.empty()) << "no window titled " << title;
  window = window.substr(0, window.find('\n'));
  ASSERT_EQ(session->run({"xdotool", "windowfocus", "--sync", window}), 0);
  ASSERT_EQ(session->run({"xdotool", "key", "--window", window, keys}), 0);
}

std::vector<AccessibleControl> AccessibilityTest::expectUsable(pid_t pid,
                                                               const std::string& titlePart,
                                                               const std::string& tabTitle) {
  std::string error;
  std::vector<AccessibleControl> controls =
      accessibleControls(pid, titlePart, std::chrono::seconds(60), &error);
  EXPECT_FALSE(controls.empty()) << error;
  std::vector<std::string> faults = accessibilityFaults(controls);
  EXPECT_TRUE(faults.empty()) << titlePart << ":" << joined(faults)
                              << "\nThe tree:" << describe(controls);
  if (tabTitle.empty() || controls.empty()) return controls;
  std::vector<std::string> order = tabOrder(*session, pid, tabTitle, 60, &error);
  EXPECT_FALSE(order.empty()) << error;
  std::vector<AccessibleControl> inWindow;
  std::copy_if(controls.begin(), controls.end(), std::back_inserter(inWindow),
               [&](const AccessibleControl& control) { return control.window == tabTitle; });
  std::vector<std::string> unreached = unreachedByTab(inWindow, order);
  EXPECT_TRUE(unreached.empty()) << tabTitle << ":" << joined(unreached)
                                 << "\nTab went:" << joined(order);
  return controls;
}

}  // namespace testing_support
