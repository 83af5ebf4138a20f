// The open panel, driven as a user would: shown as a sheet on a window, names typed or items
// opened, confirmed or cancelled; bundles are chosen, plain folders entered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "appkit/open_panel.h"

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

class OpenPanel : public ::testing::Test {
 protected:
  void SetUp() override {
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
    NSOpenPanel* panel = NSOpenPanel::openPanel();
    panel->setAllowsMultipleSelection(multiple);
    panel->setAllowedFileTypes(std::move(types));
    panel->setDirectory(QString::fromStdString(root.string()));
    panel->beginSheetModalForWindow(&window, [this, panel](NSModalResponse response) {
      result = response;
      for (const auto& url : panel->URLs()) chosen.push_back(url->path());
    });
    return panel;
  }

  static void type(NSOpenPanel* panel, const QString& text) {
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  std::string path(const char* name) const { return (root / name).string(); }

  QTemporaryDir dir;
  fs::path root;
  QWidget window;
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

  type(panel, QStringLiteral("\"Other.app\" \"Editor.app\""));
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, (std::vector<std::string>{path("Other.app"), path("Editor.app")}));
}

TEST_F(OpenPanel, OpeningABundleChoosesItInsteadOfEnteringIt) {
  NSOpenPanel* panel = begin(false, {u"app"});
  auto* view = panel->findChild<QListView*>(QStringLiteral("listView"));
  auto* model = panel->findChild<QFileSystemModel*>();
  ASSERT_TRUE(view && model);
  ASSERT_EQ(view->model(), model);
  QModelIndex bundle = model->index(QString::fromStdString(path("Editor.app")));
  ASSERT_TRUE(bundle.isValid());
  // What a double click or Return on the item does.
  emit view->activated(bundle);
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{path("Editor.app")});
}

TEST_F(OpenPanel, AFolderThatIsNoBundleIsEnteredAndCancellingChoosesNothing) {
  QPointer<NSOpenPanel> panel = begin(false, {u"app"});
  type(panel, QStringLiteral("Plain.app"));
  EXPECT_FALSE(result);
  EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), root / "Plain.app");

  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_EQ(result, NSModalResponseCancel);
  EXPECT_TRUE(chosen.empty());
  // The panel goes once its handler has run.
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(panel);
}

TEST_F(OpenPanel, OnlyFilesOfTheAllowedTypesCanBeChosen) {
  NSOpenPanel* panel = begin(false, {u"app"});
  type(panel, QStringLiteral("notes.txt"));
  EXPECT_FALSE(result);
  EXPECT_TRUE(panel->isVisible());
  QTest::keyClick(panel, Qt::Key_Escape);

  result.reset();
  panel = begin(false, {});
  type(panel, QStringLiteral("notes.txt"));
  ASSERT_EQ(result, NSModalResponseOK);
  EXPECT_EQ(chosen, std::vector<std::string>{path("notes.txt")});
}

}  // namespace
