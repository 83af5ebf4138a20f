// SPDX-License-Identifier: GPL-3.0-or-later
// Scriptshell as a program: the built executable and its update framework, copied into bundles
// made only of scripts, an interface file and Info.plist, started offscreen in a temporary home.
// Shows the launch order (script classes exist before the interface file, the script delegate
// gets the launch call), actions with their sender, a script data source, settings across
// relaunches, failing scripts, the arguments and exit status, the required framework link
// (missing or damaged), and a script's openURL reaching the user's browser through the desktop's
// opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testing/process.h"

namespace fs = std::filesystem;
using testing_support::Environment;

namespace {

// Set by the build. Tests that need other files or a missing framework work on copies, so this
// bundle is left as built.
const fs::path kBuiltBundle = SCRIPTSHELL_BUNDLE_DIR;

// A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Its three items are the source of the "rows 3, first one" that the tests look for in the log.
constexpr char kDataScript[] =
    R"(// Loaded first: a data source that a later script's class extends.
defineClass("Rows", "NSObject", {
  methods: {
    init() { this.items = ["one", "two", "three"]; },
    numberOfRowsInTableView(table) { return this.items.length; },
    tableViewObjectValueForTableColumnRow(table, column, row) { return this.items[row]; }
  }
});
)";

// Extends Rows, so that class must already be defined when this script loads. The stored count
// starts from 0 when absent, which makes the first launch number 1. Quitting goes through a zero
// timeout, so it happens after the launch method has returned; without it the program would run
// until the test's time limit.
constexpr char kAppScript[] = R"(defineClass("App", "Rows", {
  outlets: { button: "QPushButton", table: "QTableView" },
  actions: { press(sender) { NSLog("action press: from " + sender.name()); } },
  methods: {
    applicationDidFinishLaunching() {
      NSLog("launched: rows " + this.table.numberOfRows() + ", first " +
            this.tableViewObjectValueForTableColumnRow(this.table, "c", 0));
      var defaults = NSUserDefaults.standardUserDefaults();
      var launches = (defaults.objectForKey("launches") || 0) + 1;
      defaults.setObjectForKey(launches, "launches");
      NSLog("launch number " + launches);
      this.button.performClick();
      setTimeout(function () { NSApp.terminate(); }, 0);
    }
  }
});
)";

// The object of class App can be made only if the scripts have defined that class before this is
// read. The names tie the parts together: "button" and "table" match App's outlets, and the
// table's data source is "delegate", the App object itself.
constexpr char kInterface[] = R"(<ui version="4.0">
 <widget class="QWidget" name="window">
  <widget class="QPushButton" name="button"><property name="action" stdset="0"><string>press:</string></property></widget>
  <widget class="QTableView" name="table">
   <property name="dataSource" stdset="0"><string>delegate</string></property>
   <property name="columnIdentifiers" stdset="0"><stringlist><string>c</string></stringlist></property>
  </widget>
 </widget>
 <objects><object class="App" name="delegate"/></objects>
</ui>
)";

// A second application: a copy of the executable and the framework, and files of its own.
class ScriptApp {
 public:
  // Lays out a complete bundle and an empty home side by side in one temporary folder. Passing
  // false leaves the interface file in place but takes its key out of Info.plist.
  explicit ScriptApp(bool withMainInterface = true) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs that run at the same time apart, the counter separates
    // the apps within one. The "n" stops the two numbers from running together: 12 and 34 would
    // otherwise read like 123 and 4.
    identifier_ = "org.deskcraft.test.scriptapp" + std::to_string(::getpid()) + "n" +
                  std::to_string(counter++);
    bundle_ = fs::path(dir_.path().toStdString()) / "Notes Copy.app";
    // The folders come first, because neither copying a file nor opening an output stream creates
    // missing parents.
    fs::create_directories(bundle_ / "Contents/Linux");
    fs::create_directories(bundle_ / "Contents/Frameworks");
    fs::create_directories(bundle_ / "Contents/Resources/Scripts");
    fs::copy_file(kBuiltBundle / "Contents/Linux/Scriptshell", executable());
    fs::copy_file(kBuiltBundle / "Contents/Frameworks/SoftwareUpdate.so",
                  bundle_ / "Contents/Frameworks/SoftwareUpdate.so");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything starts the program.
    std::ofstream(bundle_ / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier_ << "</string>"
        << (withMainInterface ? "<key>NSMainNibFile</key><string>Main</string>" : "")
        << "</dict></plist>\n";
    write("Resources/Main.ui", kInterface);
    // The number prefixes set the loading order and leave gaps, so a test can slip a script in
    // before, between or after these two.
    script("10-rows.js", kDataScript);
    script("20-app.js", kAppScript);
    home_ = fs::path(dir_.path().toStdString()) / "home";
    fs::create_directories(home_ / "runtime");
    // The XDG base directory rules want the runtime folder open to its owner alone.
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
  }

