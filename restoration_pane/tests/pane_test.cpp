// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin's pane as the host shows it: loaded from the build tree's bundle with its real
// interface file, driven through its notifications, controls and the open panel, on real
// folders in a temporary Library.
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "LethewinController.h"
#include "LethewinUserDefaults.h"
#include "appkit/bundle_additions.h"
#include "appkit/main_bundle.h"
#include "appkit/open_panel.h"
#include "appkit/qt_text.h"
#include "appkit/sheet.h"
#include "desktop/desktop_services.h"
#include "foundation/log.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"
#include "prefpane/pane_loader.h"
#include "testing/recording_opener.h"

namespace {

namespace fs = std::filesystem;

// An ordinary user's add locks only with the helper's capability, which the build tree's helper
// lacks: short of the flag the add is refused with an alert (tested as such as root).
constexpr char kAddNeedsTheFlag[] = "an ordinary user cannot set the immutable flag here";

// Answers every alert with its first button, and writes each into the event list.
class AlertAnswerer {
 public:
  // An alert is modal: the code that raised it waits in a nested event loop, so the test cannot
  // press the button from its own next line. A timer still fires in that loop and looks for an
  // alert every 5 ms. The event list is borrowed and must outlive this object.
  explicit AlertAnswerer(std::vector<std::string>* events) : events_(events) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Another modal widget, such as the open panel, fails the cast and is left for the test to
      // drive.
      if (!box || !box->isVisible()) return;
      Seen seen{box->text(), box->informativeText(), {}, box->icon() == QMessageBox::Critical};
      for (auto* button : box->buttons()) seen.buttons << button->text();
      // Recorded before the click, because the click closes the box and lets the waiting code go
      // on to log its next event.
      alerts.push_back(seen);
      events_->push_back("alert " + seen.title.toStdString());
      box->buttons().front()->click();
    });
    timer_.start();
  }
  struct Seen {
    QString title, message;
    QStringList buttons;
    bool critical;
  };
  std::vector<Seen> alerts;

 private:
  std::vector<std::string>* events_;
  QTimer timer_;
};

class LethewinPane : public ::testing::Test {
 protected:
  void SetUp() override {
    LethewinRegisterClasses(registry);
    paneBundle = NSBundle::bundleWithPath(LETHEWIN_BUNDLE_DIR);
    ASSERT_TRUE(paneBundle);
    for (const char* name : {"Lethewin", "LethewinController"}) {
      setBundleForClass(name, paneBundle);
    }
    capture.emplace([this](const std::string& line) { events.push_back(line); });
  }
  void TearDown() override {
    capture.reset();
    NSApplicationSetMainWindow(nullptr);
    setMainBundleForTesting(nullptr);
  }

