// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin end to end: the built settings host on a private X server opens the built pane; an
// application is added through the real open panel and removed again, by keyboard as a user
// would, and the stored list and the folder on disk follow. Then the same with the built
// Quillbell.app, whose settings window comes back where it was left until Lethewin manages it.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "LethewinUserDefaults.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"
#include "testing/desktop_session.h"
#include "testing/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::DesktopSession;

// The bound only ends a wait for something that never comes: a loaded machine (a sanitizer build
// beside the tests) was seen to take over ten seconds to start the host and show the panel.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class LethewinEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    DesktopSession::Options options;
    options.accessibility = false;
    session = DesktopSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    // The test reads the same store and Library as the host it starts.
    session->enter();
  }
  void TearDown() override {
    if (HasFailure() && session) std::printf("%s\n", logs().c_str());
  }

  std::vector<std::string> stored() const {
    std::vector<std::string> ids;
    if (CFArrayRef array = LethewinUserDefaults::getArrayFromKey(cf::string(u"activeApps"))) {
      for (const auto& item : array->items()) ids.push_back(ustr::toUtf8(cf::describe(item)));
    }
    return ids;
  }
  // The first window with exactly this title, as xdotool finds it; empty when there is none.
  // A search that meets a window being destroyed (the open panel just closed) fails with
  // BadWindow and prints nothing, so one failed search is asked again.
  std::string window(const std::string& title) const {
    std::string found;
    eventually(
        [&] {
          std::string out;
          if (session->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                           &out) != 0) {
            return false;
          }
          found = out.substr(0, out.find('\n'));
          return true;
        },
        5s);
    return found;
  }
  // Gives the keyboard to the window with this title, as a click on it would.
  void focus(const std::string& title) {
    std::string id = window(title);
    ASSERT_FALSE(id.empty()) << "no window titled " << title;
    // A window that has its title but is not mapped yet refuses the focus (BadMatch): ask again.
    ASSERT_TRUE(eventually([&] {
      return session->run({"xdotool", "windowfocus", "--sync", id}) == 0 && focusedTitle() == title;
    })) << focusedTitle();
  }
  std::string focusedTitle() const {
    std::string out;
    session->run({"xdotool", "getwindowfocus", "getwindowname"}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void keys(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(session->run(argv), 0);
  }

  // Where the window is and how large, as the X server has it: "x,y wxh".
  std::string geometry(const std::string& window) const {
    std::string out;
    session->run({"xdotool", "getwindowgeometry", "--shell", window}, &out);
    std::istringstream lines(out);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(lines, line);) {
      if (auto eq = line.find('='); eq != std::string::npos) {
        values[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return values["X"] + "," + values["Y"] + " " + values["WIDTH"] + "x" + values["HEIGHT"];
  }

  // The names in a folder, read without looking at the children, which a locked folder forbids.
  static std::vector<std::string> childNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string logs() const {
    std::string all;
    for (const auto& item : fs::directory_iterator(session->folder())) {
      if (item.path().extension() != ".log") continue;
      std::ifstream in(item.path());
      all += "\n== " + item.path().filename().string() + "\n";
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  std::unique_ptr<DesktopSession> session;
};

// An ordinary user's lock needs the installed helper's capability, which the build tree's helper
// lacks; without the flag Lethewin refuses the add (the pane's tests show that alert).
constexpr char kNeedsTheFlag[] = "an ordinary user cannot set the immutable flag here";

TEST_F(LethewinEndToEnd, AddThroughTheOpenPanelThenRemove) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kNeedsTheFlag;
  fs::path app = session->home() / "Applications" / "Editor.app";
  fs_test::writeFile(app / "Contents/Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                     "<string>org.example.Editor</string></dict></plist>");
  fs::path library = fs::path(std::getenv("XDG_DATA_HOME")) / "Library";
  fs::path folder = library / "Saved Application State" / "org.example.Editor.savedState";
  fs_test::writeFile(folder / "windows.plist", "saved");

  std::string error;
  pid_t host = session->launch({PREFERENCES_HOST_EXECUTABLE, LETHEWIN_BUNDLE_DIR},
                               {{"QT_QPA_PLATFORM", "xcb"}}, &error);
  ASSERT_GT(host, 0) << error;
  ASSERT_TRUE(eventually([&] { return !window("System Preferences").empty(); }));
  focus("System Preferences");
  keys({"key", "alt+a"});  // Add…
  ASSERT_TRUE(eventually([&] { return focusedTitle() == "Open"; })) << focusedTitle();
  keys({"type", "--delay", "20", app.string()});
  keys({"key", "Return"});
  ASSERT_TRUE(
      eventually([&] { return stored() == std::vector<std::string>{"org.example.Editor"}; }));
  ASSERT_TRUE(eventually([&] { return fs_test::permissions(folder) == 0674; }));
  EXPECT_TRUE(eventually([&] { return childNames(folder).empty(); }));
  EXPECT_TRUE(eventually([&] { return fs_test::immutableFlag(folder) == true; }));

  // The row is in the table: focus it by its label's mnemonic, select it, remove it.
  focus("System Preferences");
  keys({"key", "alt+w", "ctrl+a", "alt+r"});
  ASSERT_TRUE(eventually([&] { return stored().empty(); }));
  EXPECT_TRUE(eventually([&] { return fs_test::immutableFlag(folder) == false; }));
  EXPECT_EQ(fs_test::permissions(folder), 0674);
}

// What the accessibility service shows of every table on the desktop, one "name | state" line
// per row: what a user reads on screen, and a screen reader too.
constexpr char kReadTables[] = R"(import gi, sys
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def walk(node, depth=0):
    if node is None or depth > 30:
        return
    if node.get_role() == Atspi.Role.TABLE:
        for row in range(Atspi.Table.get_n_rows(node)):
            cells = [Atspi.Table.get_accessible_at(node, row, c).get_name()
                     for c in range(1, Atspi.Table.get_n_columns(node))]
            print(" | ".join(cells))
        return
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    walk(desktop.get_child_at_index(i))
)";

class LethewinStateOnScreen : public LethewinEndToEnd {
 protected:
  void SetUp() override {
    if (!fs_test::isRoot()) GTEST_SKIP() << "locking a folder as the test's fixture needs root";
    std::string error;
    session = DesktopSession::start(DesktopSession::Options{}, &error);
    ASSERT_TRUE(session) << error;
    session->enter();
    script = session->folder() / "read-tables.py";
    fs_test::writeFile(script, kReadTables);
  }
  std::string rows() const {
    std::string out;
    session->run({"/usr/bin/python3", script.string()}, &out);
    return out;
  }
  pid_t launchHost() {
    std::string error;
    pid_t host = session->launch(
        {PREFERENCES_HOST_EXECUTABLE, LETHEWIN_BUNDLE_DIR},
        {{"QT_QPA_PLATFORM", "xcb"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
    EXPECT_GT(host, 0) << error;
    return host;
  }
  fs::path script;
};

// The fault: a row stayed under "will not reopen their windows" after its lock was lifted while
// the host was closed.
TEST_F(LethewinStateOnScreen, EachRowShowsItsFoldersStateAsReadWhenThePaneShows) {
  fs::path saved = fs::path(std::getenv("XDG_DATA_HOME")) / "Library" / "Saved Application State";
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
    fs_test::writeFile(
        session->home() / "Applications" / (std::string(name) + ".app") / "Contents/Info.plist",
        std::string("<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>org.example.") +
            name + "</string></dict></plist>");
  }
  fs::path alpha = saved / "org.example.Alpha.savedState";
  fs::path bravo = saved / "org.example.Bravo.savedState";
  fs::create_directories(alpha);
  ::chmod(alpha.c_str(), 0674);
  ASSERT_TRUE(fs_test::setInodeFlag(alpha, FS_IMMUTABLE_FL, true));
  fs_test::writeFile(bravo / "windows.plist", "saved");
  ::chmod(bravo.c_str(), 0755);
  ASSERT_EQ(
      LethewinUserDefaults::setKeyFromArray(
          cf::string(u"activeApps"),
          cf::stringArray({u"org.example.Alpha", u"org.example.Bravo", u"org.example.Charlie"})),
      "");

  const std::string first = "Alpha | Locked\nBravo | Not locked\nCharlie | No saved state yet\n";
  pid_t host = launchHost();
  ASSERT_TRUE(eventually([&] { return rows() == first; })) << rows();
  // Shown as it is, never mended: start-up locks nothing.
  EXPECT_EQ(fs_test::immutableFlag(bravo), false);
  EXPECT_EQ(fs_test::permissions(bravo), 0755);
  EXPECT_TRUE(fs::exists(bravo / "windows.plist"));
  session->stopProgram(host);

  // The lock lifted while the host was closed: the next showing says so.
  ASSERT_TRUE(fs_test::setInodeFlag(alpha, FS_IMMUTABLE_FL, false));
  host = launchHost();
  ASSERT_TRUE(eventually([&] {
    return rows() == "Alpha | Not locked\nBravo | Not locked\nCharlie | No saved state yet\n";
  })) << rows();
  EXPECT_EQ(fs_test::immutableFlag(alpha), false);
  session->stopProgram(host);
}

class QuillbellRestoration : public LethewinEndToEnd {
 protected:
  // Launches Quillbell and waits for its settings window; returns the window.
  std::string launchQuillbell() {
    std::string error;
    quillbell = session->launch({QUILLBELL_EXECUTABLE}, {{"QT_QPA_PLATFORM", "xcb"}}, &error);
    EXPECT_GT(quillbell, 0) << error;
    std::string found;
    EXPECT_TRUE(eventually(
        [&] {
          found.clear();
          return session->run(
                     {"xdotool", "search", "--onlyvisible", "--name", "^Quillbell Settings$"},
                     &found) == 0;
        },
        30s));
    return found.substr(0, found.find('\n'));
  }
  // Ends Quillbell as the session's end does (SIGTERM), which saves its windows.
  void endQuillbell() {
    ::kill(quillbell, SIGTERM);
    EXPECT_EQ(testing_support::waitFor(quillbell, 20s), std::optional<int>(0))
        << "SIGTERM ends Quillbell as a quit does";
    session->stopProgram(quillbell);
    quillbell = -1;
  }
  void moveAndResize(const std::string& window) {
    ASSERT_EQ(session->run({"xdotool", "windowmove", "--sync", window, "310", "170"}), 0);
    ASSERT_EQ(session->run({"xdotool", "windowsize", "--sync", window, "520", "490"}), 0);
    std::this_thread::sleep_for(300ms);
  }
  // Lines in every program log of the session that mention the restoration folder's failure.
  int lockLines() const {
    int lines = 0;
    for (const auto& item : fs::directory_iterator(session->folder())) {
      if (item.path().extension() != ".log") continue;
      std::ifstream in(item.path());
      for (std::string line; std::getline(in, line);) {
        if (line.find("window positions are not kept") != std::string::npos) ++lines;
      }
    }
    return lines;
  }

  pid_t quillbell = -1;
};

TEST_F(QuillbellRestoration, TheWindowComesBackUntilLethewinManagesQuillbell) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kNeedsTheFlag;
  const std::string moved = "310,170 520x490";
  fs::path bundle = fs::path(QUILLBELL_EXECUTABLE).parent_path().parent_path().parent_path();
  fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Library" / "Saved Application State" /
                    "org.deskcraft.Quillbell.savedState";

  // Moved and resized, ended, relaunched: where the user left it.
  std::string window = launchQuillbell();
  ASSERT_FALSE(window.empty());
  const std::string placement = geometry(window);
  moveAndResize(window);
  endQuillbell();
  ASSERT_TRUE(fs::exists(folder / "windows.plist"));
  window = launchQuillbell();
  EXPECT_EQ(geometry(window), moved);
  endQuillbell();

  // Lethewin adds Quillbell: it starts at its own placement, and its folder stays empty.
  std::string error;
  pid_t host = session->launch({PREFERENCES_HOST_EXECUTABLE, LETHEWIN_BUNDLE_DIR},
                               {{"QT_QPA_PLATFORM", "xcb"}}, &error);
  ASSERT_GT(host, 0) << error;
  ASSERT_TRUE(eventually([&] { return !this->window("System Preferences").empty(); }));
  focus("System Preferences");
  keys({"key", "alt+a"});
  ASSERT_TRUE(eventually([&] { return focusedTitle() == "Open"; })) << focusedTitle();
  keys({"type", "--delay", "20", bundle.string()});
  keys({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return fs_test::permissions(folder) == 0674; }));
  // Root's lock empties the folder; root writes into a 0674 folder, so only the immutable flag
  // stops Quillbell.
  ASSERT_TRUE(eventually([&] { return childNames(folder).empty(); }));
  ASSERT_EQ(fs_test::immutableFlag(folder), true);
  window = launchQuillbell();
  EXPECT_EQ(geometry(window), placement);
  moveAndResize(window);
  endQuillbell();
  EXPECT_TRUE(childNames(folder).empty());
  EXPECT_EQ(lockLines(), 1);
  EXPECT_EQ(fs_test::permissions(folder), 0674);

  // Removed from Lethewin: restoration resumes.
  focus("System Preferences");
  keys({"key", "alt+w", "ctrl+a", "alt+r"});
  ASSERT_TRUE(eventually([&] { return stored().empty(); }));
  ASSERT_TRUE(eventually([&] { return fs_test::immutableFlag(folder) != true; }));
  window = launchQuillbell();
  moveAndResize(window);
  endQuillbell();
  window = launchQuillbell();
  EXPECT_EQ(geometry(window), moved);
  endQuillbell();
}

}  // namespace
