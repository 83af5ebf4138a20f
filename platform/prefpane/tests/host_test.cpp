// The settings host: its pane list, loading the real panes of the build tree, broken pane
// bundles of each kind (a message, and the host goes on), and opening panes and applications
// through the workspace, which reaches a running host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appkit/sheet.h"
#include "appkit/workspace.h"
#include "foundation/log.h"
#include "fs_fixture.h"
#include "prefpane/host/host_channel.h"
#include "prefpane/host/host_window.h"

namespace {

namespace fs = std::filesystem;

// Drives the preferences window and the workspace against bundles on disk: the panes of the build
// tree, and copies of one of them altered inside a temporary home. The fixture collects log lines
// while a test runs, so a test can compare the text in the window with what was logged. Tests that
// expect class conflicts or broken bundles hand the window a registry of their own, which keeps
// the classes of one case out of the next. The workspace tests wait by polling with an upper
// bound, because the effect may come after the call has returned.
const fs::path kPanes = fs::path(DESKCRAFT_DATA_BUILD_DIR) / "PreferencePanes";

// A copy of the Lethewin bundle, with its Info.plist and interface file changed as asked.
fs::path brokenCopy(const fstest::TempHome& home, const std::string& name,
                    const std::string& plistChange, const std::string& uiText = {},
                    bool dropLibrary = false, const std::string& library = {}) {
  // The bundle name comes from the caller, so several copies can lie side by side in one temporary
  // home. An argument left empty leaves that part of the copy as it was.
  fs::path bundle = home.root() / (name + ".prefPane");
  fs::copy(kPanes / "Lethewin.prefPane", bundle, fs::copy_options::recursive);
  std::string plist = fstest::readFile(bundle / "Contents/Info.plist");
  if (!plistChange.empty()) {
    // The search text runs on into the key that follows, so a "Lethewin" string elsewhere in the
    // plist does not match. The replacement below covers only the length of the string element,
    // which leaves that key in place.
    std::size_t at = plist.find("<string>Lethewin</string>\n\t<key>NSMainNibFile</key>");
    EXPECT_NE(at, std::string::npos);
    plist.replace(at, std::string("<string>Lethewin</string>").size(), plistChange);
  }
  fstest::writeFile(bundle / "Contents/Info.plist", plist);
  if (!uiText.empty()) fstest::writeFile(bundle / "Contents/Resources/Lethewin.ui", uiText);
  if (dropLibrary) fs::remove(bundle / "Contents/Linux/libLethewin.so");
  // The copy already holds a library of this name, and copy_file reports an error for an existing
  // target unless told to overwrite it.
  if (!library.empty()) {
    fs::copy_file(library, bundle / "Contents/Linux/libLethewin.so",
                  fs::copy_options::overwrite_existing);
  }
  return bundle;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    capture.emplace([this](const std::string& line) { log.push_back(line); });
  }
  void TearDown() override {
    // The capture's callback writes into log through this, so it ends before the fixture's members
    // go.
    capture.reset();
    // The main window is process-wide state, while the windows are locals of the tests; clearing
    // it keeps one test's window from showing up in the next.
    NSApplicationSetMainWindow(nullptr);
  }
  fstest::TempHome home;
  std::vector<std::string> log;
  // Optional so that capturing starts in SetUp and ends in TearDown, not with the fixture's own
  // lifetime.
  std::optional<LogCapture> capture;
};