  void open() {
    loaded = instantiatePreferencePane(paneBundle, registry);
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.warnings, std::vector<std::string>{});
    ASSERT_TRUE(loaded.mainView());
    NSApplicationSetMainWindow(loaded.mainView());
    loaded.mainView()->show();
    controller =
        &ClassBuilder<LethewinController>::objectOf(*loaded.contents.objectNamed("controller"));
    table = loaded.mainView()->findChild<QTableView*>("activeAppsTableView");
    ASSERT_TRUE(table);
  }

  // An application bundle in ~/Applications, and its restoration folder with two children.
  fs::path install(const std::string& name, const std::string& id, bool withFolder = true) {
    fs::path app = home.home() / "Applications" / (name + ".app");
    std::string idEntry =
        id.empty() ? "" : "<key>CFBundleIdentifier</key><string>" + id + "</string>";
    fs_test::writeFile(app / "Contents" / "Info.plist",
                       "<plist version=\"1.0\"><dict>" + idEntry + "</dict></plist>");
    if (withFolder) {
      fs_test::writeFile(folderOf(id) / "windows.plist", "x");
      fs_test::writeFile(folderOf(id) / ".hidden", "x");
    }
    return app;
  }
  fs::path folderOf(const std::string& id) const {
    return home.library() / "Saved Application State" / (id + ".savedState");
  }
  void choose(const fs::path& app) {
    NSNotificationCenter::defaultCenter().postNotificationName(
        u"WillAddApp", CFURL::fileURLWithPath(app.string()));
  }

  std::optional<std::vector<std::string>> stored() const {
    CFArrayRef array = LethewinUserDefaults::getArrayFromKey(cf::string(u"activeApps"));
    if (!array) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& item : array->items()) ids.push_back(ustr::toUtf8(cf::describe(item)));
    return ids;
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> ids;
    for (const auto& record : *controller->activeApps())
      ids.push_back(ustr::toUtf8(record->bundleID()->value()));
    return ids;
  }
  QStringList shownNames() const {
    QStringList names;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      names << table->model()->index(row, 1).data().toString();
    }
    return names;
  }
  // Locked as far as this user can: 0674, and as root emptied and immutable. An ordinary user's
  // lock takes the owner's right to search the folder before it removes the children, so the
  // state files stay (and the flag needs the privileged helper, which the build tree lacks).
  bool locked(const std::string& id) const {
    fs::path folder = folderOf(id);
    return fs_test::permissions(folder) == 0674 && emptiedAsThisUserCan(folder) &&
           (!fs_test::isRoot() || fs_test::immutableFlag(folder) == true);
  }
  // No child left, or for an ordinary user the state file still listed (it cannot be looked at:
  // the folder cannot be searched).
  static bool emptiedAsThisUserCan(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) return false;
    if (fs_test::isRoot()) return names.empty();
    return std::find(names.begin(), names.end(), "windows.plist") != names.end();
  }
  void selectRows(std::vector<std::size_t> rows) {
    NSArrayController& arrays = *std::static_pointer_cast<NSArrayController>(
        loaded.contents.objectNamed("activeAppsArrayController")->object);
    arrays.setSelectionIndexes(std::move(rows));
  }
  void click(const char* name) {
    auto* button = loaded.mainView()->findChild<QAbstractButton*>(name);
    ASSERT_TRUE(button) << name;
    button->click();
  }

  fs_test::TempHome home;
  ClassRegistry registry;
  BundleRef paneBundle;
  std::vector<std::string> events;
  std::optional<LogCapture> capture;
  LoadedPane loaded;
  LethewinController* controller = nullptr;
  QTableView* table = nullptr;
};

