// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell's settings window as the built bundle's interface file makes it, with the real
// delegate: the file loads cleanly, the ignored-applications list is edited through the real
// open panel and shown by the table, sounds are previewed, the boxes for what goes with an alert
// kept, the donation page opened, the window reopened, Quit ends the program, and the box that
// starts Quillbell at login follows the user's autostart entry.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "ChangeAnnouncement.h"
#include "QuillbellAppDelegate.h"
#include "accessibility/memory/memory_desktop.h"
#include "appkit/application_main.h"
#include "appkit/event.h"
#include "appkit/image.h"
#include "appkit/main_bundle.h"
#include "appkit/open_panel.h"
#include "appkit/recording_sound_output.h"
#include "appkit/sound_popup.h"
#include "appkit/window.h"
#include "appkit/workspace.h"
#include "desktop/autostart.h"
#include "desktop/desktop_services.h"
#include "foundation/paths.h"
#include "foundation/search_paths.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "testing/child_steps.h"
#include "testing/private_mounts.h"
#include "testing/process.h"
#include "testing/recording_opener.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::u16string>;

// Drives the settings window made from the bundle's interface file and checks it from three sides:
// what the widgets show, what the delegate answers, and what a second NSUserDefaults on the same
// domain reads back. A Settings test has its own defaults domain and scratch folder and a recorder
// in place of sound output, all set up before the window is loaded. StartAtLogin adds the
// autostart folder to that state and empties it before loading and after teardown. A message box
// blocks the call that opens it, so the tests start a timer beforehand to answer it, while the
// open panel is driven directly after the click.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Makes the parent folders first, then writes an empty property list. Given a path that ends in
// Contents/Info.plist, this is enough for the enclosing folder to serve as an application bundle
// in these tests.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "<plist version=\"1.0\"><dict/></plist>";
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    root = fs::path(scratch.path().toStdString());
    touch(root / "Apps/Editor.app/Contents/Info.plist");
    touch(root / "Apps/Writer.app/Contents/Info.plist");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    domain = std::string("quillbell-settings-") + info->name();
    NSUserDefaults::setStandardDomain(domain);
    NSApp().resetForTesting();
    output = std::make_shared<RecordingSoundOutput>();
    opener = std::make_shared<testing_support::RecordingDesktopOpener>();
    services.emplace(DesktopServices{.sound = output, .opener = opener});

    contents = NSApplicationLoadMainInterface(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
    ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
    delegate = std::dynamic_pointer_cast<QuillbellAppDelegate>(NSApp().delegate());
    ASSERT_TRUE(delegate);
    window = delegate->window();
    table = delegate->getBlacklistTableView();
    popup = delegate->getSoundPopup();
    ASSERT_TRUE(window && table && popup);
    NSShowWindowsVisibleAtLaunch(contents);
  }

  void TearDown() override {
    output->finishAll();
    contents = InterfaceContents{};
    NSApp().resetForTesting();
    setMainBundleForTesting(nullptr);
    services.reset();
  }

  // The stored list as another program reads it.
  std::optional<Paths> stored() {
    // A new object on the domain for each call, so the answer comes from storage and not from
    // values the window's side holds. No list gives nullopt, whereas a stored list without entries
    // gives an empty Paths.
    NSUserDefaults other(domain);
    CFArrayRef list = other.arrayForKey(kQuillbellBlacklistedAppsKey);
    if (!list) return std::nullopt;
    Paths paths;
    for (const auto& item : list->items()) paths.push_back(cf::describe(item));
    return paths;
  }
  // Another program rewrites the list.
  void storeElsewhere(CFTypeRef value) {
    NSUserDefaults other(domain);
    // A null value takes the key away: after storeElsewhere(nullptr), stored() gives nullopt.
    other.setValueForKey(std::move(value), kQuillbellBlacklistedAppsKey);
  }
  void storeElsewhere(const Paths& paths) { storeElsewhere(cf::stringArray(paths)); }
  // The whole file as bytes, so a comparison of before and after also notices a change to some
  // other key.
  std::string settingsFile() { return readFile(NSUserDefaults(domain).file()); }

  QPushButton* button(const char* name) {
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
  }

  // Presses Add, and answers the sheet with a path (relative to the scratch folder) or cancels.
  NSOpenPanel* add(std::optional<std::string> choice) {
    // The click returns while the panel is still open, so the panel can be picked up here as the
    // active modal widget and driven without a timer.
    QTest::mouseClick(button("addButton"), Qt::LeftButton);
    auto* panel = qobject_cast<NSOpenPanel*>(QApplication::activeModalWidget());
    if (!panel) {
      ADD_FAILURE() << "no open panel";
      return nullptr;
    }
    if (!choice) {
      QTest::keyClick(panel, Qt::Key_Escape);
      return panel;
    }
    fs::path chosen = root / *choice;
    // The panel takes the folder and the file name separately: for Apps/Editor.app it is sent to
    // root/Apps, and Editor.app goes into the name field.
    panel->setDirectory(QString::fromStdString(chosen.parent_path().string()));
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(QString::fromStdString(chosen.filename().string()));
    QTest::keyClick(edit, Qt::Key_Return);
    // Callers look at the panel's settings after it has closed, so it must not be deleted at the
    // moment it is accepted.
    return panel;
  }

  std::u16string path(const char* relative) { return ustr::fromUtf8((root / relative).string()); }

  // Asks the table's model, not the delegate, so it gives what the view would draw.
  QVariant cell(int row, int column, int role = Qt::DisplayRole) {
    return table->model()->index(row, column).data(role);
  }
  QStringList names() {
    QStringList out;
    for (int row = 0; row < table->model()->rowCount(); ++row) out << cell(row, 1).toString();
    return out;
  }

  QTemporaryDir scratch;
  fs::path root;
  std::string domain;
  std::shared_ptr<RecordingSoundOutput> output;
  std::shared_ptr<testing_support::RecordingDesktopOpener> opener;
  std::optional<ScopedDesktopServices> services;
  InterfaceContents contents;
  std::shared_ptr<QuillbellAppDelegate> delegate;
  QWidget* window = nullptr;
  QTableView* table = nullptr;
  QComboBox* popup = nullptr;
};

