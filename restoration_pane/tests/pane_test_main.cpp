// Test program of Lethewin's pane: widgets on the offscreen platform, with a child step runner
// for steps that must run elsewhere. Each test makes its own temporary HOME and Library.
#include <gtest/gtest.h>

#include <QApplication>

#include "fs_fixture.h"

int main(int argc, char** argv) {
  if (auto status = fstest::runChild(argc, argv)) return *status;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
