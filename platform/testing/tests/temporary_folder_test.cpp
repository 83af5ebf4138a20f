// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary folders: what a test leaves in one goes with it, unless it is kept.
#include "testing/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::TemporaryFolder;

// Two folders with the same prefix exist side by side, which shows that the random part keeps them
// apart. The path is copied out of the scope to be looked up after both objects are gone.
TEST(TemporaryFolder, MadeFreshAndRemovedWithWhatItHolds) {
  fs::path path;
  {
    TemporaryFolder first("folder-test-");
    TemporaryFolder second("folder-test-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().filename().string().rfind("folder-test-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    path = first.path();
    fs::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "file") << "x";
  }
  // The nested file shows that removal covers a full tree, not just an empty folder.
  EXPECT_FALSE(fs::exists(path));
}

TEST(TemporaryFolder, MovedFolderGoesOnceAndAKeptOneStays) {
  fs::path moved;
  {
    TemporaryFolder target;
    EXPECT_FALSE(target);
    {
      TemporaryFolder source("folder-test-", "/tmp");
      moved = source.path();
      EXPECT_EQ(moved.parent_path(), "/tmp");
      // source is destroyed right after this, while target lives on, so the next check catches a
      // double owner.
      target = std::move(source);
    }
    EXPECT_TRUE(fs::exists(moved)) << "the moved-from folder removed what it no longer owns";
    EXPECT_EQ(target.path(), moved);
  }
  EXPECT_FALSE(fs::exists(moved));

  fs::path kept;
  {
    TemporaryFolder folder("folder-test-");
    kept = folder.path();
    folder.keep();
  }
  EXPECT_TRUE(fs::exists(kept));
  std::error_code ec;
  // The test removes the kept folder itself, since its object no longer will.
  fs::remove_all(kept, ec);
}

}  // namespace