TEST_F(Settings, TheMainInterfaceFileLoadsCleanlyWithTheRealClasses) {
  // SetUp asserted an empty problem list and the delegate as the application's delegate.
  EXPECT_EQ(contents.objects.size(), 1u);
  EXPECT_EQ(window, contents.topLevelWidget.get());
  EXPECT_TRUE(window->isVisible()) << "the settings window shows at launch";
  ASSERT_TRUE(delegate->textView());
  EXPECT_EQ(delegate->textView()->objectName(), QStringLiteral("textView"));
  EXPECT_EQ(NSTableView::dataSource(table),
            std::static_pointer_cast<NSTableViewDataSource>(delegate));
  auto columns = NSTableView::tableColumns(table);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(NSStringIntValue(columns[0].identifier()), 0) << "the icon column";
  EXPECT_NE(NSStringIntValue(columns[1].identifier()), 0) << "the name column";

  // The popup lists the system sounds, each a title that the alert-sound rule finds.
  QStringList titles;
  for (int i = 0; i < popup->count(); ++i) titles << popup->itemText(i);
  EXPECT_EQ(titles, SoundPopUpButton::soundTitlesInFolder(
                        QString::fromStdString(platform_data::systemSoundsFolder())));
  EXPECT_GE(titles.size(), 6);
  for (const QString& title : titles) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(platform_data::systemSoundsFolder()) /
                                    (title.toStdString() + ".aiff")));
  }
  EXPECT_EQ(popup->currentIndex(), 0);
}

TEST_F(Settings, AddingAppendsTheChosenBundlePathDuplicatesIncluded) {
  EXPECT_EQ(table->model()->rowCount(), 0);
  NSOpenPanel* panel = add("Apps/Editor.app");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->parentWidget(), window) << "shown as a sheet on the settings window";
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(panel->allowsMultipleSelection());
  EXPECT_EQ(panel->allowedFileTypes(), std::vector<std::u16string>{u"app"});
  EXPECT_EQ(stored(), Paths{path("Apps/Editor.app")});
  EXPECT_EQ(names(), QStringList{QStringLiteral("Editor.app")});

  // New entries go last, whatever is selected.
  NSTableView::selectRow(table, 0);
  // Two adds are needed to tell appending from inserting after the selected row 0. After the
  // first, both would give Editor, Writer; after the second they can differ, as inserting would
  // put the new Editor before Writer.
  add("Apps/Writer.app");
  add("Apps/Editor.app");
  EXPECT_EQ(stored(),
            (Paths{path("Apps/Editor.app"), path("Apps/Writer.app"), path("Apps/Editor.app")}));
  EXPECT_EQ(names(), (QStringList{QStringLiteral("Editor.app"), QStringLiteral("Writer.app"),
                                  QStringLiteral("Editor.app")}));
}

