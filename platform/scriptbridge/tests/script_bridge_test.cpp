// SPDX-License-Identifier: GPL-3.0-or-later
// The script bridge: load order, the class form through a real interface file (outlets, actions
// with their sender, data sources, the delegate), error reports, user defaults across two
// "launches", the exact set of globals that scripts see, and where a script's openURL leads.
#include "scriptbridge/script_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJSEngine>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "appkit/application.h"
#include "appkit/interface_loader.h"
#include "bundle_fixture.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/xdg_opener.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "testing/desktop_session.h"
#include "testing/process.h"

namespace {

// Drives the bridge from outside: a test writes a bundle, loads its scripts into a fresh registry,
// then checks widgets, script globals, load results or log lines. The registry is declared before
// the bridge, so the bridge is destroyed first. Log lines are gathered from construction of the
// collector on, so it has to exist before the step whose report is checked.
struct LogLines {
  std::vector<std::string> lines;
  // The lambda holds this object's address, so the object must not be copied or moved. Declaring
  // lines first means the vector exists before the capture starts and is destroyed after it ends.
  LogCapture capture{[this](const std::string& line) { lines.push_back(line); }};
  bool contains(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// Names tie this file to the two scripts below: field, label, table and store are the Controller's
// outlets, add: is its action, and text and length are the column names that Store compares.
constexpr char kWindow[] = R"(<ui version="4.0">
 <widget class="QWidget" name="window">
  <widget class="QLineEdit" name="field"/>
  <widget class="QLabel" name="label"/>
  <widget class="QPushButton" name="addButton">
   <property name="action" stdset="0"><string>add:</string></property>
  </widget>
  <widget class="QTableView" name="table">
   <property name="dataSource" stdset="0"><string>store</string></property>
   <property name="columnIdentifiers" stdset="0"><stringlist><string>text</string><string>length</string></stringlist></property>
  </widget>
 </widget>
 <objects>
  <object class="Controller" name="delegate"/>
  <object class="Store" name="store"/>
 </objects>
</ui>
)";

// init gives the store one row, so the table starts with "alpha" and its length, 5.
constexpr char kStore[] = R"(defineClass("Store", "NSObject", {
  methods: {
    init() { this.items = ["alpha"]; },
    numberOfRowsInTableView(table) { return this.items.length; },
    tableViewObjectValueForTableColumnRow(table, column, row) {
      return column === "text" ? this.items[row] : this.items[row].length;
    }
  }
});
)";

constexpr char kController[] = R"(defineClass("Controller", "NSObject", {
  outlets: { field: "QLineEdit", label: "QLabel", table: "QTableView", store: "Store" },
  actions: {
    add(sender) {
      this.store.items.push(this.field.stringValue());
      this.table.reloadData();
      this.label.setStringValue("added " + this.field.stringValue() + " by " + sender.name());
    }
  },
  methods: {
    applicationDidFinishLaunching(notification) { this.label.setStringValue("launched"); },
    applicationShouldHandleReopenHasVisibleWindows(flag) { this.reopened = flag; return false; }
  }
});
)";

// Reads through the view's model, so the value has passed from the script's data source to the
// table.
QString cell(QTableView* table, int row, int column) {
  return table->model()->index(row, column).data().toString();
}

