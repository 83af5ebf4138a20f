// SPDX-License-Identifier: GPL-3.0-or-later
// The open panel, driven as a user would: shown as a sheet on a window, names typed or items
// opened, confirmed or cancelled; bundles are chosen, plain folders entered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <optional>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <cstdlib>
#include "appkit/open_panel.h"

namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first because an ofstream creates none, so a single call with
// "Editor.app/Contents/Info.plist" builds the whole bundle. A file that already exists is cut down
// to the one byte.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Each test gets a fixture object of its own, and with it a new folder, window and record of the
// answer. Nothing chosen in one test is visible to the next.
class OpenPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // folder that was not created.
    ASSERT_TRUE(dir.isValid());
    root = fs::path(dir.path().toStdString());
    touch(root / "Editor.app/Contents/Info.plist");
    touch(root / "Other.app/Contents/Info.plist");
    touch(root / "Plain.app/readme.txt");  // named like a bundle, but no Contents/Info.plist
    touch(root / "notes.txt");
    window.resize(400, 300);
    window.show();
  }

  // Shows a panel as a sheet on the window, recording what its completion handler receives.
  NSOpenPanel* begin(bool multiple, std::vector<std::u16string> types) {
    // The pointer is only borrowed. The panel deletes itself some time after its handler has run,
    // so a test neither deletes it nor uses it once deferred deletes have been handled.
    NSOpenPanel* panel = NSOpenPanel::openPanel();
    panel->setAllowsMultipleSelection(multiple);
    panel->setAllowedFileTypes(std::move(types));
    // Names typed without a folder are looked up here, which is how "Other.app" becomes root /
    // "Other.app".
    panel->setDirectory(QString::fromStdString(root.string()));
    // The handler runs after begin() has returned, so it captures the fixture and a copy of the
    // panel pointer, never a local by reference. The URLs are read inside it, while the panel
    // still exists.
    panel->beginSheetModalForWindow(&window, [this, panel](NSModalResponse response) {
      result = response;
      // Paths are appended, so a test that shows a second panel after a successful choice has to
      // clear the vector first.
      for (const auto& url : panel->URLs()) chosen.push_back(url->path());
    });
    return panel;
  }

  // The text is replaced in one step, which makes QLineEdit emit textChanged but not textEdited; a
  // test that depends on real typing uses keyClicks instead. A failed assertion leaves this helper
  // only, and the calling test goes on.
  static void type(NSOpenPanel* panel, const QString& text) {
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  std::string path(const char* name) const { return (root / name).string(); }

  // Declared before the window and so destroyed after it: the window, with any panel that is still
  // its child, is gone before the folder is removed.
  QTemporaryDir dir;
  fs::path root;
  QWidget window;
  // Empty until a handler has run, which keeps "not answered yet" apart from
  // NSModalResponseCancel.
  std::optional<NSModalResponse> result;
  std::vector<std::string> chosen;
};

TEST_F(OpenPanel, ASheetOnTheWindowHandsOverTheChosenURLsInOrder) {
  NSOpenPanel* panel = begin(true, {u"app"});
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_EQ(panel->parentWidget(), &window);
  EXPECT_EQ(QApplication::activeModalWidget(), panel);
  EXPECT_FALSE(result) << "the call returns before the user has answered";

  // The names are typed against alphabetical order, so the comparison below fails if the panel
  // sorts them instead of keeping the order typed.
  type(panel, QStringLiteral("\"Other.app\" \"Editor.app\""));
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, (std::vector<std::string>{path("Other.app"), path("Editor.app")}));
}

TEST_F(OpenPanel, OpeningABundleChoosesItInsteadOfEnteringIt) {
  NSOpenPanel* panel = begin(false, {u"app"});
  auto* view = panel->findChild<QListView*>(QStringLiteral("listView"));
  auto* model = panel->findChild<QFileSystemModel*>();
  ASSERT_TRUE(view && model);
  // The index built next belongs to the file system model. It means something to the view only if
  // no proxy model sits between the two.
  ASSERT_EQ(view->model(), model);
  QModelIndex bundle = model->index(QString::fromStdString(path("Editor.app")));
  ASSERT_TRUE(bundle.isValid());
  // What a double click or Return on the item does.
  emit view->activated(bundle);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{path("Editor.app")});
}

