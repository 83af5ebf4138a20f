// SPDX-License-Identifier: GPL-3.0-or-later
// Steps for the unprivileged user: a program out of that user's reach runs from a copy it can
// reach, and the tests' own runtime folder.
#include "testing/unprivileged_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runnableByUnprivileged;
using testing_support::TemporaryFolder;
using testing_support::unprivilegedCanAccess;

void writeScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(UnprivilegedUser, AProgramBehindAClosedFolderRunsFromACopyItCanReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming user 65534 needs root";
  // As a clone in root's home folder: the folders on the way are 0700.
  TemporaryFolder closed("closed-");
  ASSERT_TRUE(closed);
  fs::create_directories(closed.path() / "build");
  const fs::path program = closed.path() / "build" / "step";
  writeScript(program, "echo ran as $(id -u)");
  ASSERT_FALSE(unprivilegedCanAccess(program, X_OK));

  std::string why;
  const std::string copy = runnableByUnprivileged(program, &why);
  ASSERT_FALSE(copy.empty()) << why;
  EXPECT_NE(copy, program.string());
  EXPECT_EQ(fs::path(copy).filename(), "step");
  EXPECT_TRUE(unprivilegedCanAccess(copy, X_OK));
  EXPECT_EQ(runnableByUnprivileged(program, &why), copy) << "copied once per program";

  std::string output;
  EXPECT_EQ(
      testing_support::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy},
                           testing_support::environmentWith({}), &output),
      0);
  EXPECT_EQ(output, "ran as 65534\n");

  // Another program of the same name gets a copy of its own.
  fs::create_directories(closed.path() / "other");
  const fs::path other = closed.path() / "other" / "step";
  writeScript(other, "echo other");
  const std::string otherCopy = runnableByUnprivileged(other, &why);
  ASSERT_FALSE(otherCopy.empty()) << why;
  EXPECT_NE(otherCopy, copy);
}

TEST(UnprivilegedUser, AReachableProgramRunsWhereItIsAndAMissingOneSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming user 65534 needs root";
  TemporaryFolder open("open-", "/tmp");
  ASSERT_TRUE(open);
  ASSERT_EQ(::chmod(open.path().c_str(), 0755), 0);
  const fs::path program = open.path() / "step";
  writeScript(program, "true");
  std::string why;
  EXPECT_EQ(runnableByUnprivileged(program, &why), program.string());

  TemporaryFolder closed("closed-");
  const fs::path missing = closed.path() / "missing";
  EXPECT_EQ(runnableByUnprivileged(missing, &why), "");
  EXPECT_NE(why.find(missing.string()), std::string::npos) << why;
  EXPECT_NE(why.find("copying it"), std::string::npos) << why;
}

TEST(PrivateRuntimeFolder, EachTestProgramHasOneAndANestedOneIsPutBack) {
  // The program's main made one before the tests.
  const char* outer = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(outer, nullptr);
  const std::string outerPath = outer;
  struct stat st {};
  ASSERT_EQ(::stat(outer, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  fs::path inner;
  {
    testing_support::PrivateRuntimeFolder runtime;
    inner = runtime.path();
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), inner.string());
    EXPECT_NE(inner.string(), outerPath);
  }
  EXPECT_FALSE(fs::exists(inner));
  ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), outerPath);
}

}  // namespace
