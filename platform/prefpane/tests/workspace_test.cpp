// SPDX-License-Identifier: GPL-3.0-or-later
// What the workspace asks of the program's opener for each kind of URL and bundle, and what it
// says when there is no opener or the opener refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appkit/workspace.h"
#include "desktop/desktop_services.h"
#include "foundation/log.h"
#include "fs_fixture.h"
#include "testing/recording_opener.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingDesktopOpener;
using testing_support::StartedExecutable;

bool says(const std::string& line, const std::string& words) {
  return line.find(words) != std::string::npos;
}

class WorkspaceOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_test::writeFile(app / "Contents/Info.plist",
                       "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>tool"
                       "</string></dict></plist>");
    fs_test::writeFile(app / "Contents/Linux/tool", "#!/bin/sh\n");
    fs::permissions(app / "Contents/Linux/tool", fs::perms::owner_all);
    fs::create_directories(pane / "Contents");
    fs_test::writeFile(home.root() / "Notes.prefPane", "a document that only looks like a pane");
  }

  bool open(const std::string& address) {
    CFURLRef url = CFURL::URLWithString(address);
    EXPECT_TRUE(url) << address;
    return NSWorkspace::sharedWorkspace().openURL(url);
  }

  fs_test::TempHome home;
  fs::path app = home.root() / "Tool.app";
  fs::path pane = home.root() / "Outside.prefPane";
  std::shared_ptr<RecordingDesktopOpener> opener = std::make_shared<RecordingDesktopOpener>();
  ScopedDesktopServices services{{.opener = opener}};
  std::vector<std::string> log;
  LogCapture capture{[this](const std::string& line) { log.push_back(line); }};
};

// Addresses and documents go to the desktop, application bundles included, and come back as they
// were given; a pane bundle folder goes to the settings host, which decides whether it may run.
TEST_F(WorkspaceOpener, EachURLGoesWhereItsKindBelongs) {
  const StartedExecutable host{fs::canonical(PREFERENCES_HOST_EXECUTABLE).string(),
                               {pane.string()}};
  struct Case {
    std::string url;
    std::vector<std::string> opened;
    std::vector<StartedExecutable> started;
  };
  const std::vector<Case> cases = {
      {"https://example.org/notes?from=a%20b#top",
       {"https://example.org/notes?from=a%20b#top"},
       {}},
      {"mailto:help@example.org", {"mailto:help@example.org"}, {}},
      {"file://" + app.string(), {"file://" + app.string()}, {}},
      {"file://" + app.string() + "/", {"file://" + app.string() + "/"}, {}},
      {"file://" + (home.root() / "Notes.prefPane").string(),
       {"file://" + (home.root() / "Notes.prefPane").string()},
       {}},
      {"file://" + pane.string(), {}, {host}},
      {"file://" + pane.string() + "/", {}, {host}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    *opener = RecordingDesktopOpener();
    EXPECT_TRUE(open(c.url));
    EXPECT_EQ(opener->openedURLs(), c.opened);
    std::vector<StartedExecutable> started = opener->started();
    for (StartedExecutable& s : started) s.executable = fs::canonical(s.executable).string();
    EXPECT_EQ(started, c.started);
  }
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(WorkspaceOpener, LaunchingStartsTheBundlesExecutableWithoutArguments) {
  EXPECT_TRUE(NSWorkspace::sharedWorkspace().launchApplicationAtPath(app.string()));
  const std::vector<StartedExecutable> expected{{(app / "Contents/Linux/tool").string(), {}}};
  EXPECT_EQ(opener->started(), expected);
  EXPECT_TRUE(opener->openedURLs().empty());
}

// Every failure is false and a log line that names what could not be opened.
TEST_F(WorkspaceOpener, WithoutAnOpenerOrWhenItRefusesNothingSucceedsAndTheLogSaysWhat) {
  struct Case {
    const char* what;
    std::shared_ptr<RecordingDesktopOpener> opener;
    const char* cause;
  };
  auto refusing = std::make_shared<RecordingDesktopOpener>();
  refusing->refuse();
  const std::vector<Case> cases = {
      {"no opener", nullptr, "no desktop opener"},
      {"a refusing opener", refusing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDesktopServices set({.opener = c.opener});
    log.clear();
    EXPECT_FALSE(open("https://example.org/"));
    EXPECT_FALSE(open("file://" + pane.string()));
    EXPECT_FALSE(NSWorkspace::sharedWorkspace().launchApplicationAtPath(app.string()));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(says(log[0], "cannot open https://example.org/")) << log[0];
    EXPECT_TRUE(says(log[1], "cannot start ")) << log[1];
    EXPECT_TRUE(says(log[2], "cannot start " + (app / "Contents/Linux/tool").string())) << log[2];
    for (const std::string& line : log) EXPECT_TRUE(says(line, c.cause)) << line;
  }
  EXPECT_EQ(refusing->openedURLs(), std::vector<std::string>{"https://example.org/"});
  EXPECT_EQ(refusing->started().size(), 2u);
  EXPECT_TRUE(opener->openedURLs().empty() && opener->started().empty())
      << "the test's own opener was out of reach meanwhile";
}

}  // namespace
