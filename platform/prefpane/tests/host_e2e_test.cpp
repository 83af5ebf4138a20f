// SPDX-License-Identifier: GPL-3.0-or-later
// The built settings host on a private X server, driven by keyboard with xdotool as a user would:
// a downloaded pane whose library records each load is opened from the command line and by a
// second launch; it runs only once the user chose Install in the host's question, and then from
// the copy in the user's pane folder. Ctrl+Q and the File menu end the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "pane_fixture.h"
#include "testing/desktop_session.h"
#include "testing/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::DesktopSession;

// The bound only ends a wait for something that never comes; a loaded machine was seen to take
// seconds to start the host.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
  return testing_support::waitUntil(condition, limit);
}

class HostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    DesktopSession::Options options;
    options.accessibility = false;
    session = DesktopSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    marker = session->folder() / "loaded.txt";
    userPanes = session->environment().at("XDG_DATA_HOME") + "/Library/PreferencePanes";
  }
  void TearDown() override {
    if (HasFailure() && session) std::printf("%s\n", logs().c_str());
  }

  pid_t launchHost(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PREFERENCES_HOST_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    pid_t pid = session->launch(
        argv, {{"QT_QPA_PLATFORM", "xcb"}, {"DESKCRAFT_TEST_PANE_MARKER", marker.string()}},
        &error);
    EXPECT_GT(pid, 0) << error;
    return pid;
  }
  // The first visible window with exactly this title; empty when there is none.
  std::string window(const std::string& title) const {
    std::string out;
    if (session->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out) !=
        0) {
      return {};
    }
    return out.substr(0, out.find('\n'));
  }
  // Waits for the window, then gives it the keyboard, as a click on it would.
  void focus(const std::string& title) {
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = window(title)).empty(); }))
        << "no window titled " << title;
    ASSERT_EQ(session->run({"xdotool", "windowfocus", "--sync", id}), 0);
  }
  void keys(const std::string& keys) { ASSERT_EQ(session->run({"xdotool", "key", keys}), 0); }
  std::vector<std::string> loaded() const { return pane_test::loadedLibraries(marker); }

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
  fs::path marker;
  fs::path userPanes;
};

TEST_F(HostEndToEnd, ADownloadedPaneRunsOnlyOnceTheUserInstallsIt) {
  fs::path downloaded = pane_test::writeMarkerPane(session->home() / "Downloads", "Downloaded");
  pid_t host = launchHost({downloaded.string()});

  // Return does what the default button does: Cancel.
  focus("Install Pane");
  keys("Return");
  ASSERT_TRUE(eventually([&] { return window("Install Pane").empty(); }));
  ASSERT_FALSE(window("System Preferences").empty());
  // The host is still there to ask again; nothing was loaded or copied meanwhile.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(loaded(), std::vector<std::string>{});
  std::error_code ec;
  EXPECT_FALSE(fs::exists(userPanes / "Downloaded.prefPane", ec));

  // A second launch reaches the running host, which asks again; Install it is.
  pid_t second = launchHost({downloaded.string()});
  EXPECT_EQ(testing_support::waitFor(second, 30s), std::optional<int>(0));
  focus("Install Pane");
  keys("alt+i");
  fs::path installed = userPanes / "Downloaded.prefPane";
  ASSERT_TRUE(eventually([&] { return !loaded().empty(); }));
  EXPECT_EQ(loaded(), std::vector<std::string>{pane_test::libraryOf(fs::canonical(installed))})
      << "the copy's library runs, never the download's";
  EXPECT_TRUE(fs::is_regular_file(installed / "Contents/Info.plist", ec));

  // Ctrl+Q ends the host as a quit does.
  focus("System Preferences");
  keys("ctrl+q");
  EXPECT_EQ(testing_support::waitFor(host, 30s), std::optional<int>(0));
}

// Started without a pane, the host is left by its File menu as by Ctrl+Q.
TEST_F(HostEndToEnd, TheFileMenuQuits) {
  pid_t host = launchHost({});
  focus("System Preferences");
  keys("alt+f");
  ASSERT_TRUE(eventually([&] {
    std::string out;
    return session->run({"xdotool", "search", "--onlyvisible", "--class", "System Preferences"},
                        &out) == 0 &&
           std::count(out.begin(), out.end(), '\n') >= 2;
  })) << "the menu opens as a window of its own";
  keys("q");
  EXPECT_EQ(testing_support::waitFor(host, 30s), std::optional<int>(0));
}

}  // namespace
