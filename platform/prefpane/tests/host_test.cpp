// SPDX-License-Identifier: GPL-3.0-or-later
// The settings host: its pane list and where each pane comes from, loading the real panes of the
// build tree, broken pane bundles of each kind (a message, and the host goes on), loading nothing
// from outside the pane folders, installing a pane from outside on the user's word, refusing a
// user's pane that looks like a system pane, the list by keyboard, and opening panes and
// applications through the workspace and the real opener, which reaches a running host.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appkit/sheet.h"
#include "appkit/workspace.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/xdg_opener.h"
#include "foundation/log.h"
#include "fs_fixture.h"
#include "pane_fixture.h"
#include "prefpane/host/host_channel.h"
#include "prefpane/host/host_window.h"
#include "prefpane/pane_folders.h"

namespace {

namespace fs = std::filesystem;
using pane_test::loadedLibraries;
using pane_test::writeMarkerPane;

// Drives the preferences window and the workspace against bundles on disk: the panes of the build
// tree, and copies of one of them altered inside a temporary home. The fixture collects log lines
// while a test runs, so a test can compare the text in the window with what was logged. Tests that
// expect class conflicts or broken bundles hand the window a registry of their own, which keeps
// the classes of one case out of the next. The workspace tests wait by polling with an upper
// bound, because the effect may come after the call has returned.
const fs::path kPanes = fs::path(DESKCRAFT_DATA_BUILD_DIR) / "PreferencePanes";

fs::path userPanes(const fs_test::TempHome& home) { return home.library() / "PreferencePanes"; }

// Replaces the text of the string that follows the key in an XML property list.
void setInfoString(std::string& plist, const std::string& key, const std::string& value) {
  std::size_t at = plist.find("<key>" + key + "</key>");
  ASSERT_NE(at, std::string::npos) << key;
  std::size_t open = plist.find("<string>", at) + std::string("<string>").size();
  std::size_t close = plist.find("</string>", open);
  plist.replace(open, close - open, value);
}

// A copy of the Lethewin bundle in the user's pane folder, under a name and identifier of its own,
// with its Info.plist and interface file changed as asked.
fs::path brokenCopy(const fs_test::TempHome& home, const std::string& name,
                    const std::string& plistChange, const std::string& uiText = {},
                    bool dropLibrary = false, const std::string& library = {}) {
  fs::path bundle = userPanes(home) / (name + ".prefPane");
  fs::create_directories(userPanes(home));
  fs::copy(kPanes / "Lethewin.prefPane", bundle, fs::copy_options::recursive);
  std::string plist = fs_test::readFile(bundle / "Contents/Info.plist");
  if (!plistChange.empty()) {
    std::size_t at = plist.find("<string>Lethewin</string>\n\t<key>NSMainNibFile</key>");
    EXPECT_NE(at, std::string::npos);
    plist.replace(at, std::string("<string>Lethewin</string>").size(), plistChange);
  }
  setInfoString(plist, "CFBundleName", name);
  setInfoString(plist, "CFBundleIdentifier", "org.example.broken." + name);
  fs_test::writeFile(bundle / "Contents/Info.plist", plist);
  if (!uiText.empty()) fs_test::writeFile(bundle / "Contents/Resources/Lethewin.ui", uiText);
  if (dropLibrary) fs::remove(bundle / "Contents/Linux/libLethewin.so");
  if (!library.empty()) {
    fs::copy_file(library, bundle / "Contents/Linux/libLethewin.so",
                  fs::copy_options::overwrite_existing);
  }
  return bundle;
}

// A row of the pane list as a user and a screen reader meet it.
struct Row {
  std::string text;
  std::string description;  // what a screen reader says after the name
  bool selectable = false;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.text << " / " << row.description << (row.selectable ? "" : " / heading")
       << "}";
}
std::vector<Row> rows(const PreferencesHostWindow& window) {
  std::vector<Row> out;
  for (int i = 0; i < window.paneList()->count(); ++i) {
    QListWidgetItem* item = window.paneList()->item(i);
    out.push_back({item->text().toStdString(),
                   item->data(Qt::AccessibleDescriptionRole).toString().toStdString(),
                   (item->flags() & Qt::ItemIsSelectable) != 0});
  }
  return out;
}
std::string shownPath(const PreferencesHostWindow& window) {
  return window.currentPane() ? window.currentPane()->bundle->bundlePath() : std::string();
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    capture.emplace([this](const std::string& line) { log.push_back(line); });
    ::setenv("DESKCRAFT_TEST_PANE_MARKER", marker.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("DESKCRAFT_TEST_PANE_MARKER");
    capture.reset();
    NSApplicationSetMainWindow(nullptr);
  }
  std::vector<std::string> loaded() const { return loadedLibraries(marker); }
  fs_test::TempHome home;
  fs::path downloads = home.home() / "Downloads";
  fs::path marker = home.root() / "loaded.txt";
  std::vector<std::string> log;
  std::optional<LogCapture> capture;
};

TEST_F(Host, ListsThePanesOfTheFoldersAndShowsLethewin) {
  PreferencesHostWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("System Preferences"));
  std::vector<Row> listed = rows(window);
  ASSERT_EQ(listed.size(), 3u) << ::testing::PrintToString(listed);
  EXPECT_EQ(listed[0], (Row{"System", "Panes installed with the system", false}));
  EXPECT_EQ(listed[1], (Row{"Lethewin", "System pane", true}));
  EXPECT_EQ(listed[2], (Row{"Universal Access", "System pane", true}));
  for (int row = 1; row < window.paneList()->count(); ++row) {
    EXPECT_FALSE(window.paneList()->item(row)->icon().isNull());
  }
  // Until a pane is chosen, the window says what to do.
  EXPECT_TRUE(window.showsHint());
  EXPECT_EQ(window.hintText(), "Choose a pane in the list to see its settings.");

