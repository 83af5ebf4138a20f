// The immutable-flag helper program itself: what it does for a folder's unprivileged owner and
// everything it refuses.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fstest::TempHome;

enum { kDone = 0, kFailed = 1, kUsage = 2, kRefused = 3 };

class ImmutableHelper : public testing::Test {
 protected:
  void SetUp() override {
    if (!fstest::isRoot()) GTEST_SKIP() << "needs root to switch users and to set a capability";
    std::string why;
    helper_ = fstest::capableHelperCopy(home_.root() / "libexec", &why);
    ASSERT_FALSE(helper_.empty()) << why;
    owned_ = home_.root() / "owned";
    fs::create_directories(owned_);
    fstest::writeFile(home_.root() / "owned-file", "");
    fs::create_directory_symlink(owned_, home_.root() / "owned-link");
    fstest::chownTree(home_.root() / "owned", fstest::kUnprivilegedUid, fstest::kUnprivilegedGid);
    fstest::chownTree(home_.root() / "owned-file", fstest::kUnprivilegedUid,
                      fstest::kUnprivilegedGid);
    fstest::chownTree(home_.root() / "owned-link", fstest::kUnprivilegedUid,
                      fstest::kUnprivilegedGid);
    others_ = home_.root() / "root-owned";
    fs::create_directories(others_);
  }

  int runAsOwner(const std::string& helper, std::vector<std::string> args) {
    args.insert(args.begin(), helper);
    return fstest::runUnprivileged(args);
  }

  TempHome home_;
  std::string helper_;
  fs::path owned_;
  fs::path others_;
};

TEST_F(ImmutableHelper, SetsAndClearsTheFlagOfTheOwnersFolderAndNothingElse) {
  ASSERT_TRUE(fstest::setInodeFlag(owned_, FS_NOATIME_FL, true));
  EXPECT_EQ(runAsOwner(helper_, {"set", owned_.string()}), kDone);
  EXPECT_EQ(fstest::immutableFlag(owned_), true);
  EXPECT_EQ(runAsOwner(helper_, {"set", owned_.string()}), kDone);
  EXPECT_EQ(runAsOwner(helper_, {"clear", owned_.string()}), kDone);
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
  EXPECT_TRUE(*fstest::inodeFlags(owned_) & FS_NOATIME_FL);
}

TEST_F(ImmutableHelper, WithoutTheCapabilityTheChangeFails) {
  EXPECT_EQ(runAsOwner(fstest::builtHelper(), {"set", owned_.string()}), kFailed);
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
}

TEST_F(ImmutableHelper, RefusesEverythingElse) {
  ASSERT_TRUE(fstest::setInodeFlag(others_, FS_IMMUTABLE_FL, true));
  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"another user's folder", {"clear", others_.string()}, kRefused},
      {"a link to the owner's folder", {"set", (home_.root() / "owned-link").string()}, kRefused},
      {"a file", {"set", (home_.root() / "owned-file").string()}, kRefused},
      {"a missing path", {"set", (home_.root() / "missing").string()}, kRefused},
      {"a relative path", {"set", "owned"}, kUsage},
      {"an empty path", {"set", ""}, kUsage},
      {"another verb", {"toggle", owned_.string()}, kUsage},
      {"no path", {"set"}, kUsage},
      {"more arguments", {"set", owned_.string(), owned_.string()}, kUsage},
      {"nothing", {}, kUsage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runAsOwner(helper_, c.args), c.status) << c.name;
  }
  EXPECT_EQ(fstest::immutableFlag(others_), true);
  EXPECT_EQ(fstest::immutableFlag(owned_), false);
  EXPECT_EQ(fstest::immutableFlag(home_.root() / "owned-file"), false);
}

}  // namespace