TEST(ScriptBridge, ClassesFromScriptsRunAnInterfaceFile) {
  ScriptBundleFixture app;
  app.script("10-store.js", kStore);
  app.script("20-controller.js", kController);
  app.write("Contents/Resources/Main.ui", kWindow);
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  ScriptLoadResult result = bridge.loadScriptsOfBundle(app.bundle());
  ASSERT_TRUE(result.succeeded()) << result.errors.front();
  NSApp().resetForTesting();
  {
    InterfaceContents contents =
        loadInterfaceFile(app.path("Contents/Resources/Main.ui"), applicationObject(), registry);
    ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
    auto* table = contents.topLevelWidget->findChild<QTableView*>("table");
    auto* label = contents.topLevelWidget->findChild<QLabel*>("label");
    auto* field = contents.topLevelWidget->findChild<QLineEdit*>("field");
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(cell(table, 0, 0), "alpha");
    EXPECT_EQ(cell(table, 0, 1), "5");

    // The file's object named "delegate" is a script object and the application's delegate.
    ASSERT_TRUE(NSApp().delegate());
    NSApp().delegate()->applicationDidFinishLaunching(NSNotification{});
    EXPECT_EQ(label->text(), "launched");
    EXPECT_FALSE(NSApp().delegate()->applicationShouldHandleReopenHasVisibleWindows(NSApp(), true));

    field->setText("beta");
    QTest::mouseClick(contents.topLevelWidget->findChild<QPushButton*>("addButton"),
                      Qt::LeftButton);
    EXPECT_EQ(label->text(), "added beta by addButton");
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(cell(table, 1, 0), "beta");
    // What a script shows of the user's text is text, whatever it looks like.
    field->setText("<b>gamma</b> &amp;");
    QTest::mouseClick(contents.topLevelWidget->findChild<QPushButton*>("addButton"),
                      Qt::LeftButton);
    EXPECT_EQ(label->text(), "added <b>gamma</b> &amp; by addButton");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  NSApp().resetForTesting();
}

TEST(ScriptBridge, ScriptsRunInFileNameOrderInOneScope) {
  ScriptBundleFixture app;
  app.script("b.js",
             "defineClass('Child', 'Base', { methods: { kind() { return 'child'; } } });\n"
             "var order = (typeof order === 'undefined' ? '' : order) + 'b';");
  app.script("B.js", "var order = (typeof order === 'undefined' ? '' : order) + 'B';");
  app.script("10-base.js",
             "defineClass('Base', 'NSObject', {});\n"
             "var order = (typeof order === 'undefined' ? '' : order) + '1';");
  app.script("notes.txt", "this is not a script (");
  app.script("lib/deep.js", "var order = 'never';");
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  ScriptLoadResult result = bridge.loadScriptsOfBundle(app.bundle());
  EXPECT_TRUE(result.succeeded());
  std::vector<std::string> names;
  for (const auto& file : result.loadedFiles)
    names.push_back(std::filesystem::path(file).filename());
  EXPECT_EQ(names, (std::vector<std::string>{"10-base.js", "B.js", "b.js"}));
  EXPECT_EQ(bridge.engine().evaluate("order").toString(), "1Bb");
  EXPECT_TRUE(registry.isKindOfClass("Child", "Base"));
}

TEST(ScriptBridge, FailingScriptsAreReportedWithFileAndLineAndTheRestLoads) {
  ScriptBundleFixture app;
  app.script("1-syntax.js", "// fine so far\nvar broken = ;\n");
  app.script("2-throws.js",
             "defineClass('Early', 'NSObject', {});\n\nthrow new Error('boom');\n"
             "defineClass('Late', 'NSObject', {});\n");
  app.script("3-string.js", "\nthrow 'plain text';\n");
  app.script("4-unknown-super.js", "\n\ndefineClass('Orphan', 'Missing', {});\n");
  app.script("5-bad-body.js", "defineClass('Typo', 'NSObject', { outlet: {} });\n");
  app.script("6-good.js", "defineClass('Good', 'NSObject', {});\n");
  LogLines log;
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  ScriptLoadResult result = bridge.loadScriptsOfBundle(app.bundle());
  ASSERT_EQ(result.errors.size(), 5u);
  struct Case {
    std::string file;
    int line;
    std::string message;
  };
  std::vector<Case> cases = {{"1-syntax.js", 2, "SyntaxError"},
                             {"2-throws.js", 3, "boom"},
                             {"3-string.js", 2, "plain text"},
                             {"4-unknown-super.js", 3, "superclass Missing"},
                             {"5-bad-body.js", 1, "unknown key outlet"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& error = result.errors[i];
    std::string where = app.path("Contents/Resources/Scripts/" + cases[i].file) + ":" +
                        std::to_string(cases[i].line) + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(cases[i].message), std::string::npos) << error;
    EXPECT_TRUE(log.contains(error)) << error;
  }
  EXPECT_TRUE(registry.classNamed("Good"));
  EXPECT_TRUE(registry.classNamed("Early"));
  EXPECT_FALSE(registry.classNamed("Late"));
  EXPECT_FALSE(registry.classNamed("Orphan"));
}

TEST(ScriptBridge, ExceptionsInMethodsAreReportedAndTheCallHasNoEffect) {
  ScriptBundleFixture app;
  app.script("a.js",
             "defineClass('Faulty', 'NSObject', {\n"
             "  actions: { press(sender) {\n    throw new Error('in action');\n  } },\n"
             "  methods: { numberOfRowsInTableView() { throw new TypeError('rows'); },\n"
             "    tableViewObjectValueForTableColumnRow() { return 'x'; } }\n});\n");
  app.write("Contents/Resources/Main.ui", R"(<ui version="4.0"><widget class="QWidget" name="w">
  <widget class="QPushButton" name="b"><property name="action" stdset="0"><string>press:</string></property></widget>
  <widget class="QTableView" name="t"><property name="dataSource" stdset="0"><string>f</string></property>
   <property name="columnIdentifiers" stdset="0"><stringlist><string>c</string></stringlist></property></widget>
 </widget><objects><object class="Faulty" name="f"/></objects></ui>)");
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  ASSERT_TRUE(bridge.loadScriptsOfBundle(app.bundle()).succeeded());
  LogLines log;
  InterfaceContents contents =
      loadInterfaceFile(app.path("Contents/Resources/Main.ui"), nullptr, registry);
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  EXPECT_EQ(contents.topLevelWidget->findChild<QTableView*>("t")->model()->rowCount(), 0);
  contents.topLevelWidget->findChild<QPushButton*>("b")->click();
  std::string script = app.path("Contents/Resources/Scripts/a.js");
  EXPECT_TRUE(log.contains(script + ":3: Error: in action"));
  EXPECT_TRUE(log.contains(script + ":5: TypeError: rows"));
}

// What the user sees of failing scripts: one alert, once the event loop runs, naming each script
// and line; a failure already shown is not shown again, and one that comes while the alert is
// open joins it.
TEST(ScriptBridge, FailuresAreShownInOneAlertNamingTheScriptsAndLines) {
  ScriptBundleFixture app;
  app.script("1-syntax.js", "// fine so far\nvar broken = ;\n");
  app.script(
      "2-good.js",
      "defineClass('Clicky', 'NSObject', {\n"
      "  actions: { press(sender) {\n    throw new Error('<b>in action</b>');\n  } }\n});\n");
  app.write("Contents/Resources/Main.ui", R"(<ui version="4.0"><widget class="QWidget" name="w">
  <widget class="QPushButton" name="b"><property name="action" stdset="0"><string>press:</string></property></widget>
 </widget><objects><object class="Clicky" name="c"/></objects></ui>)");
  auto alerts = [] {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        boxes.push_back(box);
      }
    }
    return boxes;
  };
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  bridge.setPresentsFailures(true);
  LogLines log;
  ASSERT_EQ(bridge.loadScriptsOfBundle(app.bundle()).errors.size(), 1u);
  EXPECT_TRUE(alerts().empty()) << "shown once the event loop runs, not inside the launch";
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts().size() == 1; }, 2000));
  QMessageBox* box = alerts().front();
  EXPECT_EQ(box->text(), "The script \u201c1-syntax.js\u201d, line 2 failed.");
  EXPECT_TRUE(box->informativeText().contains("SyntaxError"))
      << box->informativeText().toStdString();
  EXPECT_FALSE(box->isModal()) << "the rest of the application stays usable";

  InterfaceContents contents =
      loadInterfaceFile(app.path("Contents/Resources/Main.ui"), nullptr, registry);
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  auto* button = contents.topLevelWidget->findChild<QPushButton*>("b");
  button->click();
  button->click();
  QTest::qWait(50);
  ASSERT_EQ(alerts().size(), 1u) << "one alert at a time";
  EXPECT_EQ(box->text(), "2 script failures.");
  EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a script's text is never markup";
  EXPECT_TRUE(
      box->informativeText().contains("\u201c2-good.js\u201d, line 3: Error: <b>in action</b>"))
      << box->informativeText().toStdString();
  EXPECT_EQ(box->informativeText().count("in action"), 1) << "the same failure is shown once";
  EXPECT_TRUE(log.contains(app.path("Contents/Resources/Scripts/2-good.js") + ":3: Error"));

  box->close();
  QTest::qWait(50);
  button->click();
  QTest::qWait(50);
  EXPECT_TRUE(alerts().empty()) << "a failure shown before is not shown again";

  // A bridge that does not show failures (a test's, an extension's evaluate) only logs them.
  ClassRegistry quietRegistry;
  ScriptBridge quiet(quietRegistry);
  EXPECT_FALSE(quiet.evaluate("var x = ;", "quiet.js").empty());
  QTest::qWait(50);
  EXPECT_TRUE(alerts().empty());
}

