// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs without widgets (deskcraft_add_test's MAIN gtest): GoogleTest's,
// with a runtime folder of the program's own.
#include <gtest/gtest.h>

#include "testing/temporary_folder.h"

int main(int argc, char** argv) {
  testing_support::PrivateRuntimeFolder runtime;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
