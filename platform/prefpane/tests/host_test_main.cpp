// Test program of the settings host: widgets on the offscreen platform. It exports the platform
// layer as the host does, so the pane libraries it loads resolve against it.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