TEST_F(Settings, AListThatIsNotAnArrayIsReplacedByTheFirstAdd) {
  storeElsewhere(cf::string(u"not a list"));
  NSTableView::reloadData(table);
  EXPECT_EQ(table->model()->rowCount(), 0);
  // A value of the wrong type counts as a list without entries, so the add writes a new array over
  // the string and does not try to append to it.
  add("Apps/Writer.app");
  EXPECT_EQ(stored(), Paths{path("Apps/Writer.app")});
}

TEST_F(Settings, CancellingThePanelChangesNothing) {
  storeElsewhere(Paths{path("Apps/Writer.app")});
  // The table is not told when the list is written from outside, so it needs a reload before
  // names() can show the entry.
  NSTableView::reloadData(table);
  std::string before = settingsFile();
  add(std::nullopt);
  EXPECT_EQ(settingsFile(), before);
  EXPECT_EQ(names(), QStringList{QStringLiteral("Writer.app")});
}

TEST_F(Settings, RemoveTakesAwayExactlyTheSelectedEntry) {
  storeElsewhere(Paths{u"/A/First.app", u"/B/Second.app", u"/C/Third.app"});
  NSTableView::reloadData(table);
  QTest::mouseClick(button("removeButton"), Qt::LeftButton);
  EXPECT_EQ(stored()->size(), 3u) << "no row selected, nothing removed";

  NSTableView::selectRow(table, 0);
  QTest::mouseClick(button("removeButton"), Qt::LeftButton);
  EXPECT_EQ(stored(), (Paths{u"/B/Second.app", u"/C/Third.app"}));
  EXPECT_EQ(names(), (QStringList{QStringLiteral("Second.app"), QStringLiteral("Third.app")}));

  // Of two identical entries, one goes.
  storeElsewhere(Paths{u"/A/Same.app", u"/A/Same.app"});
  NSTableView::reloadData(table);
  NSTableView::selectRow(table, 1);
  // Removing by value would empty the list here; removing by row leaves one of the two equal
  // paths.
  QTest::mouseClick(button("removeButton"), Qt::LeftButton);
  EXPECT_EQ(stored(), Paths{u"/A/Same.app"});
}

TEST_F(Settings, ASelectedRowBeyondTheStoredListRemovesNothing) {
  storeElsewhere(Paths{u"/A/First.app", u"/B/Second.app", u"/C/Third.app"});
  NSTableView::reloadData(table);
  // Row 2 is valid when it is selected and past the end when Remove is pressed, because the stored
  // list has shrunk to one entry by then. The row has to be checked against the list as read at
  // the click, not against the count the table last saw.
  NSTableView::selectRow(table, 2);
  // Another program shortens the list behind the table's back.
  storeElsewhere(Paths{u"/A/First.app"});
  std::string before = settingsFile();
  QTest::mouseClick(button("removeButton"), Qt::LeftButton);
  EXPECT_EQ(settingsFile(), before);
  EXPECT_EQ(stored(), Paths{u"/A/First.app"});
  // Nothing here reloads the table after the click, so Remove must do so even when it has removed
  // nothing.
  EXPECT_EQ(names(), QStringList{QStringLiteral("First.app")})
      << "the table shows the list as it is";

  // An absent list is beyond every row too.
  NSTableView::selectRow(table, 0);
  storeElsewhere(nullptr);
  QTest::mouseClick(button("removeButton"), Qt::LeftButton);
  // The key stays absent: Remove must not store an empty list in its place.
  EXPECT_FALSE(stored());
}