TEST_F(LethewinPane, OneAddThenOneRemove) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  fs::path editor = install("Editor", "org.example.Editor");
  open();
  EXPECT_EQ(stored(), std::nullopt);  // start-up with an empty store writes nothing
  // Observed after the controller's own handler: the store is written, the folder not yet locked.
  std::optional<std::vector<std::string>> storedBeforeLock;
  bool lockedBeforeLockStep = true;
  auto probe = NSNotificationCenter::defaultCenter().addObserver(
      u"DidAddApp", nullptr, [&](const NSNotification&) {
        lockedBeforeLockStep = fs_test::permissions(folderOf("org.example.Editor")) == 0674;
        storedBeforeLock = stored();
        events.push_back("DidAddApp");
      });

  choose(editor);
  EXPECT_EQ(events, (std::vector<std::string>{"wrote prefs", "DidAddApp"}));
  EXPECT_FALSE(lockedBeforeLockStep);
  EXPECT_EQ(storedBeforeLock, (std::vector<std::string>{"org.example.Editor"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.Editor"}));
  EXPECT_EQ(shownNames(), QStringList{"Editor"});
  EXPECT_TRUE(locked("org.example.Editor"));
  auto record = controller->activeApps()->front();
  EXPECT_EQ(record->appURL()->path(), editor.string());
  EXPECT_EQ(record->restoreURL()->path(), folderOf("org.example.Editor").string());

  events.clear();
  selectRows({0});
  click("removeButton");
  EXPECT_EQ(events, (std::vector<std::string>{"wrote prefs"}));
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_TRUE(shownNames().isEmpty());
  EXPECT_EQ(fs_test::permissions(folderOf("org.example.Editor")), 0674);
  EXPECT_EQ(fs_test::immutableFlag(folderOf("org.example.Editor")), false);
  EXPECT_TRUE(emptiedAsThisUserCan(folderOf("org.example.Editor")));
}

TEST_F(LethewinPane, ThreeInOnePanelWithOneWithoutAFolderBetween) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  fs::path a = install("Alpha", "org.example.Alpha");
  fs::path b = install("Bravo", "org.example.Bravo", /*withFolder=*/false);
  fs::path c = install("Charlie", "org.example.Charlie");
  open();
  AlertAnswerer answerer(&events);
  QTimer::singleShot(50, [&] {
    auto* panel = qobject_cast<NSOpenPanel*>(QApplication::activeModalWidget());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->allowsMultipleSelection());
    panel->setDirectory(QString::fromStdString((home.home() / "Applications").string()));
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("\"Alpha.app\" \"Bravo.app\" \"Charlie.app\""));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  click("addButton");
  QTRY_COMPARE_WITH_TIMEOUT(events.size(), std::size_t{3}, 5000);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "wrote prefs", "alert Could not disable window restoration for Bravo",
                        "wrote prefs"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.Alpha", "org.example.Charlie"}));
  EXPECT_TRUE(locked("org.example.Alpha"));
  EXPECT_TRUE(locked("org.example.Charlie"));
  ASSERT_EQ(answerer.alerts.size(), 1u);
  const auto& alert = answerer.alerts.front();
  EXPECT_EQ(alert.message,
            QStringLiteral("Please note that not every application supports window restoration "
                           "and those that do need to be launched at least once for Lethewin to "
                           "find the restoration data."));
  EXPECT_EQ(alert.buttons, QStringList{"OK"});
  EXPECT_TRUE(alert.critical);
}

// Installed applications chosen by name in the panel: each is known by its desktop file ID; one
// that keeps no saved state gets the alert with its name.
TEST_F(LethewinPane, InstalledApplicationsChosenFromThePanelsList) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  auto entry = [&](const std::string& id, const std::string& name) {
    fs::path file = home.data() / "applications" / (id + ".desktop");
    fs_test::writeFile(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n");
    return file;
  };
  fs::path notes = entry("org.example.Notes", "Notes");
  entry("org.example.Terminal", "Terminal");
  fs_test::writeFile(folderOf("org.example.Notes") / "windows.plist", "x");
  open();
  AlertAnswerer answerer(&events);
  QTimer::singleShot(50, [&] {
    auto* panel = qobject_cast<NSOpenPanel*>(QApplication::activeModalWidget());
    ASSERT_TRUE(panel && panel->installedApplicationsView());
    QAbstractItemView* list = panel->installedApplicationsView();
    for (const char* name : {"Notes", "Terminal"}) {
      QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                   QString::fromLatin1(name), 1, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << name;
      list->selectionModel()->select(found.front(), QItemSelectionModel::Select);
    }
    panel->accept();
  });
  click("addButton");
  QTRY_COMPARE_WITH_TIMEOUT(events.size(), std::size_t{2}, 5000);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "wrote prefs", "alert Could not disable window restoration for Terminal"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.Notes"}));
  EXPECT_TRUE(locked("org.example.Notes"));
  EXPECT_EQ(shownNames(), QStringList{"Notes"});
  ASSERT_EQ(controller->activeApps()->size(), 1u);
  EXPECT_EQ(controller->activeApps()->front()->appURL()->path(), notes.string());

  // The next start finds the application again by its ID.
  loaded = LoadedPane{};
  open();
  EXPECT_EQ(shownNames(), QStringList{"Notes"});
  EXPECT_EQ(controller->activeApps()->front()->appURL()->path(), notes.string());
}

TEST_F(LethewinPane, ACancelledPanelChangesNothing) {
  install("Alpha", "org.example.Alpha");
  open();
  QTimer::singleShot(50, [] {
    auto* panel = qobject_cast<NSOpenPanel*>(QApplication::activeModalWidget());
    ASSERT_TRUE(panel);
    panel->reject();
  });
  click("addButton");
  // Gives work queued by the panel time to show itself; checking at once could miss a late
  // addition.
  QTest::qWait(200);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(locked("org.example.Alpha"));
  EXPECT_TRUE(controller->activeApps()->empty());
}

TEST_F(LethewinPane, ADuplicateIsSkippedEvenWhenItsFolderHasGone) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  fs::path a = install("Alpha", "org.example.Alpha");
  open();
  choose(a);
  ASSERT_EQ(stored(), (std::vector<std::string>{"org.example.Alpha"}));
  fs_test::removeTreeForcibly(folderOf("org.example.Alpha"));
  events.clear();
  AlertAnswerer answerer(&events);
  choose(a);
  QTest::qWait(50);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(listed(), (std::vector<std::string>{"org.example.Alpha"}));
}