TEST(ScriptBridge, UserDefaultsWrittenByScriptsAreReadBackByTheNextLaunch) {
  NSUserDefaults::setStandardDomain("org.deskcraft.test.defaults");
  ScriptBundleFixture app;
  app.script("a.js",
             "var d = NSUserDefaults.standardUserDefaults();\n"
             "var before = JSON.stringify(d.objectForKey('notes'));\n"
             "var stored = d.setObjectForKey(['one', {title: 'two', done: true, n: 3}], 'notes');\n"
             "var refused = '';\n"
             "try { d.setObjectForKey(function () {}, 'f'); } catch (e) { refused = String(e); }\n"
             "var big = d.setObjectForKey('x'.repeat(9 * 1024 * 1024), 'big');\n"
             "var bigRead = d.objectForKey('big');\n");
  {
    ClassRegistry registry;
    ScriptBridge first(registry);
    ASSERT_TRUE(first.loadScriptsOfBundle(app.bundle()).succeeded());
    EXPECT_EQ(first.engine().evaluate("before").toString(), "null");
    EXPECT_TRUE(first.engine().evaluate("stored").toBool());
    EXPECT_NE(first.engine().evaluate("refused").toString().indexOf("cannot be stored"), -1);
    // Too large to be read back: refused, and the script is told.
    EXPECT_FALSE(first.engine().evaluate("big").toBool());
    EXPECT_TRUE(first.engine().evaluate("bigRead").isNull());
  }
  ClassRegistry registry;
  ScriptBridge second(registry);
  ASSERT_TRUE(second.loadScriptsOfBundle(app.bundle()).succeeded());
  EXPECT_EQ(second.engine().evaluate("before").toString(),
            R"(["one",{"done":true,"n":3,"title":"two"}])");
  NSUserDefaults reread("org.deskcraft.test.defaults");
  EXPECT_TRUE(reread.arrayForKey(u"notes"));
  EXPECT_FALSE(reread.objectForKey(u"f"));
  EXPECT_FALSE(reread.objectForKey(u"big"));
}

