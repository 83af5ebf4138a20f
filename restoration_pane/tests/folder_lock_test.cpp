// The lock and unlock procedures on real folders, as root and as the folder's unprivileged owner,
// with and without the immutable-flag helper.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "LethewinFolderLock.h"
#include "foundation/file_manager.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fstest::TempHome;

constexpr int kLocked = 0674;  // what 444 in decimal is in octal

// A restoration folder with ordinary, hidden and nested children and two links that point out
// of it, at an "outside" folder that must survive every lock.
fs::path makeRestorationFolder(const fs::path& root) {
  fs::path folder = root / "Saved Application State" / "org.example.App.savedState";
  fstest::writeFile(folder / "windows.plist", "state");
  fstest::writeFile(folder / ".hidden", "hidden");
  fstest::writeFile(folder / ".hidden-folder" / "inner", "inner");
  fstest::writeFile(folder / "data" / "deep" / "file", "deep");
  fstest::writeFile(root / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root / "outside", folder / "link-to-folder");
  fs::create_symlink(root / "outside" / "keep.txt", folder / "link-to-file");
  ::chmod(folder.c_str(), 0755);
  return folder;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

CFURLRef urlOf(const fs::path& path) { return CFURL::fileURLWithPath(path.string()); }

// As the folder's unprivileged owner: "lock|unlock FOLDER HELPER" ("-": no helper).
fstest::Child lockChild("lock-step", [](const std::vector<std::string>& args) {
  if (args.size() != 3) return 100;
  NSFileManager::setImmutableHelperForTesting(args[2] == "-" ? std::string() : args[2]);
  if (args[0] == "lock") {
    LethewinFolderLock::lockFolder(urlOf(args[1]));
  } else {
    LethewinFolderLock::unlockFolder(urlOf(args[1]));
  }
  return 0;
});

class FolderLock : public testing::Test {
 protected:
  void SetUp() override {
    if (!fstest::isRoot()) GTEST_SKIP() << "the immutable flag and other users need root";
    folder_ = makeRestorationFolder(home_.root());
  }
  TempHome home_;
  fs::path folder_;
};

TEST_F(FolderLock, AsRootEmptiesAndLocksThenUnlockOnlyClearsTheFlag) {
  ASSERT_EQ(listing(folder_).size(), 9u);
  LethewinFolderLock::lockFolder(urlOf(folder_));
  EXPECT_EQ(fstest::permissions(folder_), kLocked);
  EXPECT_EQ(fstest::immutableFlag(folder_), true);
  EXPECT_EQ(listing(folder_), std::vector<std::string>{});
  EXPECT_EQ(fstest::readFile(home_.root() / "outside" / "keep.txt"), "keep");
  EXPECT_EQ(listing(home_.root() / "outside"), std::vector<std::string>{"keep.txt"});
  // Nothing can be put back while it is locked.
  EXPECT_FALSE(std::ofstream(folder_ / "new").is_open());

  LethewinFolderLock::unlockFolder(urlOf(folder_));
  EXPECT_EQ(fstest::immutableFlag(folder_), false);
  EXPECT_EQ(fstest::permissions(folder_), kLocked);
  EXPECT_EQ(listing(folder_), std::vector<std::string>{});

  // Nothing to do for no folder or a folder that has gone.
  LethewinFolderLock::lockFolder(nullptr);
  LethewinFolderLock::unlockFolder(nullptr);
  LethewinFolderLock::lockFolder(urlOf(home_.root() / "gone"));
  EXPECT_FALSE(fs::exists(home_.root() / "gone"));
}

TEST_F(FolderLock, AnAlreadyImmutableFolderKeepsItsPermissionsAndContents) {
  ::chmod(folder_.c_str(), 0750);
  auto before = listing(folder_);
  ASSERT_TRUE(fstest::setInodeFlag(folder_, FS_IMMUTABLE_FL, true));
  LethewinFolderLock::lockFolder(urlOf(folder_));
  EXPECT_EQ(fstest::permissions(folder_), 0750);
  EXPECT_EQ(fstest::immutableFlag(folder_), true);
  EXPECT_EQ(listing(folder_), before);
  EXPECT_EQ(fstest::readFile(folder_ / "data" / "deep" / "file"), "deep");
}

TEST_F(FolderLock, AsTheUnprivilegedOwnerChildrenStayAndTheFlagNeedsTheHelper) {
  std::string why;
  std::string capable = fstest::capableHelperCopy(home_.root() / "libexec", &why);
  ASSERT_FALSE(capable.empty()) << why;
  fstest::chownTree(folder_, fstest::kUnprivilegedUid, fstest::kUnprivilegedGid);
  auto before = listing(folder_);

  struct {
    const char* name;
    std::string helper;
    bool flagChanges;
  } cases[] = {
      {"with the helper", capable, true},
      {"with a helper that lacks the capability", fstest::builtHelper(), false},
      {"without a helper", "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fstest::setInodeFlag(folder_, FS_IMMUTABLE_FL, false));
    ::chmod(folder_.c_str(), 0755);

    EXPECT_EQ(fstest::runUnprivileged(
                  fstest::childCommand("lock-step", {"lock", folder_.string(), c.helper})),
              0);
    // Step 1 took the owner's search permission away, so every removal failed.
    EXPECT_EQ(fstest::permissions(folder_), kLocked);
    EXPECT_EQ(listing(folder_), before);
    EXPECT_EQ(fstest::immutableFlag(folder_), c.flagChanges);

    ASSERT_TRUE(fstest::setInodeFlag(folder_, FS_IMMUTABLE_FL, true));
    EXPECT_EQ(fstest::runUnprivileged(
                  fstest::childCommand("lock-step", {"unlock", folder_.string(), c.helper})),
              0);
    EXPECT_EQ(fstest::immutableFlag(folder_), !c.flagChanges);
    EXPECT_EQ(fstest::permissions(folder_), kLocked);
    EXPECT_EQ(listing(folder_), before);
  }
}

}  // namespace