TEST_F(Settings, CellsShowTheStoredListAsItIsAtEachCall) {
  Paths list{path("Apps/Editor.app"), u"/gone/Missing.app"};
  storeElsewhere(list);
  // The delegate is asked directly and the table is not reloaded, so the answers cannot come from
  // anything the table kept.
  EXPECT_EQ(delegate->numberOfRowsInTableView(table), 2);

  struct Column {
    std::u16string identifier;
    bool icon;
  };
  // The leading integer of the identifier picks the column. Text without one, such as "icon",
  // reads as 0 and asks for the icon, while "2 names" reads as 2 and "-1" as -1, and both ask for
  // the name.
  const std::vector<Column> columns{{u"0", true},  {u"icon", true},     {u"", true},
                                    {u"1", false}, {u"2 names", false}, {u"-1", false}};
  for (const Column& column : columns) {
    SCOPED_TRACE(ustr::toUtf8(column.identifier));
    NSTableColumn tableColumn(column.identifier, u"");
    for (std::int64_t row = 0; row < 2; ++row) {
      CFTypeRef value = delegate->tableViewObjectValueForTableColumnRow(table, tableColumn, row);
      if (column.icon) {
        auto image = cf::as<NSImage>(value);
        ASSERT_TRUE(image);
        // The expected icon comes from the workspace's own lookup for the same path, so the loop
        // shows that the two agree. The name for a missing bundle is checked as a literal after
        // it.
        EXPECT_EQ(image->name(),
                  NSWorkspace::sharedWorkspace().iconForFile(ustr::toUtf8(list[row]))->name());
      } else {
        EXPECT_EQ(cf::describe(value), ustr::lastPathComponent(list[row]));
      }
    }
  }
  EXPECT_EQ(cf::as<NSImage>(
                delegate->tableViewObjectValueForTableColumnRow(table, NSTableColumn(u"0", u""), 1))
                ->name(),
            u"GenericDocumentIcon")
      << "a bundle that no longer exists";

  // No cache: the next call sees another program's change at once.
  storeElsewhere(Paths{path("Apps/Writer.app")});
  EXPECT_EQ(delegate->numberOfRowsInTableView(table), 1);
  EXPECT_EQ(cf::describe(delegate->tableViewObjectValueForTableColumnRow(
                table, NSTableColumn(u"1", u""), 0)),
            u"Writer.app");
  // Row 1 existed in the list of two and lies past the end of this list of one. A stale row must
  // give a null value, not read beyond the array.
  EXPECT_FALSE(delegate->tableViewObjectValueForTableColumnRow(table, NSTableColumn(u"1", u""), 1));
  storeElsewhere(nullptr);
  EXPECT_EQ(delegate->numberOfRowsInTableView(table), 0);

  // What the window's table shows comes from the same calls.
  storeElsewhere(list);
  NSTableView::reloadData(table);
  EXPECT_EQ(cell(0, 1).toString(), QStringLiteral("Editor.app"));
  EXPECT_FALSE(cell(0, 0, Qt::DecorationRole).value<QIcon>().isNull());
}

// An installed application, written into the user's applications folder for one test.
class InstalledApplication {
 public:
  // XDG_DATA_HOME must be set, because the result of getenv goes straight into a path. The id
  // becomes the file name: org.example.QuillWriter is written as org.example.QuillWriter.desktop.
  InstalledApplication(const std::string& id, const std::string& lines)
      : file_(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / (id + ".desktop")) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_) << "[Desktop Entry]\nType=Application\nExec=true\n" << lines;
  }
  ~InstalledApplication() {
    std::error_code ec;
    // The overload with an error code does not throw when the removal fails, which a destructor
    // must not do.
    fs::remove(file_, ec);
  }
  std::u16string path() const { return ustr::fromUtf8(file_.string()); }

 private:
  fs::path file_;
};

TEST_F(Settings, CellsOfAnInstalledApplicationShowItsNameAndIcon) {
  InstalledApplication writer("org.example.QuillWriter",
                              "Name=Quill Writer\nIcon=" + (root / "writer.png").string() + "\n");
  // The entry above already names this picture as its icon; the file has to exist before the first
  // icon cell is asked for.
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString((root / "writer.png").string())));
  const Paths list{writer.path(), path("Apps/Editor.app"), u"/gone/org.example.Gone.desktop"};
  storeElsewhere(list);
  // One row for each kind of entry: a desktop file with its own name and icon, a bundle that shows
  // its folder name and the workspace's icon, and a path whose file is gone. An icon given by path
  // is known by its last component, so root/writer.png is expected as writer.png.
  struct {
    std::u16string name;
    std::u16string icon;
  } expected[] = {
      {u"Quill Writer", u"writer.png"},
      {u"Editor.app", NSWorkspace::sharedWorkspace().iconForFile(ustr::toUtf8(list[1]))->name()},
      // Gone: its stored file name and the icon of a missing file.
      {u"org.example.Gone.desktop", u"GenericDocumentIcon"},
  };
  for (std::int64_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(ustr::toUtf8(list[row]));
    EXPECT_EQ(cf::describe(delegate->tableViewObjectValueForTableColumnRow(
                  table, NSTableColumn(u"1", u""), row)),
              expected[row].name);
    auto icon = cf::as<NSImage>(
        delegate->tableViewObjectValueForTableColumnRow(table, NSTableColumn(u"0", u""), row));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name(), expected[row].icon);
  }
}