TEST_F(OpenPanel, AFolderThatIsNoBundleIsEnteredAndCancellingChoosesNothing) {
  // A QPointer turns null when its object is destroyed. The last check needs that, since a raw
  // pointer would just dangle.
  QPointer<NSOpenPanel> panel = begin(false, {u"app"});
  type(panel, QStringLiteral("Plain.app"));
  EXPECT_FALSE(result);
  // Plain.app has the allowed extension but no Contents/Info.plist, so Return moves the panel into
  // it and the handler does not run.
  EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), root / "Plain.app");

  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_EQ(result, NSModalResponseCancel);
  EXPECT_TRUE(chosen.empty());
  // The panel goes once its handler has run.
  QTest::qWait(0);
  // Ordinary event processing leaves deferred deletes to the event loop level they were posted
  // from, and the test runs in no such loop. They are therefore sent by hand, the null receiver
  // standing for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(panel);
}

TEST_F(OpenPanel, OnlyFilesOfTheAllowedTypesCanBeChosen) {
  NSOpenPanel* panel = begin(false, {u"app"});
  type(panel, QStringLiteral("notes.txt"));
  // The file exists, but its extension is not in the list, so Return neither closes the panel nor
  // reports an answer.
  EXPECT_FALSE(result);
  EXPECT_TRUE(panel->isVisible());
  QTest::keyClick(panel, Qt::Key_Escape);

  // Cancelling the first panel stored a response, which would otherwise pass for the second
  // panel's answer. The vector needs no clearing, as a cancelled panel hands over no URLs.
  result.reset();
  // An empty list of types allows every file, so the name refused above is now accepted.
  panel = begin(false, {});
  type(panel, QStringLiteral("notes.txt"));
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{path("notes.txt")});
}

// A panel for applications over a known set of installed ones: the data folders point into the
// test's own folder while it runs.
class InstalledApplications : public OpenPanel {
 protected:
  void SetUp() override {
    // The base goes first because the entries below need root, and one of them uses Editor.app as
    // its icon.
    OpenPanel::SetUp();
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(name);
      // The value is copied before setenv runs, as that may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, apart from one set to an empty string.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "share").c_str(), 1);
    entry("data", "org.example.Zed", "Name=Zed\n");
    entry("data", "alpha", "Name=alpha tool\nIcon=" + path("Editor.app") + "\n");
    entry("share", "org.example.Writer", "Name=Writer\nName[de]=Schreiber\n");
    entry("share", "org.example.Zed", "Name=Masked\n");  // the user's own entry comes first
    entry("share", "gone", "Name=Gone\nHidden=true\n");
    entry("share", "helper", "Name=Helper\nNoDisplay=true\n");
    // Holds just the "x" that touch writes, with no [Desktop Entry] group, so it must not turn up
    // in the list.
    touch(root / "share" / "applications" / "notes.desktop");
  }
  // Runs even when an assertion has ended the test early. The environment belongs to the whole
  // process, so leftover values would reach later tests.
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  // The given lines continue the [Desktop Entry] group, so each needs its own line end. The ID is
  // the file name without its suffix: "data" and "alpha" give data/applications/alpha.desktop.
  void entry(const char* data, const std::string& id, const std::string& lines) {
    fs::path file = root / data / "applications" / (id + ".desktop");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=true\n" << lines;
  }
  std::string entryPath(const char* data, const std::string& id) const {
    return (root / data / "applications" / (id + ".desktop")).string();
  }