  ASSERT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
  EXPECT_EQ(window.problemText(), QString());
  ASSERT_TRUE(window.currentPane());
  EXPECT_EQ(window.currentPane()->warnings, std::vector<std::string>{});
  EXPECT_TRUE(window.findChild<QTableView*>("activeAppsTableView"));
  EXPECT_EQ(NSApplicationMainWindow(), &window);
  // One pane at a time: the next one replaces it.
  ASSERT_TRUE(window.openPane((kPanes / "UniversalAccessPref.prefPane").string()));
  EXPECT_FALSE(window.findChild<QTableView*>("activeAppsTableView"));
  EXPECT_TRUE(window.findChild<QCheckBox*>("accessSwitch"));
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Host, ABrokenPaneIsAMessageAndTheHostGoesOn) {
  struct Case {
    std::string name;
    fs::path bundle;
    std::string reason;
  };
  const std::string brokenUi = "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"x\">";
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
      {"not a bundle", userPanes(home) / "Nothing.prefPane", "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A registry of its own for each: the copies define the same classes as one another.
    ClassRegistry registry;
    PreferencesHostWindow window(registry);
    log.clear();
    EXPECT_FALSE(window.openPane(c.bundle.string()));
    EXPECT_TRUE(window.problemText().contains(QString::fromStdString(c.reason)))
        << window.problemText().toStdString();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot show the pane " + c.bundle.string()), std::string::npos);
    EXPECT_FALSE(window.currentPane());
    // The host goes on: another pane opens.
    EXPECT_TRUE(window.openPane((kPanes / "UniversalAccessPref.prefPane").string()));
  }

  // A second bundle defining classes that one already loaded defines is refused whole.
  ClassRegistry registry;
  PreferencesHostWindow window(registry);
  ASSERT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
  fs::path twin = brokenCopy(home, "Twin", "");
  log.clear();
  EXPECT_FALSE(window.openPane(twin.string()));
  EXPECT_TRUE(window.problemText().contains(
      QString::fromStdString("already defined by " + (kPanes / "Lethewin.prefPane").string())))
      << window.problemText().toStdString();
  EXPECT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));
}

// Only a bundle that a pane folder holds itself is loaded, however the path to it is spelled; any
// other is refused before a byte of its code is loaded.
TEST_F(Host, LoadsOnlyPanesThatLieInAPaneFolder) {
  fs::path outside = writeMarkerPane(downloads, "Downloaded");
  fs::create_directories(userPanes(home) / "Sub");
  fs::path nested = writeMarkerPane(userPanes(home) / "Sub", "Nested");
  fs::create_symlink(outside, userPanes(home) / "Linked.prefPane");
  struct Case {
    std::string name;
    fs::path path;
  };
  const std::vector<Case> refused = {
      {"a download", outside},
      {"a path through the user's folder and back out",
       userPanes(home) / ".." / ".." / ".." / "home" / "Downloads" / "Downloaded.prefPane"},
      {"a link in the user's folder to a bundle elsewhere", userPanes(home) / "Linked.prefPane"},
      {"a subfolder of the user's folder", nested},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ClassRegistry registry;
    PreferencesHostWindow window(registry);
    log.clear();
    EXPECT_FALSE(window.openPane(c.path.string()));
    EXPECT_TRUE(window.problemText().contains("not in a pane folder"))
        << window.problemText().toStdString();
    EXPECT_EQ(loaded(), std::vector<std::string>{});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot show the pane " + c.path.string()), std::string::npos) << log[0];
  }
  // Neither the link nor the nested bundle is listed.
  ClassRegistry registry;
  PreferencesHostWindow window(registry);
  EXPECT_EQ(rows(window).size(), 3u) << ::testing::PrintToString(rows(window));

  // A pane of the user's folder reached through a link to the folder is the folder's; the library
  // loaded is the one found once the link is resolved.
  fs::path mine = writeMarkerPane(userPanes(home), "Mine");
  fs::create_symlink(userPanes(home), home.home() / "panes");
  window.reloadPaneList();
  EXPECT_TRUE(window.openPane((home.home() / "panes" / "Mine.prefPane").string()))
      << window.problemText().toStdString();
  EXPECT_EQ(loaded(), std::vector<std::string>{pane_test::libraryOf(fs::canonical(mine))});
}