// The fault: a bundle without an identifier was added as a record with none.
TEST_F(LethewinPane, ABundleWithoutAnIdentifierIsRefusedWithTheAlert) {
  open();
  // No identifier, an empty one, one that is not a string.
  for (const std::string entry : {"", "<key>CFBundleIdentifier</key><string></string>",
                                  "<key>CFBundleIdentifier</key><integer>7</integer>"}) {
    SCOPED_TRACE(entry);
    fs::path odd = home.root() / "Nameless.app";
    fs_test::writeFile(odd / "Contents" / "Info.plist",
                       "<plist version=\"1.0\"><dict>" + entry + "</dict></plist>");
    // A folder named after the empty identifier must not be taken for one.
    fs_test::writeFile(folderOf("") / "windows.plist", "x");
    events.clear();
    AlertAnswerer answerer(&events);
    choose(odd);
    EXPECT_EQ(
        events,
        (std::vector<std::string>{"alert Could not disable window restoration for Nameless"}));
    EXPECT_TRUE(controller->activeApps()->empty());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(fs::exists(folderOf("") / "windows.plist"));
  }
}

TEST_F(LethewinPane, TwoSelectedRowsRemoveOnlyTheFirstInDisplayOrder) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  fs::path z = install("Zulu", "org.example.Zulu");
  fs::path a = install("alpha", "org.example.alpha");
  fs::path b = install("Bravo", "org.example.Bravo");
  open();
  for (const auto& app : {z, a, b}) choose(app);
  // Display order is the plain comparison (capitals first); the stored order is that of adding.
  EXPECT_EQ(shownNames(), (QStringList{"Bravo", "Zulu", "alpha"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.Zulu", "org.example.alpha",
                                                "org.example.Bravo"}));
  selectRows({1, 2});
  click("removeButton");
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.alpha", "org.example.Bravo"}));
  EXPECT_EQ(shownNames(), (QStringList{"Bravo", "alpha"}));
  EXPECT_EQ(fs_test::immutableFlag(folderOf("org.example.Zulu")), false);
  EXPECT_TRUE(locked("org.example.alpha"));
  events.clear();
  selectRows({});
  click("removeButton");
  EXPECT_TRUE(events.empty());  // nothing selected: nothing changes
}

TEST_F(LethewinPane, StartUpBuildsTheStoredRecordsAndLocksNothing) {
  if (!fs_test::isRoot()) GTEST_SKIP() << kAddNeedsTheFlag;
  install("Alpha", "org.example.Alpha");
  LethewinUserDefaults::setKeyFromArray(
      cf::string(u"activeApps"),
      cf::array({cf::string(u"org.example.Alpha"), cf::string(u"org.example.Gone")}));
  events.clear();
  open();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(listed(), (std::vector<std::string>{"org.example.Alpha", "org.example.Gone"}));
  EXPECT_FALSE(locked("org.example.Alpha"));
  // The identifier with no installed application is kept, with no name and the generic icon.
  auto gone = (*controller->activeApps())[1];
  EXPECT_EQ(gone->appURL(), nullptr);
  EXPECT_EQ(gone->appName(), nullptr);
  EXPECT_TRUE(gone->appIcon());
  EXPECT_EQ(shownNames(), (QStringList{"", "Alpha"}));
  // Both notifications are observed even so.
  fs::path b = install("Bravo", "org.example.Bravo");
  choose(b);
  EXPECT_EQ(stored(), (std::vector<std::string>{"org.example.Alpha", "org.example.Gone",
                                                "org.example.Bravo"}));
}

