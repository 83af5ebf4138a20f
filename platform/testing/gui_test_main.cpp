// The main of the test programs with widgets: runs a child step when asked to, else the tests in a
// QApplication on the offscreen platform, with HOME and the XDG folders in a temporary folder
// (the file dialog writes its history there; no test may touch the real home folder) and a sound
// server address that nobody serves (tests that play name their own server).
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  const std::filesystem::path& root = home.path();
  const std::filesystem::path runtime = root / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + (root / "no-server").string()).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
