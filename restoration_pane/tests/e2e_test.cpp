// Lethewin end to end: the built settings host on a private X server opens the built pane; an
// application is added through the real open panel and removed again, by keyboard as a user
// would, and the stored list and the folder on disk follow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LethewinUserDefaults.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"
#include "testing/desktop_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::DesktopSession;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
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

  std::vector<std::string> stored() const {
    std::vector<std::string> ids;
    if (CFArrayRef array = LethewinUserDefaults::getArrayFromKey(cf::string(u"activeApps"))) {
      for (const auto& item : array->items()) ids.push_back(ustr::toUtf8(cf::describe(item)));
    }
    return ids;
  }
  // The first window with exactly this title, as xdotool finds it; empty when there is none.
  std::string window(const std::string& title) const {
    std::string out;
    session->run({"xdotool", "search", "--name", "^" + title + "$"}, &out);
    return out.substr(0, out.find('\n'));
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

  std::unique_ptr<DesktopSession> session;
};

TEST_F(LethewinEndToEnd, AddThroughTheOpenPanelThenRemove) {
  fs::path app = session->home() / "Applications" / "Editor.app";
  fstest::writeFile(app / "Contents/Info.plist",
                    "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>org.example.Editor</string></dict></plist>");
  fs::path library = fs::path(std::getenv("XDG_DATA_HOME")) / "Library";
  fs::path folder = library / "Saved Application State" / "org.example.Editor.savedState";
  fstest::writeFile(folder / "windows.plist", "saved");

  std::string error;
  pid_t host = session->launch({PREFERENCES_HOST_EXECUTABLE, LETHEWIN_BUNDLE_DIR},
                               {{"QT_QPA_PLATFORM", "xcb"}}, &error);
  ASSERT_GT(host, 0) << error;
  ASSERT_TRUE(eventually([&] { return !window("System Preferences").empty(); }));
  keys({"windowfocus", "--sync", window("System Preferences")});
  keys({"key", "alt+a"});  // Add…
  ASSERT_TRUE(eventually([&] { return focusedTitle() == "Open"; })) << focusedTitle();
  keys({"type", "--delay", "20", app.string()});
  keys({"key", "Return"});
  ASSERT_TRUE(
      eventually([&] { return stored() == std::vector<std::string>{"org.example.Editor"}; }));
  ASSERT_TRUE(eventually([&] { return fstest::permissions(folder) == 0674; }));
  EXPECT_TRUE(eventually([&] { return fs::is_empty(folder); }));
  if (fstest::isRoot()) {
    EXPECT_TRUE(eventually([&] { return fstest::immutableFlag(folder) == true; }));
  }

  // The row is in the table: focus it by its label's mnemonic, select it, remove it.
  keys({"windowfocus", "--sync", window("System Preferences")});
  keys({"key", "alt+w", "ctrl+a", "alt+r"});
  ASSERT_TRUE(eventually([&] { return stored().empty(); }));
  EXPECT_TRUE(eventually([&] { return fstest::immutableFlag(folder) == false; }));
  EXPECT_EQ(fstest::permissions(folder), 0674);
}

}  // namespace