TEST_F(LethewinPane, VersionLabelAboutSheetAndFeedback) {
  open();
  auto* label = loaded.mainView()->findChild<QLabel*>("versionStringField");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Lethewin v." + qtText(paneBundle->version()->value()));
  EXPECT_EQ(controller->sortDescriptors().size(), 1u);
  EXPECT_EQ(controller->sortDescriptors().front().key(), u"appName");

  auto* sheet = loaded.mainView()->findChild<QDialog*>("aboutSheet");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->isVisible());
  click("aboutButton");
  EXPECT_TRUE(sheet->isVisible());
  auto* text = sheet->findChild<QTextBrowser*>("aboutText");
  ASSERT_TRUE(text);
  CFDataRef credits = controller->aboutData();
  ASSERT_TRUE(credits);
  // Read as rich text: the words without the markup, the title in bold.
  EXPECT_TRUE(text->toPlainText().startsWith("Lethewin\n"));
  EXPECT_FALSE(text->toPlainText().contains("\\rtf1"));
  QTextCursor title(text->document());
  title.movePosition(QTextCursor::NextCharacter);
  EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
  auto* ok = sheet->findChild<QAbstractButton*>("aboutOKButton");
  ASSERT_TRUE(ok);
  ok->click();
  EXPECT_FALSE(sheet->isVisible());

  // Feedback: a new mail to the support address, through the desktop's opener.
  auto opener = std::make_shared<testing_support::RecordingDesktopOpener>();
  ScopedDesktopServices services({.opener = opener});
  click("feedbackButton");
  EXPECT_EQ(opener->openedURLs(), std::vector<std::string>{"mailto:" LETHEWIN_SUPPORT_ADDRESS});
  EXPECT_TRUE(opener->started().empty());
}

// The fault: the host's translated texts were used as format strings.
TEST_F(LethewinPane, TheAlertUsesTheHostsTranslationsAsTheyAre) {
  fs::path host = home.root() / "Host.app";
  fs::create_directories(host / "Contents" / "Resources");
  fs::copy_file(LETHEWIN_TEST_TRANSLATIONS, host / "Contents" / "Resources" / "Localizable_de.qm");
  setMainBundleForTesting(NSBundle::bundleWithPath(host.string()));
  QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  fs::path b = install("Bravo", "org.example.Bravo", /*withFolder=*/false);
  open();
  AlertAnswerer answerer(&events);
  choose(b);
  QLocale::setDefault(previous);
  ASSERT_EQ(answerer.alerts.size(), 1u);
  EXPECT_EQ(answerer.alerts[0].title,
            QString::fromUtf8("Fensterwiederherstellung für Bravo zu 100% aus? %d %@ nein"));
  EXPECT_EQ(answerer.alerts[0].message,
            QStringLiteral("Hinweis %@ und %d und %s: nicht jedes Programm."));
  EXPECT_EQ(answerer.alerts[0].buttons, QStringList{"OK"});
}

// The fault: an application whose folder was already immutable with files in it was listed and
// stored as blocked, with no word, while it still restored its windows.
TEST_F(LethewinPane, AnApplicationWhoseLockFallsShortIsNotListedAndTheAlertSaysWhy) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "setting the immutable flag needs root";
  fs::path editor = install("Editor", "org.example.Editor");
  fs::path folder = folderOf("org.example.Editor");
  ::chmod(folder.c_str(), 0750);
  ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_IMMUTABLE_FL, true));
  open();
  AlertAnswerer answerer(&events);
  choose(editor);
  ASSERT_EQ(answerer.alerts.size(), 1u);
  EXPECT_EQ(answerer.alerts[0].title,
            QStringLiteral("Could not disable window restoration for Editor"));
  EXPECT_TRUE(answerer.alerts[0].message.startsWith(
      QStringLiteral("Its saved-state folder could not be locked, so it still reopens its "
                     "windows.\n\n")))
      << answerer.alerts[0].message.toStdString();
  EXPECT_TRUE(answerer.alerts[0].message.contains(QStringLiteral("could not be removed")));
  // Stored first, as ever; then, short of a lock, stored again without it.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "wrote prefs");
  EXPECT_EQ(events[1].rfind("Lethewin could not lock " + folder.string(), 0), 0u) << events[1];
  EXPECT_EQ(events[2], "wrote prefs");
  EXPECT_EQ(events[3], "alert Could not disable window restoration for Editor");
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(shownNames().isEmpty());
  // The folder is as it was: the flag someone else set stays, and so do the files.
  EXPECT_EQ(fs_test::immutableFlag(folder), true);
  EXPECT_EQ(fs_test::permissions(folder), 0750);
  EXPECT_TRUE(fs::exists(folder / "windows.plist"));
}

