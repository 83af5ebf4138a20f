// SPDX-License-Identifier: GPL-3.0-or-later
// The immutable-flag helper program itself, with its real capability and run as an unprivileged
// user: the one job it does for a saved-state folder's owner and everything it refuses.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include "foundation/immutable_helper_status.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;
using namespace immutable_helper;

class ImmutableHelper : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs_test::isRoot()) GTEST_SKIP() << "needs root to switch users and to set a capability";
    std::string why;
    helper_ = fs_test::capableHelperCopy(home_.root() / "libexec", &why);
    ASSERT_FALSE(helper_.empty()) << why;
    // "user" is the unprivileged user's home folder, as the user database tells the helper, and
    // everything in it is that user's own.
    user_ = home_.root() / "user";
    library_ = user_ / ".local" / "share" / "Library";
    saved_ = library_ / "Saved Application State";
    owned_ = saved_ / "App.savedState";
    contained_ = library_ / "Containers" / "App" / "Data" / "Library" / "Saved Application State" /
                 "App.savedState";
    fs::create_directories(owned_);
    fs::create_directories(contained_);
    fs::create_directories(library_ / "Containers" / "Other" / "Data" / "Library" /
                           "Saved Application State" / "App.savedState");
    fs::create_directories(user_ / "Projects" / "thesis.savedState");
    fs::create_directories(user_ / ".ssh");
    fs::create_directories(user_ / "Plain");
    fs_test::writeFile(saved_ / "File.savedState", "");
    fs::create_directory_symlink(library_ / "Containers" / "App",
                                 library_ / "Containers" / "Linked");
    fs::create_directory_symlink(owned_, saved_ / "Link.savedState");
    fs_test::chownTree(user_, fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
    others_ = saved_ / "Root.savedState";
    fs::create_directories(others_);
    // The user's own folder, where this process's XDG_DATA_HOME points, outside the home folder
    // (as /tmp would be): the helper does not take its caller's word for where the data is.
    elsewhere_ = home_.library() / "Saved Application State" / "Env.savedState";
    fs::create_directories(elsewhere_);
    fs_test::chownTree(home_.data(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  }

  int runAsOwner(const std::string& helper, std::vector<std::string> args) {
    args.insert(args.begin(), helper);
    return fs_test::runUnprivilegedWithHome(user_, args);
  }

  TempHome home_;
  std::string helper_;
  fs::path user_;
  fs::path library_;
  fs::path saved_;
  fs::path owned_;
  fs::path contained_;
  fs::path others_;
  fs::path elsewhere_;
};

TEST_F(ImmutableHelper, SetsAndClearsTheFlagOfTheOwnersSavedStateFolderAndNothingElse) {
  for (const fs::path& folder : {owned_, contained_}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_NOATIME_FL, true));
    EXPECT_EQ(runAsOwner(helper_, {"set", folder.string()}), kDone);
    EXPECT_EQ(fs_test::immutableFlag(folder), true);
    EXPECT_EQ(runAsOwner(helper_, {"set", folder.string()}), kDone);
    EXPECT_EQ(runAsOwner(helper_, {"clear", folder.string() + "/"}), kDone);
    EXPECT_EQ(fs_test::immutableFlag(folder), false);
    EXPECT_TRUE(*fs_test::inodeFlags(folder) & FS_NOATIME_FL);
  }
}

TEST_F(ImmutableHelper, WithoutTheCapabilityTheChangeFails) {
  EXPECT_EQ(runAsOwner(fs_test::builtHelper(), {"set", owned_.string()}), kFailed);
  EXPECT_EQ(fs_test::immutableFlag(owned_), false);
}

TEST_F(ImmutableHelper, RefusesEverythingElseEachWithItsOwnStatus) {
  // Flags the administrator set, which the user must not be able to clear.
  ASSERT_TRUE(fs_test::setInodeFlag(others_, FS_IMMUTABLE_FL, true));
  ASSERT_TRUE(fs_test::setInodeFlag(user_ / ".ssh", FS_IMMUTABLE_FL, true));
  ASSERT_TRUE(fs_test::setInodeFlag(user_ / "Plain", FS_IMMUTABLE_FL, true));
  std::string user = user_.string();
  std::string saved = saved_.string();
  std::string containers = (library_ / "Containers").string();
  const std::string inContainer = "/Data/Library/Saved Application State/";
  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the user's own .ssh", {"clear", user + "/.ssh"}, kNotSavedState},
      {"the user's own folder of another name", {"clear", user + "/Plain"}, kNotSavedState},
      {"only the suffix", {"set", saved + "/.savedState"}, kNotSavedState},
      {"a project folder named like one",
       {"set", user + "/Projects/thesis.savedState"},
       kOutsideSavedState},
      {"the user's own folder where the caller's environment says the data is",
       {"set", elsewhere_.string()},
       kOutsideSavedState},
      {"a container's folder of another identifier",
       {"set", containers + "/Other" + inContainer + "App.savedState"},
       kOutsideSavedState},
      {"a device", {"set", "/dev/null/x.savedState"}, kOutsideSavedState},
      {"a link in a middle component",
       {"set", containers + "/Linked" + inContainer + "Linked.savedState"},
       kLink},
      {"a link as the folder", {"set", saved + "/Link.savedState"}, kLink},
      {"another user's folder", {"clear", others_.string()}, kNotOwner},
      {"a file", {"set", saved + "/File.savedState"}, kNotDirectory},
      {"a missing folder", {"set", saved + "/Missing.savedState"}, kCannotOpen},
      {"a parent component", {"set", saved + "/../Saved Application State/App.savedState"}, kUsage},
      {"a relative path", {"set", "real/App.savedState"}, kUsage},
      {"an empty path", {"set", ""}, kUsage},
      {"the root", {"set", "/"}, kUsage},
      {"another verb", {"toggle", owned_.string()}, kUsage},
      {"no path", {"set"}, kUsage},
      {"more arguments", {"set", owned_.string(), owned_.string()}, kUsage},
      {"nothing", {}, kUsage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runAsOwner(helper_, c.args), c.status) << c.name;
  }
  EXPECT_EQ(fs_test::immutableFlag(others_), true);
  EXPECT_EQ(fs_test::immutableFlag(user_ / ".ssh"), true);
  EXPECT_EQ(fs_test::immutableFlag(user_ / "Plain"), true);
  EXPECT_EQ(fs_test::immutableFlag(owned_), false);
  EXPECT_EQ(fs_test::immutableFlag(user_ / "Projects" / "thesis.savedState"), false);
  EXPECT_EQ(fs_test::immutableFlag(elsewhere_), false);
  EXPECT_EQ(fs_test::immutableFlag(saved_ / "File.savedState"), false);
}

// A home folder whose path runs through a link (an administrator's /home on another disk): the
// helper compares the real paths, which is what the file manager hands it.
TEST_F(ImmutableHelper, AHomeReachedThroughALinkIsStillTheUsersHome) {
  fs::path linked = home_.root() / "home-link";
  fs::create_directory_symlink(user_, linked);
  std::vector<std::string> args{helper_, "set", owned_.string()};
  EXPECT_EQ(fs_test::runUnprivilegedWithHome(linked, args), kDone);
  EXPECT_EQ(fs_test::immutableFlag(owned_), true);
}

}  // namespace