// Opening a bundle from outside asks first; only Install copies it into the user's pane folder,
// after which it is listed as the user's and shown.
TEST_F(Host, APaneFromOutsideRunsOnlyOnceTheUserInstallsIt) {
  fs::path outside = writeMarkerPane(downloads, "Downloaded");
  ClassRegistry registry;
  PreferencesHostWindow window(registry);
  ASSERT_TRUE(window.openPane((kPanes / "Lethewin.prefPane").string()));

  window.requestOpen(outside.string());
  PaneInstallDialog* question = window.installDialog();
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->isVisible());
  EXPECT_EQ(question->message(), "Install the pane “Downloaded Pane” for you?");
  for (const std::string& part :
       {std::string("“Downloaded.prefPane” (org.example.pane)"), downloads.string(),
        std::string("Its code will run with your rights"), userPanes(home).string()}) {
    EXPECT_TRUE(question->details().contains(QString::fromStdString(part)))
        << part << " in " << question->details().toStdString();
  }
  // Cancel is what Return and Escape do.
  EXPECT_TRUE(question->cancelButton()->isDefault());
  QTest::keyClick(question, Qt::Key_Escape);
  QTRY_VERIFY(!window.installDialog());
  EXPECT_EQ(loaded(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(userPanes(home) / "Downloaded.prefPane"));
  EXPECT_EQ(shownPath(window), (kPanes / "Lethewin.prefPane").string());

  // Two requests: the second waits for the first question.
  window.requestOpen(outside.string() + "/");
  window.requestOpen(outside.string());
  ASSERT_TRUE(window.installDialog());
  window.installDialog()->acceptButton()->click();
  fs::path installed = userPanes(home) / "Downloaded.prefPane";
  EXPECT_EQ(loaded(), std::vector<std::string>{pane_test::libraryOf(fs::canonical(installed))});
  EXPECT_EQ(shownPath(window), fs::canonical(installed).string());
  EXPECT_TRUE(fs::is_directory(outside)) << "the download stays where it was";
  EXPECT_EQ(fs_test::readFile(installed / "Contents/Linux/libMarkerPane.so"),
            fs_test::readFile(outside / "Contents/Linux/libMarkerPane.so"));
  std::vector<Row> listed = rows(window);
  ASSERT_EQ(listed.size(), 5u) << ::testing::PrintToString(listed);
  EXPECT_EQ(listed[3], (Row{"Yours", "Panes you installed for yourself", false}));
  EXPECT_EQ(listed[4], (Row{"Downloaded Pane", "Your pane, in " + userPanes(home).string(), true}));
  EXPECT_EQ(window.paneList()->currentRow(), 4);

  // The second request finds it installed and says so.
  ASSERT_TRUE(window.installDialog());
  EXPECT_EQ(window.installDialog()->message(), "The pane “Downloaded Pane” cannot be installed.");
  EXPECT_TRUE(window.installDialog()->details().contains("already installed for you"))
      << window.installDialog()->details().toStdString();
  EXPECT_FALSE(window.installDialog()->cancelButton());
  window.installDialog()->acceptButton()->click();
  QTRY_VERIFY(!window.installDialog());
  EXPECT_EQ(loaded().size(), 1u);
}