// The fault: with the list unstorable (a full disk), the folder was locked all the same, and
// after a restart the application could not be unlocked from the pane.
TEST_F(LethewinPane, WhenTheListCannotBeStoredNothingIsLocked) {
  fs::path editor = install("Editor", "org.example.Editor");
  fs::path folder = folderOf("org.example.Editor");
  ::chmod(folder.c_str(), 0755);
  // Every writer of the file takes its lock file first; one that cannot be opened stops it.
  fs::create_directories(home.config() / (ustr::toUtf8(prefAppDomain->value()) + ".plist.lock"));
  open();
  AlertAnswerer answerer(&events);
  choose(editor);
  ASSERT_EQ(answerer.alerts.size(), 1u);
  EXPECT_EQ(answerer.alerts[0].title,
            QStringLiteral("Could not disable window restoration for Editor"));
  EXPECT_TRUE(answerer.alerts[0].message.startsWith(
      QStringLiteral("The list of applications could not be saved, so nothing was locked.\n\n")))
      << answerer.alerts[0].message.toStdString();
  EXPECT_TRUE(answerer.alerts[0].message.contains(QStringLiteral("lock file")))
      << answerer.alerts[0].message.toStdString();
  EXPECT_TRUE(listed().empty());
  // Nothing reached the disk, and what waits to be stored is the list without it.
  EXPECT_FALSE(fs::exists(home.config() / (ustr::toUtf8(prefAppDomain->value()) + ".plist")));
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_EQ(fs_test::permissions(folder), 0755);
  EXPECT_EQ(fs_test::immutableFlag(folder), false);
  EXPECT_TRUE(fs::exists(folder / "windows.plist"));
}

// The fault: a row stayed under "will not reopen their windows" after its lock was lifted while
// the pane was closed.
TEST_F(LethewinPane, EachRowShowsItsFoldersStateAsReadWhenThePaneShows) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "setting the immutable flag needs root";
  install("Alpha", "org.example.Alpha");
  install("Bravo", "org.example.Bravo");
  install("Charlie", "org.example.Charlie", /*withFolder=*/false);
  fs::remove_all(folderOf("org.example.Alpha"));
  fs::create_directories(folderOf("org.example.Alpha"));
  ::chmod(folderOf("org.example.Alpha").c_str(), 0674);
  ASSERT_TRUE(fs_test::setInodeFlag(folderOf("org.example.Alpha"), FS_IMMUTABLE_FL, true));
  ::chmod(folderOf("org.example.Bravo").c_str(), 0755);
  LethewinUserDefaults::setKeyFromArray(
      cf::string(u"activeApps"),
      cf::stringArray({u"org.example.Alpha", u"org.example.Bravo", u"org.example.Charlie"}));
  events.clear();
  open();
  auto states = [&] {
    QStringList shown;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      shown << table->model()->index(row, 1).data().toString() + ": " +
                   table->model()->index(row, 2).data().toString();
    }
    return shown;
  };
  EXPECT_EQ(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("State"));
  EXPECT_EQ(states(),
            (QStringList{"Alpha: Locked", "Bravo: Not locked", "Charlie: No saved state yet"}));
  // Read, never mended: start-up locks nothing.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(fs_test::immutableFlag(folderOf("org.example.Bravo")), false);
  EXPECT_EQ(fs_test::permissions(folderOf("org.example.Bravo")), 0755);

  // Lifted elsewhere while the pane was away; shown again, the row says so.
  loaded.mainView()->hide();
  ASSERT_TRUE(fs_test::setInodeFlag(folderOf("org.example.Alpha"), FS_IMMUTABLE_FL, false));
  loaded.mainView()->show();
  EXPECT_EQ(states(),
            (QStringList{"Alpha: Not locked", "Bravo: Not locked", "Charlie: No saved state yet"}));
}

// The fault: the controller kept observing after the pane went away.
TEST_F(LethewinPane, APostAfterThePaneIsUnloadedReachesNothing) {
  fs::path a = install("Alpha", "org.example.Alpha");
  std::size_t before = NSNotificationCenter::defaultCenter().observerCount();
  open();
  EXPECT_EQ(NSNotificationCenter::defaultCenter().observerCount(), before + 2);
  loaded = LoadedPane();
  EXPECT_EQ(NSNotificationCenter::defaultCenter().observerCount(), before);
  choose(a);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(locked("org.example.Alpha"));
}

}  // namespace