// Chosen by name from the panel's list: the entry's path is stored, and the application name the
// detector forms from it is the entry's desktop file ID.
TEST_F(Settings, AnInstalledApplicationIsAddedFromThePanelsList) {
  InstalledApplication writer("org.example.QuillWriter", "Name=Quill Writer\n");
  InstalledApplication other("org.example.Other", "Name=Other Tool\n");
  QTest::mouseClick(button("addButton"), Qt::LeftButton);
  auto* panel = qobject_cast<NSOpenPanel*>(QApplication::activeModalWidget());
  ASSERT_TRUE(panel && panel->applicationSearchField());
  // Part of the name in lower case is enough to find Quill Writer and leaves out Other Tool, so
  // Return has one application to take.
  QTest::keyClicks(panel->applicationSearchField(), QStringLiteral("quill wri"));
  QTest::keyClick(panel->applicationSearchField(), Qt::Key_Return);
  ASSERT_EQ(stored(), Paths{writer.path()});
  // Just the last extension is cut off, so the dots inside the ID stay:
  // org.example.QuillWriter.desktop becomes org.example.QuillWriter.
  EXPECT_EQ(ustr::stringByDeletingPathExtension(ustr::lastPathComponent(stored()->front())),
            u"org.example.QuillWriter");
  EXPECT_EQ(names(), QStringList{QStringLiteral("Quill Writer")});
}

// The stored value of a box's key as another program reads it: absent, or the boolean.
std::optional<bool> storedBoolean(const std::string& domain, const char16_t* key) {
  // A value of another type comes out of the cast as null and is reported as absent.
  auto value = cf::as<CFBoolean>(NSUserDefaults(domain).objectForKey(key));
  if (!value) return std::nullopt;
  return value->value();
}

