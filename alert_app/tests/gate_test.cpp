// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility gate at launch: the alert when assistive access is off, its two outcomes,
// and the monitors it installs.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "detector_fixture.h"

namespace {

// Launches the application against a desktop whose accessibility service can be switched off, and
// checks what the user is asked and which event monitors end up installed. The alert is modal and
// blocks launch(), so a test that expects one queues answerAlert first; it runs from the alert's
// own event loop, copies what the box shows and presses a button. The fixture puts a recording
// xdg-open at the front of PATH and points the platform's data folders at scratch folders, so a
// pane that is opened shows up as a file that opened() polls for.
struct SeenAlert {
  QString text;
  QString informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// Answers the next modal alert by pressing the button with the given title.
void answerAlert(const QString& title, SeenAlert* seen) {
  // The zero timer fires from the next event loop that runs, and queues itself again until a
  // message box is the active modal widget. seen has to stay alive until the box has been
  // answered.
  QTimer::singleShot(0, [title, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      answerAlert(title, seen);  // not up yet
      return;
    }
    seen->text = box->text();
    seen->informative = box->informativeText();
    seen->icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == title) {
        b->click();
        return;
      }
    }
    // No button has that title: the box is dismissed all the same, so launch() returns and the
    // test fails on its expectations instead of hanging.
    box->reject();
  });
}

class Gate : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ASSERT_TRUE(panes.isValid());
    NSApp().resetForTesting();
    desktop->setAPIEnabled(false);
  }
  void TearDown() override {
    platform_data::setFoldersForTesting(std::nullopt);
    NSApp().resetForTesting();
    DesktopFixture::TearDown();
  }

  // Data folders of the platform, each with a PreferencePanes folder.
  void paneFolders(int count) {
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
      std::string folder = panes.path().toStdString() + "/data" + std::to_string(i);
      std::filesystem::create_directories(folder + "/PreferencePanes");
      folders.push_back(folder);
    }
    folders.push_back(panes.path().toStdString() + "/without-panes");
    platform_data::setFoldersForTesting(folders);
  }

  QTemporaryDir panes;
};

TEST_F(Gate, WithAccessEnabledNoAlertShowsAndBothMonitorsAreInstalledInOrder) {
  desktop->setAPIEnabled(true);
  launch();
  ASSERT_EQ(global_events::monitorCount(), 2u);
  EXPECT_EQ(global_events::monitorMask(0), NSLeftMouseDownMask);
  EXPECT_EQ(global_events::monitorMask(1), NSKeyDownMask);
  EXPECT_EQ(NSLeftMouseDownMask, 2u);
  EXPECT_EQ(NSKeyDownMask, 1024u);
  EXPECT_FALSE(NSApp().isTerminating());
}

TEST_F(Gate, TheAlertOffersToOpenThePaneOrToQuit) {
  SeenAlert seen;
  answerAlert(QStringLiteral("Quit Quillbell"), &seen);
  launch();
  EXPECT_EQ(seen.text, QStringLiteral("Quillbell requires that the Accessibility API be enabled."));
  EXPECT_EQ(seen.informative,
            QStringLiteral("Would you like to launch System Preferences so that you can turn on "
                           "\"Enable access for assistive devices\"?"));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("Open System Preferences"),
                                       QStringLiteral("Quit Quillbell")}));
  EXPECT_TRUE(NSApp().isTerminating());
  EXPECT_EQ(global_events::monitorCount(), 0u);
}

TEST_F(Gate, OpenSystemPreferencesOpensThePaneOfTheOnePaneFolderAndInstallsTheMonitors) {
  paneFolders(1);
  SeenAlert seen;
  answerAlert(QStringLiteral("Open System Preferences"), &seen);
  launch();
  EXPECT_EQ(global_events::monitorCount(), 2u);
  EXPECT_FALSE(NSApp().isTerminating());
  EXPECT_EQ(opener->openedURLs(),
            std::vector<std::string>{"file://" + panes.path().toStdString() +
                                     "/data0/PreferencePanes/UniversalAccessPref.prefPane"});
  EXPECT_TRUE(opener->started().empty());
  // The service is not asked again, and the installed monitors reach the detector.
  desktop->setAPIEnabled(true);
  desktop->resetCounts();
  reads(u"I saw teh", CFRange{9, 0});
  press(u"h");
  EXPECT_EQ(desktop->requestCount(MemoryDesktop::Op::apiEnabled), 0);
  EXPECT_EQ(recordedText(), u"I saw teh");
}

TEST_F(Gate, NoPaneIsOpenedUnlessExactlyOnePaneFolderIsFound) {
  for (int count : {0, 2}) {
    paneFolders(count);
    global_events::reset();
    SeenAlert seen;
    answerAlert(QStringLiteral("Open System Preferences"), &seen);
    launch();
    EXPECT_EQ(global_events::monitorCount(), 2u);
  }
  EXPECT_TRUE(opener->openedURLs().empty());
  EXPECT_TRUE(opener->started().empty());
}

}  // namespace