  // Reads the model behind the view, so the names come in display order and reflect a search in
  // progress.
  static QStringList rows(NSOpenPanel* panel) {
    QStringList names;
    QAbstractItemModel* model = panel->installedApplicationsView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      names << model->index(row, 0).data().toString();
    }
    return names;
  }
  static void select(NSOpenPanel* panel, const QString& name) {
    QAbstractItemView* view = panel->installedApplicationsView();
    QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name,
                                                 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    // Adds to the selection instead of replacing it, so two calls leave two applications selected
    // where the panel allows several.
    view->selectionModel()->select(found.front(), QItemSelectionModel::Select);
  }
  static void clickOpen(NSOpenPanel* panel) {
    auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(box);
    QPushButton* open = box->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    // A click on a disabled button does nothing, so without this check the test would fail later
    // and less clearly.
    ASSERT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(InstalledApplications, ListedByNameWithTheirIconsLeavingOutWhatMenusDoNotShow) {
  NSOpenPanel* panel = begin(false, {u"app"});
  ASSERT_TRUE(panel->installedApplicationsView());
  EXPECT_TRUE(panel->installedApplicationsView()->isVisible());
  // "alpha tool" comes before "Writer", so case does not count in the sorting; by code units the
  // capitals would lead. The masked, hidden and NoDisplay entries are absent.
  EXPECT_EQ(rows(panel), (QStringList{"alpha tool", "Writer", "Zed"}));
  QAbstractItemModel* model = panel->installedApplicationsView()->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    // Only the alpha entry names an icon, so the other two rows pass only with a substitute.
    EXPECT_FALSE(model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << row;
  }
  QTest::keyClick(panel, Qt::Key_Escape);

  // A panel for other files lists none.
  panel = begin(false, {u"txt"});
  EXPECT_FALSE(panel->installedApplicationsView() &&
               panel->installedApplicationsView()->isVisible());
  QTest::keyClick(panel, Qt::Key_Escape);
}

// A tool tip is drawn as markup when it looks like markup; the entry's file name is shown as it is.
TEST_F(InstalledApplications, TheToolTipShowsTheEntrysFileNameAsText) {
  entry("data", "<i>tilted&amp;", "Name=Tilted\n");
  NSOpenPanel* panel = begin(false, {u"app"});
  QAbstractItemModel* model = panel->installedApplicationsView()->model();
  QModelIndexList found =
      model->match(model->index(0, 0), Qt::DisplayRole, "Tilted", 1, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  const QString tip = found.front().data(Qt::ToolTipRole).toString();
  QTextDocument shown;
  if (Qt::mightBeRichText(tip)) {
    shown.setHtml(tip);
  } else {
    shown.setPlainText(tip);
  }
  EXPECT_EQ(shown.toPlainText(), "<i>tilted&amp;");
  QTest::keyClick(panel, Qt::Key_Escape);
}

TEST_F(InstalledApplications, ASearchNarrowsTheListAndReturnChoosesWhatItFound) {
  NSOpenPanel* panel = begin(false, {u"app"});
  QLineEdit* search = panel->applicationSearchField();
  ASSERT_TRUE(search);
  QTest::keyClicks(search, QStringLiteral("WRI"));
  EXPECT_EQ(rows(panel), QStringList{"Writer"});
  // The ID is searched too.
  search->setText(QStringLiteral("example"));
  // "example" occurs in two IDs but in none of the names shown, and "alpha" has neither.
  EXPECT_EQ(rows(panel), (QStringList{"Writer", "Zed"}));
  search->setText(QStringLiteral("zed"));
  // Narrowing the list to a single row is not yet a choice; it takes Return, with no row selected
  // by hand.
  EXPECT_FALSE(result);
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{entryPath("data", "org.example.Zed")});
}

// Open chooses what the search found, as Return does; a search that finds nothing leaves it
// nothing to open.
TEST_F(InstalledApplications, OpenChoosesTheMatchOfASearchAndNothingWhenItFindsNone) {
  NSOpenPanel* panel = begin(false, {u"app"});
  QLineEdit* search = panel->applicationSearchField();
  ASSERT_TRUE(search);
  auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_TRUE(box && box->button(QDialogButtonBox::Open));
  QPushButton* open = box->button(QDialogButtonBox::Open);
  EXPECT_FALSE(open->isEnabled());

  QTest::keyClicks(search, QStringLiteral("nothing like it"));
  EXPECT_TRUE(rows(panel).isEmpty());
  EXPECT_FALSE(open->isEnabled());
  search->clear();
  QTest::keyClicks(search, QStringLiteral("writ"));
  ASSERT_EQ(rows(panel), QStringList{"Writer"});
  EXPECT_TRUE(open->isEnabled());
  // The dialog sets Open again from its empty file name when its own views change.
  panel->setDirectory(QString::fromStdString(path("Editor.app")));
  panel->setDirectory(QString::fromStdString(root.string()));
  QTest::qWait(50);
  EXPECT_TRUE(open->isEnabled());
  // Narrowed further to nothing, the match goes, and Open with it.
  QTest::keyClicks(search, QStringLiteral("zzz"));
  EXPECT_FALSE(open->isEnabled());
  for (int i = 0; i < 3; ++i) QTest::keyClick(search, Qt::Key_Backspace);
  clickOpen(panel);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{entryPath("share", "org.example.Writer")});
}

