// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs with widgets: runs a child step when asked to, else the tests in a
// QApplication on the offscreen platform, with HOME and the XDG folders in a temporary folder
// (the file dialog writes its history there; no test may touch the real home folder) and a sound
// server address that nobody serves (tests that play name their own server).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "testing/child_steps.h"
#include "testing/temporary_folder.h"

int main(int argc, char** argv) {
  if (auto status = testing_support::runChild(argc, argv)) return *status;
  testing_support::TemporaryFolder home("gui-test-");
  if (!home) {
    std::perror("cannot make the tests' temporary home folder");
    return 1;
  }
  testing_support::enterPrivateHome(home.path());
  ::setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
