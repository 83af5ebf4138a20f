// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped notes application, run in this process from the built Scriptshell.app: its window
// from its interface file, notes added and removed through script actions, the script data
// source behind the table, its settings read back by a second launch, and the update check
// against the feed in its bundle and against the tests' feed of a newer version.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "appkit/application.h"
#include "appkit/application_main.h"
#include "appkit/table_view.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "scriptbridge/script_bridge.h"

namespace {

// One launch: a fresh registry and engine, the bundle's scripts, its main interface file and the
// launch call.
struct Launch {
  ClassRegistry registry;
  ScriptBridge bridge{registry};
  ScriptLoadResult scripts;
  InterfaceContents contents;

  explicit Launch(const std::string& bundlePath = SCRIPTSHELL_BUNDLE_DIR) {
    // The notes application keeps its settings under its own identifier, as when it is launched.
    NSUserDefaults::setStandardDomain("org.deskcraft.Scriptshell");
    NSApp().resetForTesting();
    BundleRef bundle = NSBundle::bundleWithPath(bundlePath);
    scripts = bridge.loadScriptsOfBundle(bundle);
    contents = NSApplicationLoadMainInterface(bundle, registry);
    if (NSApp().delegate()) NSApp().delegate()->applicationDidFinishLaunching(NSNotification{});
  }
  ~Launch() {
    contents = InterfaceContents();
    NSApp().resetForTesting();
  }
  template <class W>
  W* widget(const char* name) const {
    return contents.topLevelWidget ? contents.topLevelWidget->findChild<W*>(name) : nullptr;
  }
  QStringList notes() const {
    QStringList texts;
    auto* table = widget<QTableView>("notesTable");
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      texts << table->model()->index(row, 1).data().toString();
    }
    return texts;
  }
  void add(const QString& text) const {
    widget<QLineEdit>("noteField")->setText(text);
    QTest::mouseClick(widget<QPushButton>("addButton"), Qt::LeftButton);
  }
};

TEST(ScriptshellNotes, AddsRemovesAndKeepsNotesAcrossLaunches) {
  NSUserDefaults::standardUserDefaults().setValueForKey(nullptr, u"notes");
  NSUserDefaults::standardUserDefaults().setValueForKey(nullptr, u"newestFirst");
  {
    Launch launch;
    ASSERT_TRUE(launch.scripts.succeeded()) << launch.scripts.errors.front();
    ASSERT_EQ(launch.scripts.loadedFiles.size(), 2u);
    ASSERT_TRUE(launch.contents.problems.empty()) << launch.contents.problems.front();
    ASSERT_TRUE(NSApp().delegate()) << "the script controller is the application's delegate";
    EXPECT_EQ(launch.widget<QLabel>("countLabel")->text(), "0 notes");

    launch.add("buy milk");
    // The count follows each change and stays while the status line tells what happened.
    EXPECT_EQ(launch.widget<QLabel>("countLabel")->text(), "1 note");
    EXPECT_EQ(launch.widget<QLabel>("statusLabel")->text(), "Added \u201cbuy milk\u201d.");
    // Return in the field sends the same action.
    launch.widget<QLineEdit>("noteField")->setText("call Ada");
    QTest::keyClick(launch.widget<QLineEdit>("noteField"), Qt::Key_Return);
    launch.add("   ");
    EXPECT_EQ(launch.widget<QLabel>("statusLabel")->text(), "Type a note first.");
    launch.add("water plants");
    EXPECT_EQ(launch.notes(), QStringList({"buy milk", "call Ada", "water plants"}));
    EXPECT_FALSE(
        launch.widget<QTableView>("notesTable")->model()->index(0, 0).data().toString().isEmpty());

    QTest::mouseClick(launch.widget<QCheckBox>("newestFirstBox"), Qt::LeftButton);
    EXPECT_EQ(launch.notes(), QStringList({"water plants", "call Ada", "buy milk"}));

    NSTableView::selectRow(launch.widget<QTableView>("notesTable"), 0);
    QTest::mouseClick(launch.widget<QPushButton>("removeButton"), Qt::LeftButton);
    EXPECT_EQ(launch.notes(), QStringList({"call Ada", "buy milk"}));
    EXPECT_EQ(launch.widget<QLabel>("countLabel")->text(), "2 notes");
    NSTableView::selectRow(launch.widget<QTableView>("notesTable"), -1);
    QTest::mouseClick(launch.widget<QPushButton>("removeButton"), Qt::LeftButton);
    EXPECT_EQ(launch.widget<QLabel>("statusLabel")->text(), "Select a note to remove.");
  }
  Launch relaunch;
  EXPECT_EQ(relaunch.notes(), QStringList({"call Ada", "buy milk"}));
  EXPECT_TRUE(relaunch.widget<QCheckBox>("newestFirstBox")->isChecked());
  EXPECT_EQ(relaunch.widget<QLabel>("countLabel")->text(), "2 notes");
}

// What the alert of an update check shows: its texts, and whether every label shows them plainly.
struct ShownAlert {
  QString text;
  bool plain = true;
};

ShownAlert checkForUpdates(const Launch& launch) {
  ShownAlert shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.text = box->text() + "\n" + box->informativeText();
      for (QLabel* label : box->findChildren<QLabel*>()) {
        shown.plain = shown.plain && label->textFormat() == Qt::PlainText;
      }
      box->buttons().front()->click();
    }
  });
  poll.start(20);
  QTest::mouseClick(launch.widget<QPushButton>("updateButton"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.text.isEmpty(); }, 5000));
  return shown;
}

TEST(ScriptshellNotes, TheShippedFeedSaysTheSampleIsUpToDate) {
  Launch launch;
  ShownAlert shown = checkForUpdates(launch);
  EXPECT_TRUE(shown.text.startsWith("Scriptshell Notes is up to date\nVersion "))
      << shown.text.toStdString();
}

// The sample pointed at the tests' feed: a newer version, its notes shown as the feed wrote them
// (markup as text), and the feed's pre-release entry skipped.
TEST(ScriptshellNotes, ANewerVersionInAFeedIsShownWithItsNotesAsPlainText) {
  QTemporaryDir folder;
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(folder.path().toStdString()) / "Notes.app";
  fs::create_directories(copy / "Contents");
  fs::copy(fs::path(SCRIPTSHELL_BUNDLE_DIR) / "Contents/Resources", copy / "Contents/Resources",
           fs::copy_options::recursive);
  std::ifstream in(fs::path(SCRIPTSHELL_BUNDLE_DIR) / "Contents/Info.plist");
  std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string feed = "<string>updates.json</string>";
  ASSERT_NE(info.find(feed), std::string::npos) << info;
  info.replace(info.find(feed), feed.size(),
               "<string>file://" SCRIPTSHELL_TEST_FEEDS "/newer-version.json</string>");
  std::ofstream(copy / "Contents/Info.plist") << info;

  std::vector<std::string> lines;
  LogCapture capture([&lines](const std::string& line) { lines.push_back(line); });
  Launch launch(copy.string());
  ShownAlert shown = checkForUpdates(launch);
  EXPECT_TRUE(shown.text.startsWith("Version 0.2.0 is available (you have "))
      << shown.text.toStdString();
  EXPECT_TRUE(shown.text.contains("<h1>Pinned notes</h1><a href=")) << shown.text.toStdString();
  EXPECT_TRUE(shown.plain);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("skipped entry 2 of the feed: the version \"0.2.0-rc1\""),
            std::string::npos)
      << lines[0];
}

}  // namespace