TEST(ScriptBridge, BundleInfoResourcesAndTimers) {
  ScriptBundleFixture app("Info", {{"CFBundleShortVersionString", "2.5"}});
  app.write("Contents/Resources/greeting.txt", "hello");
  app.write("Contents/secret.txt", "outside the resources");
  app.script("a.js", R"(var b = NSBundle.mainBundle();
var version = b.objectForInfoDictionaryKey('CFBundleShortVersionString');
var greeting = b.contentsOfResource('greeting', 'txt');
var escape = b.contentsOfResource('../secret', 'txt');
var missing = b.pathForResource('nothing', 'txt');
var ticks = 0, once = 0;
var interval = setInterval(function () { if (++ticks === 3) clearInterval(interval); }, 1);
setTimeout(function () { once++; }, 1);
var cancelled = setTimeout(function () { once += 100; }, 1);
clearTimeout(cancelled);
setTimeout(function () { throw new Error('late'); }, 1);
)");
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  LogLines log;
  ASSERT_TRUE(bridge.loadScriptsOfBundle(app.bundle()).succeeded());
  QJSEngine& engine = bridge.engine();
  EXPECT_EQ(engine.evaluate("version").toString(), "2.5");
  EXPECT_EQ(engine.evaluate("greeting").toString(), "hello");
  EXPECT_TRUE(engine.evaluate("escape").isNull());
  EXPECT_TRUE(engine.evaluate("missing").isNull());
  QTRY_COMPARE_WITH_TIMEOUT(engine.evaluate("ticks").toInt(), 3, 5000);
  QTest::qWait(20);
  EXPECT_EQ(engine.evaluate("ticks").toInt(), 3);
  EXPECT_EQ(engine.evaluate("once").toInt(), 1);
  EXPECT_TRUE(log.contains(app.path("Contents/Resources/Scripts/a.js") + ":11: Error: late"));
}