TEST_F(Host, ListsThePanesOfTheFoldersAndShowsLethewin) {
  NSPreferencesHostWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("System Preferences"));
  QStringList names;
  for (int row = 0; row < window.paneList()->count(); ++row) {
    names << window.paneList()->item(row)->text();
    EXPECT_FALSE(window.paneList()->item(row)->icon().isNull());
  }
  EXPECT_TRUE(names.contains("Lethewin")) << names.join(",").toStdString();
  EXPECT_TRUE(names.contains("Universal Access")) << names.join(",").toStdString();

  ASSERT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
  EXPECT_EQ(window.problemText(), QString());
  ASSERT_TRUE(window.currentPane());
  EXPECT_EQ(window.currentPane()->warnings, std::vector<std::string>{});
  EXPECT_TRUE(window.findChild<QTableView*>("activeAppsTableView"));
  EXPECT_EQ(NSApplicationMainWindow(), &window);
  // One pane at a time: the next one replaces it.
  ASSERT_TRUE(window.openPane((kPanes / "UniversalAccessPref.prefPane").string()));
  // findChild searches all descendants, so this fails if the first pane's view is merely hidden
  // and still sits in the window.
  EXPECT_FALSE(window.findChild<QTableView*>("activeAppsTableView"));
  EXPECT_TRUE(window.findChild<QCheckBox*>("accessSwitch"));
  // The streamed part is evaluated only when the expectation fails, which means log has a first
  // line to show.
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Host, ABrokenPaneIsAMessageAndTheHostGoesOn) {
  struct Case {
    std::string name;
    fs::path bundle;
    std::string reason;
  };
  // Neither element is closed, so this is not well-formed XML.
  const std::string brokenUi = "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"x\">";
  // All the bundles are made before the loop starts. Each reason is only a fragment of the
  // expected message, since the rest may hold paths.
  std::vector<Case> cases = {
      {"missing library", brokenCopy(home, "NoLibrary", "", "", true), "is missing"},
      {"library without entry", brokenCopy(home, "NoEntry", "", "", false, NO_ENTRY_PANE_LIBRARY),
       "exports no NSPreferencePaneRegisterClasses"},
      {"unknown principal class", brokenCopy(home, "NoClass", "<string>Missing</string>"),
       "principal class Missing is not defined"},
      {"principal class not a pane",
       brokenCopy(home, "NotAPane", "<string>LethewinController</string>"),
       "is not a preference pane"},
      {"broken interface file", brokenCopy(home, "BrokenNib", "", brokenUi),
       "the interface file cannot be loaded"},
      {"not a bundle", home.root() / "Nothing.prefPane", "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A registry of its own for each: the copies define the same classes as one another.
    NSClassRegistry registry;
    NSPreferencesHostWindow window(registry);
    // Drops whatever was logged while the window was being made, so the count below covers the
    // failed opening alone.
    log.clear();
    EXPECT_FALSE(window.openPane(c.bundle.string()));
    EXPECT_TRUE(window.problemText().contains(QString::fromStdString(c.reason)))
        << window.problemText().toStdString();
    // An ASSERT, because the next line reads log[0].
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot show the pane " + c.bundle.string()), std::string::npos);
    EXPECT_FALSE(window.currentPane());
    // The host goes on: another pane opens.
    EXPECT_TRUE(window.openPane((kPanes / "UniversalAccessPref.prefPane").string()));
  }

  // A second bundle defining classes that one already loaded defines is refused whole.
  NSClassRegistry registry;
  NSPreferencesHostWindow window(registry);
  ASSERT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
  // With nothing asked to change, the copy is intact and differs from the original only in its
  // path, so the refusal can come only from the duplicate classes.
  fs::path twin = brokenCopy(home, "Twin", "");
  log.clear();
  EXPECT_FALSE(window.openPane(twin.string()));
  EXPECT_TRUE(window.problemText().contains(
      QString::fromStdString("already defined by " + (kPanes / "Lethewin.prefPane").string())))
      << window.problemText().toStdString();
  // Opening the same path twice is no conflict: the classes belong to this very bundle.
  EXPECT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
}

// Waits, serving the event loop, for the running host (this test) to receive a request.
std::optional<std::string> receive(const std::string& received, const bool& got) {
  // At most 1000 rounds of 10 ms, about ten seconds. A plain sleep would not do, since the request
  // is delivered by this thread's event loop; got is a reference, so the loop sees the handler's
  // change.
  for (int i = 0; i < 1000 && !got; ++i) QTest::qWait(10);
  // An empty optional equals no string, so a timeout fails the caller's comparison instead of
  // hanging the test.
  if (!got) return std::nullopt;
  return received;
}

TEST_F(Host, OpeningAPaneThroughTheWorkspaceReachesTheRunningHost) {
  NSPreferencesHostChannel channel;
  std::string received;
  bool got = false;
  std::string error;
  // Listening has to start before the pane is opened, so that the workspace finds a running host
  // to hand the path to.
  ASSERT_TRUE(channel.listen(
      [&](const std::string& path) {
        received = path;
        got = true;
      },
      &error))
      << error;
  fs::path pane = kPanes / "Lethewin.prefPane";
  ASSERT_TRUE(NSWorkspace::sharedWorkspace().openURL(CFURL::fileURLWithPath(pane.string())));
  EXPECT_EQ(receive(received, got), pane.string());
}

TEST_F(Host, OpeningAnApplicationBundleStartsItsExecutable) {
  fs::path app = home.root() / "Tool.app";
  fs::path marker = home.root() / "started";
  fstest::writeFile(app / "Contents/Info.plist",
                    "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>tool"
                    "</string></dict></plist>");
  fstest::writeFile(app / "Contents/Linux/tool", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  // The script was written as an ordinary file; it needs the execute permission before it can be
  // started.
  fs::permissions(app / "Contents/Linux/tool", fs::perms::owner_all);
  ASSERT_TRUE(NSWorkspace::sharedWorkspace().openURL(CFURL::fileURLWithPath(app.string())));
  // Up to 500 rounds of 10 ms, about five seconds. Sleeping is enough here because another process
  // creates the marker, without help from this thread's event loop.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