// Each panel starts from the layout that the last file dialog of the user left, which the
// applications pane must neither upset nor leave behind for the next panel or another program.
TEST_F(InstalledApplications, ThePlacesStayNarrowAndTheFileColumnsInViewPanelAfterPanel) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QPointer<NSOpenPanel> panel = begin(false, {u"app"});
    panel->setViewMode(QFileDialog::Detail);
    QTest::qWait(20);
    auto* splitter = panel->findChild<QSplitter*>(QStringLiteral("splitter"));
    auto* details = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(splitter && details);
    QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_GE(sizes[0], panel->fontMetrics().averageCharWidth() * 30) << "the applications";
    EXPECT_LT(sizes[1] * 2, sizes[2]) << "the places beside the files";
    QHeaderView* header = details->header();
    const int last = header->count() - 1;
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last),
              details->viewport()->width())
        << "the date column in view";
    EXPECT_GT(header->sectionSize(0), header->sectionSize(last) / 2) << "the names take the rest";
    // What a user does to the panel is what the next one would find.
    splitter->setSizes({300, 80, 580});
    QTest::keyClick(panel, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);
  }
  // Another Qt program's file dialog, which reads the same layout, finds its own two columns.
  QFileDialog plain;
  plain.setOption(QFileDialog::DontUseNativeDialog, true);
  plain.show();
  QTest::qWait(20);
  auto* splitter = plain.findChild<QSplitter*>(QStringLiteral("splitter"));
  ASSERT_TRUE(splitter);
  ASSERT_EQ(splitter->sizes().size(), 2);
  EXPECT_LT(splitter->sizes()[0] * 2, splitter->sizes()[1]) << "its places beside its files";
  auto* details = plain.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_TRUE(details);
  EXPECT_LE(details->header()->sectionSize(0), plain.fontMetrics().averageCharWidth() * 32)
      << "a name column that leaves its other columns room";
}

TEST_F(InstalledApplications, SeveralAreChosenWhereTheCallerAllowsIt) {
  NSOpenPanel* panel = begin(true, {u"app"});
  // Zed is selected first although it is listed last: the result follows the order of selection,
  // not of rows.
  select(panel, QStringLiteral("Zed"));
  select(panel, QStringLiteral("alpha tool"));
  clickOpen(panel);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, (std::vector<std::string>{entryPath("data", "org.example.Zed"),
                                              entryPath("data", "alpha")}));

  result.reset();
  chosen.clear();
  panel = begin(false, {u"app"});
  EXPECT_EQ(panel->installedApplicationsView()->selectionMode(),
            QAbstractItemView::SingleSelection);
  QAbstractItemView* view = panel->installedApplicationsView();
  emit view->activated(view->model()->index(1, 0));  // a double click on Writer
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{entryPath("share", "org.example.Writer")});
}

// The list and the files are two ways to the same choice; the one used last counts.
TEST_F(InstalledApplications, ABundleChosenByBrowsingAfterAnApplicationWasSelected) {
  NSOpenPanel* panel = begin(false, {u"app"});
  select(panel, QStringLiteral("Writer"));
  auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(edit);
  // Typed key by key, so that the edit itself has to drop the selected application. The next check
  // comes before Return, when Writer would still be a rival answer.
  QTest::keyClicks(edit, QStringLiteral("Editor.app"));
  EXPECT_TRUE(panel->installedApplicationsView()->selectionModel()->selectedIndexes().isEmpty());
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{path("Editor.app")});
}

}  // namespace
