// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility pane on a private session and accessibility bus: the switch shows the bus's
// IsEnabled, writes it, and follows changes made with gdbus and busctl.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <filesystem>

#include "prefpane/pane_loader.h"
#include "testing/desktop_session.h"

namespace {

using testing_support::DesktopSession;

// Drives the built pane bundle from both sides: the test clicks the switch and reads the bus
// through gdbus, then changes the bus with outside tools and watches the switch. The entry point
// starts the private desktop before Qt and publishes it through session, which the fixture and
// busIsEnabled need. Waiting goes through the QTRY macros, which run the event loop where the bus
// answers arrive.
const std::string kPane =
    std::string(DESKCRAFT_DATA_BUILD_DIR) + "/PreferencePanes/UniversalAccessPref.prefPane";

// Borrowed from main, which owns the desktop and clears this pointer before it ends.
DesktopSession* session = nullptr;

// IsEnabled as gdbus reads it: "true", "false", or the failure.
std::string busIsEnabled() {
  std::string out;
  int status = session->run(
      {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
       "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"},
      &out);
  if (status != 0) return "gdbus failed";
  // gdbus prints the value wrapped in a tuple and a variant, so the word is searched for, not
  // compared.
  if (out.find("true") != std::string::npos) return "true";
  if (out.find("false") != std::string::npos) return "false";
  return out;
}

class AccessibilityPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session);
    loaded = loadPreferencePane(kPane);
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.warnings, std::vector<std::string>{});
    toggle = loaded.mainView()->findChild<QCheckBox*>("accessSwitch");
    ASSERT_TRUE(toggle);
    loaded.mainView()->show();
  }
  LoadedPane loaded;
  QCheckBox* toggle = nullptr;
};

TEST_F(AccessibilityPaneTest, TheSwitchReadsWritesAndFollowsTheBus) {
  EXPECT_EQ(toggle->text(), QStringLiteral("Enable access for assistive devices"));
  // The clicks below rely on the bus starting at true: the first turns it off, the second on.
  ASSERT_EQ(busIsEnabled(), "true");
  QTRY_VERIFY_WITH_TIMEOUT(toggle->isEnabled() && toggle->isChecked(), 5000);

  toggle->click();  // off
  QTRY_COMPARE_WITH_TIMEOUT(busIsEnabled(), std::string("false"), 5000);
  EXPECT_FALSE(toggle->isChecked());
  toggle->click();  // on again
  QTRY_COMPARE_WITH_TIMEOUT(busIsEnabled(), std::string("true"), 5000);

  // Changes made elsewhere.
  ASSERT_EQ(session->run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                          "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                          "org.a11y.Status", "IsEnabled", "<false>"}),
            0);
  QTRY_VERIFY_WITH_TIMEOUT(!toggle->isChecked(), 5000);
  ASSERT_EQ(session->run({"busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus",
                          "org.a11y.Status", "IsEnabled", "b", "true"}),
            0);
  QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked(), 5000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<DesktopSession> desktop = DesktopSession::start(&error);
  if (!desktop) {
    std::fprintf(stderr, "cannot start the private desktop: %s\n", error.c_str());
    return 1;
  }
  desktop->enter();
  session = desktop.get();
  // Qt reads this when the application object is made, so it must be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int status;
  {
    // The inner block destroys the application before desktop goes out of scope, so Qt is gone
    // before the private desktop.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  session = nullptr;
  return status;
}