  // The path counts from Contents and its folder must exist. A file of the same name is replaced.
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(bundle_ / "Contents" / relative) << text;
  }
  void script(const std::string& name, const std::string& text) const {
    write("Resources/Scripts/" + name, text);
  }
  fs::path executable() const { return bundle_ / "Contents/Linux/Scriptshell"; }
  const fs::path& bundle() const { return bundle_; }

  // A variable of the program's environment beside those of its temporary home.
  void setVariable(const std::string& name, const std::string& value) { variables_[name] = value; }

  Environment environment(bool offscreen = true) const {
    Environment changes = variables_;
    changes.insert({{"HOME", home_.string()},
                    {"XDG_CONFIG_HOME", (home_ / "config").string()},
                    {"XDG_DATA_HOME", (home_ / "data").string()},
                    {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
                    {"QT_QPA_PLATFORM", offscreen ? "offscreen" : ""},
                    {"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", ""},
                    {"PULSE_SERVER", "unix:" + (home_ / "no-sound-server").string()}});
    return testing_support::environmentWith(changes);
  }

  // A status of -1 means that the program did not start or did not end in time.
  struct Outcome {
    int status = -1;
    std::string log;
  };
  // Starts the program and waits up to 30 seconds for it. Each run shares the home, which is how
  // settings carry over to a relaunch, but gets its own log file, so a later run's checks can't
  // match an earlier run's lines.
  Outcome run(const std::vector<std::string>& arguments = {}, bool offscreen = true) const {
    std::vector<std::string> argv{executable().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testing_support::SpawnOptions options;
    options.environment = environment(offscreen);
    const fs::path log = home_ / ("stderr-" + std::to_string(++runs_) + ".txt");
    options.stderrFile = log.string();
    std::string error;
    pid_t pid = testing_support::spawn(argv, options, &error);
    // An EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_GT(pid, 0) << error;
    Outcome outcome;
    if (pid <= 0) return outcome;
    auto status = testing_support::waitFor(pid, std::chrono::seconds(30));
    // A program that is still running is stopped before its log is read, so what it wrote until
    // then still shows in the failure message.
    if (!status) testing_support::stop(pid);
    outcome.status = status.value_or(-1);
    outcome.log = slurp(log);
    return outcome;
  }

 private:
  QTemporaryDir dir_;
  std::string identifier_;
  fs::path bundle_;
  fs::path home_;
  Environment variables_;
  // Mutable because run() is const but has to number its log files: stderr-1.txt, stderr-2.txt and
  // so on.
  mutable int runs_ = 0;
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Scriptshell, ScriptClassesRunTheApplicationAndItsSettingsSurviveARelaunch) {
  ScriptApp app;
  ScriptApp::Outcome first = app.run();
  EXPECT_EQ(first.status, 0) << first.log;
  EXPECT_TRUE(has(first.log, "launched: rows 3, first one")) << first.log;
  EXPECT_TRUE(has(first.log, "action press: from button")) << first.log;
  EXPECT_TRUE(has(first.log, "launch number 1")) << first.log;
  // Same identifier and same home as before, so the script finds the stored 1 and logs 2.
  ScriptApp::Outcome second = app.run();
  EXPECT_EQ(second.status, 0) << second.log;
  EXPECT_TRUE(has(second.log, "launch number 2")) << second.log;
}

TEST(Scriptshell, FailingScriptsAreNamedAndTheOtherScriptsStillRunTheApplication) {
  ScriptApp app;
  // The bad lines sit at known places, the second line here and the third in the next script, so
  // the log must give the right line as well as the file. Sorted by name, one comes before both
  // good scripts and the other between them.
  app.script("05-syntax.js", "var fine = 1;\nvar broken = {;\n");
  app.script("15-throws.js", "\n\nnull.property;\n");
  ScriptApp::Outcome outcome = app.run();
  EXPECT_EQ(outcome.status, 0) << outcome.log;
  const std::string scripts = (app.bundle() / "Contents/Resources/Scripts/").string();
  EXPECT_TRUE(has(outcome.log, scripts + "05-syntax.js:2: SyntaxError")) << outcome.log;
  EXPECT_TRUE(has(outcome.log, scripts + "15-throws.js:3: TypeError")) << outcome.log;
  EXPECT_TRUE(has(outcome.log, "launched: rows 3")) << outcome.log;
}

// Qt's own option reaches the application only if main passes the arguments on as they came:
// without a display and without QT_QPA_PLATFORM, "-platform offscreen" is what lets it start.
TEST(Scriptshell, TheArgumentsReachTheApplicationMainUnchanged) {
  ScriptApp app;
  ScriptApp::Outcome withArgument = app.run({"-platform", "offscreen"}, false);
  EXPECT_EQ(withArgument.status, 0) << withArgument.log;
  EXPECT_TRUE(has(withArgument.log, "launch number 1")) << withArgument.log;
  // The control run: the same app and environment without the option must fail, which shows that
  // the option made the first run work.
  ScriptApp::Outcome without = app.run({}, false);
  EXPECT_NE(without.status, 0) << without.log;
  EXPECT_FALSE(has(without.log, "launch number")) << without.log;
}

TEST(Scriptshell, TheExitStatusIsTheApplicationMainsResult) {
  // The interface file is still in the bundle, so the failure comes from the missing key alone.
  ScriptApp app(false);
  ScriptApp::Outcome outcome = app.run();
  EXPECT_EQ(outcome.status, 1) << outcome.log;
  EXPECT_TRUE(has(outcome.log, "names no main interface file")) << outcome.log;
}

TEST(Scriptshell, ABundleWithoutItsUpdateFrameworkDoesNotStart) {
  ScriptApp app;
  fs::remove_all(app.bundle() / "Contents/Frameworks");
  ScriptApp::Outcome outcome = app.run();
  // 127 is the status the dynamic loader exits with when it can't find a needed library. That
  // happens before main, so no script can have run.
  EXPECT_EQ(outcome.status, 127) << outcome.log;
  EXPECT_TRUE(has(outcome.log,
                  "error while loading shared libraries: SoftwareUpdate.so: cannot open shared "
                  "object file"))
      << outcome.log;
  EXPECT_FALSE(has(outcome.log, "launched")) << outcome.log;
}

// A damaged framework in the bundle is one log line, and the program runs without what it adds:
// before, a truncated one ended the program with SIGBUS before main, one without its entry point
// started silently without UpdateChecker, and a FIFO hung the start for good.
TEST(Scriptshell, ADamagedFrameworkIsOneLogLineAndTheProgramRunsWithoutIt) {
  const fs::path built = kBuiltBundle / "Contents/Frameworks/SoftwareUpdate.so";
  // Past the headers, inside the code: what a copy cut short leaves (loaded so, it was SIGBUS).
  constexpr std::uintmax_t kCut = 24 * 1024;
  ASSERT_GT(fs::file_size(built), 4 * kCut);
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string problem;  // as the log line says it
  };
  const Case cases[] = {
      {"truncated",
       [&](const fs::path& file) {
         fs::copy_file(built, file, fs::copy_options::overwrite_existing);
         fs::resize_file(file, kCut);
       },
       "is truncated: " + std::to_string(kCut) + " bytes where its segments need"},
      {"without its entry point",
       [](const fs::path& file) {
         fs::copy_file(FRAMEWORK_WITHOUT_ENTRY, file, fs::copy_options::overwrite_existing);
       },
       "does not define its entry point NSScriptBridgeInstallExtension"},
      {"a FIFO",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       "is a FIFO, not a regular file"},
      {"a folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       "is a folder, not a regular file"},
      {"not a library",
       [](const fs::path& file) {
         fs::remove(file);
         std::ofstream(file) << "#!/bin/sh\n# a script where the library should be, long enough "
                                "for an ELF header\necho hello\n";
       },
       "is not a shared library (no ELF header)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptApp app;
    app.script("00-probe.js", "NSLog('update checker: ' + typeof UpdateChecker);\n");
    const fs::path file = app.bundle() / "Contents/Frameworks/SoftwareUpdate.so";
    c.make(file);
    ScriptApp::Outcome outcome = app.run();
    EXPECT_EQ(outcome.status, 0) << outcome.log;
    EXPECT_TRUE(has(outcome.log, "launched: rows 3")) << outcome.log;
    EXPECT_TRUE(has(outcome.log, "update checker: undefined")) << outcome.log;
    const std::string line = "the framework " + file.string() + " " + c.problem;
    EXPECT_TRUE(has(outcome.log, line)) << outcome.log;
    EXPECT_TRUE(has(outcome.log, "; going on without it")) << outcome.log;
  }
  // The whole framework, for comparison, gives the scripts its class.
  ScriptApp whole;
  whole.script("00-probe.js", "NSLog('update checker: ' + typeof UpdateChecker);\n");
  ScriptApp::Outcome outcome = whole.run();
  EXPECT_EQ(outcome.status, 0) << outcome.log;
  EXPECT_TRUE(has(outcome.log, "update checker: function")) << outcome.log;
  EXPECT_FALSE(has(outcome.log, "the framework")) << outcome.log;
}

// The framework is looked for beside the executable only: nothing in the program points the
// dynamic loader at the build tree, and the loader itself is not asked for the framework (it
// would map a damaged one before any check).
TEST(Scriptshell, TheFrameworkIsFoundBesideTheExecutableNeverInTheBuildTree) {
  std::string dynamic;
  ASSERT_EQ(testing_support::run(
                {"readelf", "-d", (kBuiltBundle / "Contents/Linux/Scriptshell").string()},
                testing_support::environmentWith({}), &dynamic),
            0);
  EXPECT_FALSE(has(dynamic, "SoftwareUpdate")) << dynamic;
  EXPECT_FALSE(has(dynamic, kBuiltBundle.string())) << dynamic;
  EXPECT_FALSE(has(dynamic, CMAKE_BINARY_DIR)) << dynamic;
}

// A script's openURL goes through the desktop's real opener, xdg-open, which hands a web address
// to the user's browser (here the test's recorder, named by BROWSER as xdg-open reads it).
TEST(Scriptshell, AScriptOpensAWebAddressInTheUsersBrowser) {
  ScriptApp app;
  const fs::path record = app.bundle().parent_path() / "browsed.txt";
  const fs::path browser = app.bundle().parent_path() / "browser";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '" << record.string()
                         << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  app.setVariable("BROWSER", browser.string());
  app.setVariable("XDG_CURRENT_DESKTOP", "X-Generic");
  app.script("30-open.js",
             "NSLog('opened: ' + "
             "NSWorkspace.sharedWorkspace().openURL('https://example.org/notes?from=script'));\n");
  ScriptApp::Outcome outcome = app.run();
  EXPECT_EQ(outcome.status, 0) << outcome.log;
  EXPECT_TRUE(has(outcome.log, "opened: true")) << outcome.log;
  ASSERT_TRUE(
      testing_support::waitUntil([&] { return fs::exists(record); }, std::chrono::seconds(20)))
      << outcome.log;
  EXPECT_EQ(slurp(record), "https://example.org/notes?from=script\n");
}

// The shipped application itself starts offscreen and keeps running without a script error or
// an interface problem.
TEST(Scriptshell, TheSampleApplicationStarts) {
  ScriptApp scratch;  // for its temporary home only
  testing_support::SpawnOptions options;
  options.environment = scratch.environment();
  // Beside the scratch bundle, in the folder that is deleted with it; nothing is written into the
  // built bundle.
  const fs::path log = scratch.bundle().parent_path() / "sample-stderr.txt";
  options.stderrFile = log.string();
  std::string error;
  pid_t pid = testing_support::spawn({(kBuiltBundle / "Contents/Linux/Scriptshell").string()},
                                     options, &error);
  ASSERT_GT(pid, 0) << error;
  // No status after 1.5 seconds means the program is still running, which is the wanted result. An
  // early exit, even with status 0, fails here.
  EXPECT_FALSE(testing_support::waitFor(pid, std::chrono::milliseconds(1500))) << slurp(log);
  testing_support::stop(pid);
  std::string text = slurp(log);
  // Script errors are logged as file, line and message, as in "05-syntax.js:2: SyntaxError", so
  // ".js:" finds one from whichever script it came.
  EXPECT_FALSE(has(text, ".js:")) << text;
  EXPECT_FALSE(has(text, "outlet")) << text;
  EXPECT_FALSE(has(text, "unknown")) << text;
}

}  // namespace
