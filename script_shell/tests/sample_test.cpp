// The shipped notes application, run in this process from the built Scriptshell.app: its window
// from its interface file, notes added and removed through script actions, the script data
// source behind the table, its settings read back by a second launch, and the update check
// against the feed in its bundle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "appkit/application.h"
#include "appkit/application_main.h"
#include "appkit/table_view.h"
#include "foundation/user_defaults.h"
#include "scriptbridge/script_bridge.h"

namespace {

// One launch: a fresh registry and engine, the bundle's scripts, its main interface file and the
// launch call.
struct Launch {
  NSClassRegistry registry;
  NSScriptBridge bridge{registry};
  NSScriptLoadResult scripts;
  NSInterfaceContents contents;

  Launch() {
    // The notes application keeps its settings under its own identifier, as when it is launched.
    NSUserDefaults::setStandardDomain("org.deskcraft.Scriptshell");
    NSApp().resetForTesting();
    NSBundleRef bundle = NSBundle::bundleWithPath(SCRIPTSHELL_BUNDLE_DIR);
    scripts = bridge.loadScriptsOfBundle(bundle);
    contents = NSApplicationLoadMainInterface(bundle, registry);
    if (NSApp().delegate()) NSApp().delegate()->applicationDidFinishLaunching(NSNotification{});
  }
  ~Launch() {
    contents = NSInterfaceContents();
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

TEST(ScriptshellNotes, CheckForUpdatesShowsTheNewerVersionFromTheBundlesFeed) {
  Launch launch;
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text() + "\n" + box->informativeText();
      box->buttons().front()->click();
    }
  });
  poll.start(20);
  QTest::mouseClick(launch.widget<QPushButton>("updateButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
  EXPECT_TRUE(shown.startsWith("Version 0.2.0 is available (you have ")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Notes can be pinned")) << shown.toStdString();
}

}  // namespace