// What cannot be installed is a notice, and nothing is loaded or copied: not a pane bundle, a
// bundle that names no library, one that holds a link or a pipe.
TEST_F(Host, ABundleThatCannotBeInstalledIsANotice) {
  fs::path linked = writeMarkerPane(downloads, "Linked");
  fs::create_symlink("/etc/passwd", linked / "Contents/Resources/passwd");
  fs::path piped = writeMarkerPane(downloads, "Piped");
  ASSERT_EQ(::mkfifo((piped / "Contents/Resources/pipe").c_str(), 0600), 0);
  fs::path unnamed = writeMarkerPane(downloads, "Unnamed");
  fs_test::writeFile(unnamed / "Contents/Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Unnamed"
                     "</string></dict></plist>");
  fs::create_directories(downloads / "Folder");
  struct Case {
    fs::path path;
    std::string message;
    std::string details;
  } cases[] = {
      {downloads / "Folder", "“Folder” cannot be opened.", "it is not a pane bundle"},
      {downloads / "Missing.prefPane", "“Missing.prefPane” cannot be opened.",
       "it is not a folder"},
      {unnamed, "“Unnamed.prefPane” cannot be opened.", "names no library"},
      {linked, "The pane “Downloaded Pane” could not be installed.",
       "it holds a link (Contents/Resources/passwd)"},
      {piped, "The pane “Downloaded Pane” could not be installed.",
       "neither a file nor a folder (Contents/Resources/pipe)"},
  };
  ClassRegistry registry;
  PreferencesHostWindow window(registry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    window.requestOpen(c.path.string());
    ASSERT_TRUE(window.installDialog());
    if (window.installDialog()->cancelButton()) window.installDialog()->acceptButton()->click();
    ASSERT_TRUE(window.installDialog());
    EXPECT_EQ(window.installDialog()->message().toStdString(), c.message);
    EXPECT_TRUE(window.installDialog()->details().contains(QString::fromStdString(c.details)))
        << window.installDialog()->details().toStdString();
    window.installDialog()->acceptButton()->click();
    QTRY_VERIFY(!window.installDialog());
  }
  EXPECT_EQ(loaded(), std::vector<std::string>{});
  std::error_code ec;
  EXPECT_EQ(std::distance(fs::directory_iterator(userPanes(home), ec), fs::directory_iterator()), 0)
      << "no copy and no temporary folder is left";
  EXPECT_TRUE(window.showsHint());
}

// In a private mount namespace: "BUNDLE OUT". Puts a small file system over the user's pane
// folder, installs the bundle into it and leaves in OUT what the install said and what the folder
// then holds.
fs_test::Child installOnFullDisk("install-on-full-disk", [](const std::vector<std::string>& args) {
  if (args.size() != 2) return 100;
  const std::string folder = pane_folders::userFolder();
  fs::create_directories(folder);
  if (::mount("none", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) return 101;
  std::string said = "(no description)";
  if (auto pane = pane_folders::describe(args[0], &said)) {
    std::optional<std::string> installed = pane_folders::installForUser(*pane, &said);
    if (installed) said = "installed as " + *installed;
  }
  std::string held;
  for (const auto& entry : fs::directory_iterator(folder))
    held += entry.path().filename().string() + "\n";
  fs_test::writeFile(fs::path(args[1]) / "said.txt", said);
  fs_test::writeFile(fs::path(args[1]) / "held.txt", held);
  return 0;
});

// A disk that fills during the copy leaves nothing in the pane folder, half a bundle least of
// all, and says why.
TEST_F(Host, AnInstallThatRunsOutOfSpaceLeavesNothing) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  if (!fs_test::privateMountsUnavailable().empty()) {
    GTEST_SKIP() << "mounting a small file system " << fs_test::privateMountsUnavailable();
  }
  fs::path outside = writeMarkerPane(downloads, "Downloaded");
  fs::path out = home.root() / "out";
  fs::create_directories(out);
  std::string output;
  ASSERT_EQ(
      fs_test::runInPrivateMounts(
          fs_test::childCommand("install-on-full-disk", {outside.string(), out.string()}), &output),
      0)
      << output;
  std::string said = fs_test::readFile(out / "said.txt");
  EXPECT_NE(said.find("writing Contents/Linux/libMarkerPane.so failed: No space left on device"),
            std::string::npos)
      << said;
  EXPECT_EQ(fs_test::readFile(out / "held.txt"), "");
  EXPECT_EQ(loaded(), std::vector<std::string>{});
}

