// The immutable-flag helper program itself, with its real capability and run as an unprivileged
// user: the one job it does for a saved-state folder's owner and everything it refuses.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fstest::TempHome;

// Runs a copy of the helper as the unprivileged user and compares its exit status with these
// constants. SetUp makes the copy, gives it the capability, and builds a tree with a folder the
// helper accepts and others it refuses. The tests start the helper through runAsOwner and then
// read the inode flags themselves, so the effect on disk is checked apart from the reported
// status.
enum {
  kDone = 0,
  kFailed = 1,
  kUsage = 2,
  kNotSavedState = 3,
  kLink = 4,
  kNotDirectory = 5,
  kNotOwner = 6,
  kCannotOpen = 7,
};

class ImmutableHelper : public testing::Test {
 protected:
  // A skip or a failed assertion here keeps GoogleTest from running the test body, so the tests
  // can rely on helper_ and the paths being filled in.
  void SetUp() override {
    if (!fstest::isRoot()) GTEST_SKIP() << "needs root to switch users and to set a capability";
    std::string why;
    helper_ = fstest::capableHelperCopy(home_.root() / "libexec", &why);
    ASSERT_FALSE(helper_.empty()) << why;
    // Everything below "user" is the unprivileged user's own.
    user_ = home_.root() / "user";
    owned_ = user_ / "real" / "App.savedState";
    fs::create_directories(owned_);
    fs::create_directories(user_ / ".ssh");
    fs::create_directories(user_ / "Plain");
    fstest::writeFile(user_ / "File.savedState", "");
    // One link stands in the middle of a path and the other at its end. Both lead to owned_, which
    // the helper accepts when named directly, so the link is the only ground for refusal.
    fs::create_directory_symlink(user_ / "real", user_ / "linked");
    fs::create_directory_symlink(owned_, user_ / "Link.savedState");
    fstest::chownTree(user_, fstest::kUnprivilegedUid, fstest::kUnprivilegedGid);
    // Made after chownTree, so it stays root's. Its suffix is an accepted one, which leaves
    // ownership as the reason to refuse it.
    others_ = user_ / "Root.savedState";
    fs::create_directories(others_);
  }

  int runAsOwner(const std::string& helper, std::vector<std::string> args) {
    args.insert(args.begin(), helper);
    return fstest::runUnprivileged(args);
  }

  // Holds the helper copy and the user's tree, so its destructor also removes folders that a test
  // leaves immutable.
  TempHome home_;
  std::string helper_;
  fs::path user_;
  fs::path owned_;
  fs::path others_;
};

TEST_F(ImmutableHelper, SetsAndClearsTheFlagOfTheOwnersSavedStateFolderAndNothingElse) {
  // An unrelated flag is set beforehand to show, at the end, that the helper changes one bit and
  // keeps the rest.
  ASSERT_TRUE(fstest::setInodeFlag(owned_, FS_NOATIME_FL, true));
  EXPECT_EQ(runAsOwner(helper_, {"set", owned_.string()}), kDone);
  EXPECT_EQ(fstest::immutableFlag(owned_), true);
  // Setting a flag that is already set must also succeed, and the next call shows that a trailing
  // slash is accepted.
  EXPECT_EQ(runAsOwner(helper_, {"set", owned_.string()}), kDone);
  EXPECT_EQ(runAsOwner(helper_, {"clear", owned_.string() + "/"}), kDone);
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
  EXPECT_TRUE(*fstest::inodeFlags(owned_) & FS_NOATIME_FL);
}

TEST_F(ImmutableHelper, WithoutTheCapabilityTheChangeFails) {
  // The folder and its owner are the same as in the successful case. The kernel wants
  // CAP_LINUX_IMMUTABLE for this change even from the owner.
  EXPECT_EQ(runAsOwner(fstest::builtHelper(), {"set", owned_.string()}), kFailed);
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
}

TEST_F(ImmutableHelper, RefusesEverythingElseEachWithItsOwnStatus) {
  // Flags the administrator set, which the user must not be able to clear.
  ASSERT_TRUE(fstest::setInodeFlag(others_, FS_IMMUTABLE_FL, true));
  ASSERT_TRUE(fstest::setInodeFlag(user_ / ".ssh", FS_IMMUTABLE_FL, true));
  ASSERT_TRUE(fstest::setInodeFlag(user_ / "Plain", FS_IMMUTABLE_FL, true));
  std::string user = user_.string();
  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the user's own .ssh", {"clear", user + "/.ssh"}, kNotSavedState},
      {"the user's own folder of another name", {"clear", user + "/Plain"}, kNotSavedState},
      {"only the suffix", {"set", user + "/.savedState"}, kNotSavedState},
      {"a link in a middle component", {"set", user + "/linked/App.savedState"}, kLink},
      {"a link as the folder", {"set", user + "/Link.savedState"}, kLink},
      {"another user's folder", {"clear", others_.string()}, kNotOwner},
      {"a file", {"set", user + "/File.savedState"}, kNotDirectory},
      {"a device", {"set", "/dev/null/x.savedState"}, kNotDirectory},
      {"a missing folder", {"set", user + "/Missing.savedState"}, kCannotOpen},
      {"a parent component", {"set", user + "/real/../real/App.savedState"}, kUsage},
      {"a relative path", {"set", "real/App.savedState"}, kUsage},
      {"an empty path", {"set", ""}, kUsage},
      {"the root", {"set", "/"}, kUsage},
      {"another verb", {"toggle", owned_.string()}, kUsage},
      {"no path", {"set"}, kUsage},
      {"more arguments", {"set", owned_.string(), owned_.string()}, kUsage},
      {"nothing", {}, kUsage},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(runAsOwner(helper_, c.args), c.status) << c.name;
  }
  EXPECT_EQ(fstest::immutableFlag(others_), true);
  EXPECT_EQ(fstest::immutableFlag(user_ / ".ssh"), true);
  EXPECT_EQ(fstest::immutableFlag(user_ / "Plain"), true);
  // Both link rows lead to this folder, so a clear flag shows that neither link was followed to
  // set it.
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
  EXPECT_EQ(fstest::immutableFlag(user_ / "File.savedState"), false);
}

}  // namespace