TEST_F(Settings, TheBoxesUnderTheSoundKeepWhatGoesWithAnAlert) {
  QCheckBox* show = delegate->getShowWhatChangedBox();
  QCheckBox* speak = delegate->getSpeakWhatChangedBox();
  ASSERT_TRUE(show && speak);
  EXPECT_TRUE(show->isChecked()) << "showing is on until turned off";
  EXPECT_FALSE(speak->isChecked()) << "speaking is off until turned on";
  EXPECT_FALSE(storedBoolean(domain, kQuillbellShowWhatChangedKey)) << "defaults are not stored";

  // Together, right under the sound's controls and above the list.
  auto top = [&](QWidget* widget) { return widget->mapTo(window, QPoint(0, 0)).y(); };
  EXPECT_LT(top(popup), top(show));
  EXPECT_LT(top(show), top(speak));
  EXPECT_LT(top(speak), top(table));
  EXPECT_EQ(show->x(), speak->x());

  // A click on the box itself, at the start of the row.
  auto click = [](QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  };
  click(show);
  click(speak);
  EXPECT_EQ(storedBoolean(domain, kQuillbellShowWhatChangedKey), false);
  EXPECT_EQ(storedBoolean(domain, kQuillbellSpeakWhatChangedKey), true);
  QTest::keyClick(show, Qt::Key_Space);
  EXPECT_EQ(storedBoolean(domain, kQuillbellShowWhatChangedKey), true) << "the keyboard toggles";

  // The window made again, as at the next launch, shows what is stored.
  storeElsewhere(nullptr);
  NSUserDefaults(domain).setValueForKey(cf::boolean(false), kQuillbellShowWhatChangedKey);
  contents = InterfaceContents{};
  NSApp().resetForTesting();
  contents = NSApplicationLoadMainInterface(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  delegate = std::dynamic_pointer_cast<QuillbellAppDelegate>(NSApp().delegate());
  ASSERT_TRUE(delegate);
  EXPECT_FALSE(delegate->getShowWhatChangedBox()->isChecked());
  EXPECT_TRUE(delegate->getSpeakWhatChangedBox()->isChecked());
}

TEST_F(Settings, AStoredValueThatIsNoBooleanShowsTheDefault) {
  NSUserDefaults(domain).setValueForKey(cf::string(u"yes"), kQuillbellShowWhatChangedKey);
  NSUserDefaults(domain).setValueForKey(cf::integer(1), kQuillbellSpeakWhatChangedKey);
  contents = InterfaceContents{};
  NSApp().resetForTesting();
  contents = NSApplicationLoadMainInterface(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
  delegate = std::dynamic_pointer_cast<QuillbellAppDelegate>(NSApp().delegate());
  ASSERT_TRUE(delegate);
  EXPECT_TRUE(delegate->getShowWhatChangedBox()->isChecked());
  EXPECT_FALSE(delegate->getSpeakWhatChangedBox()->isChecked());
  EXPECT_TRUE(quillbellShowsWhatChanged());
  EXPECT_FALSE(quillbellSpeaksWhatChanged());
}

TEST_F(Settings, TheDonationAddressKeepsTheKeysInOrderAndEncodesBothSettings) {
  // Both arguments are percent-encoded as UTF-8, including the characters that have a meaning in a
  // query: + becomes %2B, & becomes %26, a space becomes %20, and the single character U+263A
  // becomes the three bytes %E2%98%BA. The fixed part is passed through as it stands, so its
  // lower-case %2d and %3a must be neither encoded again nor changed to upper case.
  EXPECT_EQ(QuillbellAppDelegate::donationAddress(u"give+me@quill bell.example",
                                                  u"Quillbell & friends/100% \u263A"),
            "https://www.paypal.com/cgi-bin/webscr?cmd=_donations"
            "&business=give%2Bme%40quill%20bell.example&lc=GB"
            "&item_name=Quillbell%20%26%20friends%2F100%25%20%E2%98%BA&item_number=001"
            "&currency_code=GBP&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%3aNonHosted");
}

TEST_F(Settings, DonateOpensTheAddressOfTheBundlesSettingsInTheBrowser) {
  setMainBundleForTesting(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
  QTest::mouseClick(button("donateButton"), Qt::LeftButton);
  EXPECT_EQ(opener->openedURLs(), std::vector<std::string>{QuillbellAppDelegate::donationAddress(
                                      ustr::fromUtf8(QUILLBELL_DONATION_RECIPIENT),
                                      ustr::fromUtf8(QUILLBELL_DONATION_LABEL))});
  EXPECT_TRUE(opener->started().empty());
}

TEST_F(Settings, ReopenBringsTheWindowBackWhetherOrNotItWasVisible) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> before;
  };
  const std::vector<Case> cases{
      {"closed", [](QWidget* w) { w->close(); }},
      {"minimised", [](QWidget* w) { w->showMinimized(); }},
      {"visible", [](QWidget* w) { w->show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(window);
    // The flag is false even while the window is visible, so the window has to come back whatever
    // the caller says about visible windows.
    EXPECT_TRUE(delegate->applicationShouldHandleReopenHasVisibleWindows(NSApp(), false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
  }
  // As the platform calls it when Quillbell is launched again.
  window->close();
  NSApplicationHandleReopen();
  EXPECT_TRUE(window->isVisible());
}

TEST_F(Settings, PickingSoundsPlaysEachOneAndStoresNothing) {
  ASSERT_GE(popup->count(), 2);
  std::string before = settingsFile();
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);
  std::string folder = platform_data::systemSoundsFolder();
  EXPECT_EQ(output->played(),
            (std::vector<std::string>{folder + "/" + popup->itemText(1).toStdString() + ".aiff",
                                      folder + "/" + popup->itemText(2).toStdString() + ".aiff"}));
  EXPECT_EQ(output->activeCount(), 2u) << "the first sound is not cut off by the second";
  EXPECT_EQ(settingsFile(), before);
}

TEST_F(Settings, ClosingTheWindowLeavesTheProgramRunningAndQuitEndsIt) {
  window->close();
  // Runs what closing the window may have queued, so that a quit posted for the last closed window
  // would show in the check that follows.
  QCoreApplication::processEvents();
  EXPECT_FALSE(NSApp().isTerminating());
  NSWindowMakeKeyAndOrderFront(window);
  QTest::mouseClick(button("quitButton"), Qt::LeftButton);
  EXPECT_TRUE(NSApp().isTerminating());
}

TEST_F(Settings, TheGateAlertClosedWithoutAButtonStillInstallsTheMonitors) {
  // Without an accessibility backend, access counts as off and the alert shows.
  std::function<void()> closeAlert = [&closeAlert] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(10, closeAlert);
      return;
    }
    box->reject();
  };
  QTimer::singleShot(0, closeAlert);
  delegate->applicationDidFinishLaunching(NSNotification{});
  EXPECT_FALSE(NSApp().isTerminating());
  EXPECT_EQ(global_events::monitorCount(), 2u);
}

// An event source that starts or, like a desktop that lets nothing be heard, says why it cannot.
class StartingSource : public GlobalEventSource {
 public:
  explicit StartingSource(std::string refusal) : refusal_(std::move(refusal)) {}
  bool start(std::string* error) override {
    if (refusal_.empty()) return true;
    *error = refusal_;
    return false;
  }

 private:
  std::string refusal_;
};

TEST_F(Settings, TheWindowSaysOnceWhenNothingTypedCanBeHeard) {
  const std::string refusal = "the desktop's accessibility service is not running";
  for (const std::string& error : {std::string(), refusal}) {
    SCOPED_TRACE(error.empty() ? "a source that starts" : "a source that cannot");
    services.reset();
    global_events::reset();
    services.emplace(DesktopServices{.accessibility = MemoryDesktop::create(),
                                     .events = std::make_unique<StartingSource>(error),
                                     .sound = output});
    delegate->applicationDidFinishLaunching(NSNotification{});
    QLabel* label = delegate->getInputProblemLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->isVisibleTo(window), !error.empty());
    if (!error.empty()) {
      EXPECT_NE(label->text().toStdString().find(error), std::string::npos)
          << label->text().toStdString();
    }
  }
}

// Starting at login: the box at the bottom of the window and the user's autostart entry.

std::string quillbellIdentifier() {
  BundleRef bundle = NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR);
  return bundle && bundle->bundleIdentifier() ? ustr::toUtf8(bundle->bundleIdentifier()->value())
                                              : std::string();
}