// A user's pane with a system pane's name or identifier is neither listed nor loaded, nor
// installed from outside; the log names both once.
TEST_F(Host, AUserPaneWithASystemPanesNameOrIdentifierIsRefused) {
  std::string lethewinId =
      pane_folders::describe((kPanes / "Lethewin.prefPane").string(), nullptr)->identifier;
  ASSERT_FALSE(lethewinId.empty());
  struct Case {
    std::string name;
    pane_test::MarkerPaneOptions options;
    std::string reason;
  } cases[] = {
      {"same identifier", {"Window Keeper", lethewinId}, "its identifier " + lethewinId},
      {"same name", {"lethewin ", "org.example.other"}, "its name “lethewin ”"},
      {"name of the other",
       {"Universal Access", "org.example.access"},
       "its name “Universal Access”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_test::TempHome caseHome;
    fs::path mine = writeMarkerPane(userPanes(caseHome), "Mine", c.options);
    fs::path outside = writeMarkerPane(caseHome.home() / "Downloads", "Outside", c.options);
    log.clear();
    ClassRegistry registry;
    PreferencesHostWindow window(registry);
    EXPECT_EQ(rows(window).size(), 3u) << ::testing::PrintToString(rows(window));
    window.reloadPaneList();
    ASSERT_EQ(log.size(), 1u) << "once, however often the list is made";
    EXPECT_NE(log[0].find("not listing the pane " + mine.string() + ": " + c.reason),
              std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find("that of the system pane " + kPanes.string()), std::string::npos)
        << log[0];

    EXPECT_FALSE(window.openPane(mine.string()));
    EXPECT_TRUE(window.problemText().contains(QString::fromStdString(c.reason)));
    window.requestOpen(outside.string());
    ASSERT_TRUE(window.installDialog());
    EXPECT_FALSE(window.installDialog()->cancelButton()) << "a notice, not a question";
    EXPECT_TRUE(window.installDialog()->message().endsWith("cannot be installed."));
    EXPECT_TRUE(window.installDialog()->details().contains(QString::fromStdString(kPanes)));
    window.installDialog()->acceptButton()->click();
    EXPECT_FALSE(fs::exists(userPanes(caseHome) / "Outside.prefPane"));
    EXPECT_EQ(loaded(), std::vector<std::string>{});
  }
}

// The pane shown follows the highlight as the arrow keys move it, over the headings.
TEST_F(Host, ThePaneShownFollowsTheArrowKeys) {
  fs::path mine = writeMarkerPane(userPanes(home), "Mine", {"Mine", "org.example.mine"});
  ClassRegistry registry;
  PreferencesHostWindow window(registry);
  window.show();
  QListWidget* list = window.paneList();
  list->setFocus();
  const std::string lethewin = (kPanes / "Lethewin.prefPane").string();
  const std::string access = (kPanes / "UniversalAccessPref.prefPane").string();
  const std::string user = fs::canonical(mine).string();
  struct Step {
    Qt::Key key;
    std::string shown;
  } steps[] = {
      {Qt::Key_Down, lethewin}, {Qt::Key_Down, access}, {Qt::Key_Down, user},
      {Qt::Key_Down, user},     {Qt::Key_Up, access},   {Qt::Key_Home, lethewin},
      {Qt::Key_End, user},      {Qt::Key_Up, access},
  };
  int press = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("key press " + std::to_string(++press));
    QTest::keyClick(list, step.key);
    EXPECT_EQ(shownPath(window), step.shown);
    EXPECT_FALSE(window.showsHint());
    ASSERT_TRUE(list->currentItem());
    EXPECT_TRUE(list->currentItem()->flags() & Qt::ItemIsSelectable);
  }
  EXPECT_EQ(loaded(), std::vector<std::string>{pane_test::libraryOf(user)});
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
  ScopedDesktopServices services({.opener = makeXdgOpener()});
  PreferencesHostChannel channel;
  std::string received;
  bool got = false;
  std::string error;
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

// Starting a bundle's executable is the desktop's own launching, under its own name; openURL never
// does it (the script bridge's tests show where openURL takes an application bundle).
TEST_F(Host, LaunchingAnApplicationBundleStartsItsExecutable) {
  ScopedDesktopServices services({.opener = makeXdgOpener()});
  fs::path app = home.root() / "Tool.app";
  fs::path started = home.root() / "started";
  fs_test::writeFile(app / "Contents/Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>tool"
                     "</string></dict></plist>");
  fs_test::writeFile(app / "Contents/Linux/tool", "#!/bin/sh\ntouch '" + started.string() + "'\n");
  fs::permissions(app / "Contents/Linux/tool", fs::perms::owner_all);
  ASSERT_TRUE(NSWorkspace::sharedWorkspace().launchApplicationAtPath(app.string()));
  for (int i = 0; i < 500 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(started));
  log.clear();
  EXPECT_FALSE(NSWorkspace::sharedWorkspace().launchApplicationAtPath(home.root().string()));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("names no executable"), std::string::npos) << log[0];
}

}  // namespace