// Scripts get the documented globals and nothing else beyond the language's own.
TEST(ScriptBridge, TheSurfaceIsExactlyTheDocumentedGlobals) {
  QJSEngine plain;
  QStringList builtins =
      plain.evaluate("Object.getOwnPropertyNames(this)").toVariant().toStringList();
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  QStringList all =
      bridge.engine().evaluate("Object.getOwnPropertyNames(this)").toVariant().toStringList();
  QStringList added;
  for (const QString& name : all) {
    if (!builtins.contains(name)) added.push_back(name);
  }
  added.sort();
  EXPECT_EQ(added.join(' ').toStdString(),
            "NSAlert NSApp NSBundle NSLog NSUserDefaults NSWorkspace clearInterval clearTimeout "
            "defineClass setInterval setTimeout");
  // The globals cannot be replaced by a script.
  bridge.evaluate("NSLog = null; defineClass = null;", "replace.js");
  EXPECT_TRUE(bridge.engine().evaluate("typeof NSLog === 'function'").toBool());
}

TEST(ScriptBridge, PlatformClassesCannotBeRedefined) {
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  std::string error = bridge.evaluate("defineClass('NSApplication', 'NSObject', {});", "x.js");
  EXPECT_NE(error.find("x.js:1: TypeError: defineClass: NSApplication is a class"),
            std::string::npos)
      << error;
  EXPECT_FALSE(registry.classNamed("NSApplication")->create);
}

// The desktop's opener (the real xdg-open, on a private X server) with a default application of
// the test's own for folders, web addresses and PDF documents, which records what it was given.
class RecordingOpener {
 public:
  RecordingOpener() {
    std::string error;
    testing_support::DesktopSession::Options options;
    options.accessibility = false;
    session_ = testing_support::DesktopSession::start(options, &error);
    if (!session_) {
      error_ = error;
      return;
    }
    namespace fs = std::filesystem;
    fs::path data = std::getenv("XDG_DATA_HOME");
    fs::path config = std::getenv("XDG_CONFIG_HOME");
    record_ = session_->folder() / "opened.txt";
    fs::path recorder = session_->folder() / "record-open";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications/test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nMimeType=inode/directory;application/pdf;x-scheme-handler/https;\n";
    fs::create_directories(config);
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\ninode/directory=test-recorder.desktop\n"
        << "application/pdf=test-recorder.desktop\nx-scheme-handler/https=test-recorder.desktop\n";
    for (const char* name : {"DISPLAY", "XDG_CURRENT_DESKTOP"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("DISPLAY", session_->display().c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
  }
  ~RecordingOpener() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  const std::string& error() const { return error_; }
  // What the default application was given, one line per opening.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::unique_ptr<testing_support::DesktopSession> session_;
  ScopedDesktopServices services_{{.opener = makeXdgOpener()}};
  std::string error_;
  std::filesystem::path record_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A script's openURL opens documents, folders and web addresses in the user's applications. An
// application bundle handed to it is a folder like any other: its executable never runs.
TEST(ScriptBridge, OpenURLOpensInTheUsersApplicationsAndNeverStartsABundle) {
  namespace fs = std::filesystem;
  RecordingOpener opener;
  ASSERT_EQ(opener.error(), "");
  ScriptBundleFixture runme("Runme", {{"CFBundleExecutable", "runme"}});
  fs::path marker = fs::path(runme.path()).parent_path() / "runme-ran";
  runme.write("Contents/Linux/runme", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(runme.path("Contents/Linux/runme"), fs::perms::owner_all);
  ScriptBundleFixture app;
  app.write("Contents/Resources/report.pdf",
            "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
  struct Case {
    std::string url;
    std::string opened;  // what the user's application is given
  };
  const std::vector<Case> cases = {
      {"file://" + runme.path(), runme.path()},
      {"file://" + runme.path() + "/", runme.path() + "/"},
      {"file://" + app.path("Contents/Resources/report.pdf"),
       app.path("Contents/Resources/report.pdf")},
      {"https://example.org/notes?from=script", "https://example.org/notes?from=script"},
  };
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    bridge.engine().globalObject().setProperty("target", QString::fromStdString(c.url));
    EXPECT_EQ(
        bridge.evaluate("var opened = NSWorkspace.sharedWorkspace().openURL(target);", "open.js"),
        "");
    EXPECT_TRUE(bridge.engine().evaluate("opened").toBool());
    expected.push_back(c.opened);
    // The opener answers after a few shell scripts; a started executable would have been
    // faster.
    EXPECT_TRUE(testing_support::waitUntil([&] { return opener.opened() == expected; },
                                           std::chrono::seconds(20)))
        << ::testing::PrintToString(opener.opened());
    EXPECT_FALSE(fs::exists(marker)) << "the bundle's executable ran";
  }
}

}  // namespace