struct BoxPress {
  bool checkedAfter = false;
  std::string alert;  // the alert's message and informative text; empty when none showed
};

// Clicks the box and answers the alert that may show, as a user would.
BoxPress pressAndAnswer(QCheckBox* box) {
  BoxPress press;
  // An alert runs its own event loop inside the click, so code after the click would come too late
  // to answer it. The timer ticks in that loop, copies the texts and presses the first button.
  // With no alert, the click simply returns, press.alert stays empty and the timer ends with this
  // function.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!alert) return;
    poll.stop();
    press.alert = (alert->text() + "\n" + alert->informativeText()).toStdString();
    alert->buttons().front()->click();
  });
  poll.start();
  // On its indicator: the box spans the window's width, its label only part of it.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
  // Read once the click and any alert are over, so a box that was put back after a failed change
  // is seen in its final state.
  press.checkedAfter = box->isChecked();
  return press;
}

// In a private mount namespace: "OUT". Opens the settings window over a read-only autostart
// folder, presses the box and leaves in OUT what the box showed before and after and the alert.
testing_support::Child readOnlyAutostartChild(
    "read-only-autostart", [](const std::vector<std::string>& args) {
      if (args.size() != 1) return 100;
      std::string folder = autostart::folder().string();
      if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return 101;
      if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
        return 102;
      }
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int argc = 1;
      char name[] = "read-only-autostart";
      char* argv[] = {name, nullptr};
      QApplication app(argc, argv);
      setMainBundleForTesting(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
      ScopedDesktopServices services(
          DesktopServices{.sound = std::make_shared<RecordingSoundOutput>()});
      InterfaceContents contents =
          NSApplicationLoadMainInterface(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
      auto delegate = std::dynamic_pointer_cast<QuillbellAppDelegate>(NSApp().delegate());
      if (!delegate || !delegate->getStartAtLoginCheckBox()) return 103;
      NSShowWindowsVisibleAtLaunch(contents);
      bool before = delegate->getStartAtLoginCheckBox()->isChecked();
      BoxPress press = pressAndAnswer(delegate->getStartAtLoginCheckBox());
      std::ofstream(fs::path(args[0]) / "press.txt") << before << "\n"
                                                     << press.checkedAfter << "\n"
                                                     << press.alert;
      contents = InterfaceContents{};
      NSApp().resetForTesting();
      return 0;
    });

class StartAtLogin : public Settings {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(autostart::folder(), ec);
    setMainBundleForTesting(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
    Settings::SetUp();
    box = delegate->getStartAtLoginCheckBox();
    ASSERT_TRUE(box);
  }
  void TearDown() override {
    Settings::TearDown();
    std::error_code ec;
    fs::permissions(autostart::folder(), fs::perms::owner_all, ec);
    fs::remove_all(autostart::folder(), ec);
  }
  fs::path entry() const { return autostart::entryFile(quillbellIdentifier()); }

  QCheckBox* box = nullptr;
};

TEST_F(StartAtLogin, TheBoxAtTheBottomIsOffByDefaultAndWritesOrRemovesTheEntry) {
  ASSERT_FALSE(quillbellIdentifier().empty());
  QLayout* layout = window->layout();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), box) << "the last row of the window";
  EXPECT_FALSE(box->isChecked());

  BoxPress on = pressAndAnswer(box);
  EXPECT_TRUE(on.checkedAfter);
  EXPECT_EQ(on.alert, "");
  EXPECT_TRUE(autostart::isEnabled(quillbellIdentifier()));
  std::string text = readFile(entry());
  // It starts this very program, and shows Quillbell's name and icon.
  std::string exe = paths::executablePath().string();
  // The program's path is in quotes, so one with spaces stays a single word. The newline in each
  // search string pins the end of the value: a longer name that starts with Quillbell would not
  // match.
  EXPECT_NE(text.find("Exec=\"" + exe + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Quillbell\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + quillbellIdentifier() + "\n"), std::string::npos) << text;

  BoxPress off = pressAndAnswer(box);
  EXPECT_FALSE(off.checkedAfter);
  EXPECT_EQ(off.alert, "");
  // Turning it off deletes the file. An entry kept with Hidden=true would show as off too, but
  // would fail here.
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(StartAtLogin, TheBoxShowsTheEntryAsItIsWhenTheWindowOpensAgain) {
  pressAndAnswer(box);
  ASSERT_TRUE(box->isChecked());
  window->close();
  // Removed by hand while the window was closed.
  fs::remove(entry());
  NSApplicationHandleReopen();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(box->isChecked());
  // Written by another program, then turned off in the desktop's settings.
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Quillbell\nExec=q\n";
  // The window is already open for this reopen and the next one, so the box must be refreshed even
  // when there is no window to bring back. The entry counts as on although its Exec is not this
  // program.
  NSApplicationHandleReopen();
  EXPECT_TRUE(box->isChecked());
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Quillbell\nExec=q\n"
                            "Hidden=true\n";
  NSApplicationHandleReopen();
  EXPECT_FALSE(box->isChecked());
  // Turning it on again replaces the hidden entry with one that starts Quillbell.
  pressAndAnswer(box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(autostart::isEnabled(quillbellIdentifier()));
}

TEST_F(StartAtLogin, AReadOnlyAutostartFolderPutsTheBoxBackAndSaysWhy) {
  for (bool entryBefore : {false, true}) {
    SCOPED_TRACE(entryBefore ? "turning it off" : "turning it on");
    std::error_code ec;
    fs::remove_all(autostart::folder(), ec);
    fs::create_directories(autostart::folder());
    if (entryBefore) {
      std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Quillbell\nExec=q\n";
    }
    std::string before = entryBefore ? readFile(entry()) : std::string();
    bool checkedBefore = false;
    BoxPress press;
    std::string error;
    if (::geteuid() == 0) {
      if (!testing_support::privateMountsUnavailable().empty()) {
        GTEST_SKIP() << "as root, making the folder read-only "
                     << testing_support::privateMountsUnavailable();
      }
      // Root writes through permission bits: only a read-only mount stops it.
      QTemporaryDir out;
      ASSERT_EQ(testing_support::run(testing_support::inPrivateMounts(testing_support::childCommand(
                                         "read-only-autostart", {out.path().toStdString()})),
                                     testing_support::environmentWith({})),
                0);
      std::istringstream lines(readFile(fs::path(out.path().toStdString()) / "press.txt"));
      std::string line;
      std::getline(lines, line);
      checkedBefore = line == "1";
      std::getline(lines, line);
      press.checkedAfter = line == "1";
      std::getline(lines, press.alert, '\0');
      error = "Read-only file system";
    } else {
      fs::permissions(autostart::folder(), fs::perms::owner_read | fs::perms::owner_exec);
      delegate->showStartAtLoginState();
      checkedBefore = box->isChecked();
      press = pressAndAnswer(box);
      fs::permissions(autostart::folder(), fs::perms::owner_all);
      error = "Permission denied";
    }
    EXPECT_EQ(checkedBefore, entryBefore);
    EXPECT_EQ(press.checkedAfter, entryBefore) << "the box goes back";
    EXPECT_NE(press.alert.find(entryBefore ? "could not be kept from starting at login"
                                           : "could not be set to start at login"),
              std::string::npos)
        << press.alert;
    EXPECT_NE(press.alert.find(error), std::string::npos) << press.alert;
    EXPECT_EQ(fs::exists(entry()), entryBefore);
    if (entryBefore) {
      EXPECT_EQ(readFile(entry()), before);
    }
  }
}

}  // namespace
