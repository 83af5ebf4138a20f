// Test program of Lethewin's core: runs a child step when asked to (steps that must run as
// another user or in a private mount namespace), else the tests, with an offscreen GUI.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "fs_fixture.h"

int main(int argc, char** argv) {
  if (auto status = fstest::runChild(argc, argv)) return *status;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
