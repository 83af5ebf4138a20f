// SPDX-License-Identifier: GPL-3.0-or-later
// The lock and unlock procedures on real folders, as root and as the folder's unprivileged owner,
// with and without the immutable-flag helper; and what the lookup may hand them (links, aliases,
// other users' folders, mounts), none of which they may harm.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "LethewinFolderLock.h"
#include "NSURLAdditions.h"
#include "foundation/file_manager.h"
#include "foundation/log.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

constexpr int kLocked = 0674;  // what 444 in decimal is in octal

// A restoration folder in the user's own saved-state folder, with ordinary, hidden and nested
// children and two links that point out of it, at an "outside" folder that must survive every
// lock.
fs::path makeRestorationFolder(const TempHome& home) {
  const fs::path& root = home.root();
  fs::path folder = home.library() / "Saved Application State" / "org.example.App.savedState";
  fs_test::writeFile(folder / "windows.plist", "state");
  fs_test::writeFile(folder / ".hidden", "hidden");
  fs_test::writeFile(folder / ".hidden-folder" / "inner", "inner");
  fs_test::writeFile(folder / "data" / "deep" / "file", "deep");
  fs_test::writeFile(root / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root / "outside", folder / "link-to-folder");
  fs::create_symlink(root / "outside" / "keep.txt", folder / "link-to-file");
  fs::create_directory_symlink(root / "outside", folder / "data" / "deep-link");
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

// As the folder's unprivileged owner: "lock|unlock FOLDER HELPER" ("-": no helper); prints what
// the lock fell short of.
fs_test::Child lockChild("lock-step", [](const std::vector<std::string>& args) {
  if (args.size() != 3) return 100;
  NSFileManager::setImmutableHelperForTesting(args[2] == "-" ? std::string() : args[2]);
  if (args[0] == "lock") {
    std::printf("%s", LethewinFolderLock::lockFolder(urlOf(args[1])).c_str());
  } else {
    LethewinFolderLock::unlockFolder(urlOf(args[1]));
  }
  return 0;
});

class FolderLock : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs_test::isRoot()) GTEST_SKIP() << "the immutable flag and other users need root";
    folder_ = makeRestorationFolder(home_);
  }
  TempHome home_;
  fs::path folder_;
};

TEST_F(FolderLock, AsRootEmptiesAndLocksThenUnlockOnlyClearsTheFlag) {
  ASSERT_EQ(listing(folder_).size(), 10u);
  EXPECT_EQ(LethewinFolderLock::lockFolder(urlOf(folder_)), "");
  EXPECT_EQ(fs_test::permissions(folder_), kLocked);
  EXPECT_EQ(fs_test::immutableFlag(folder_), true);
  EXPECT_EQ(listing(folder_), std::vector<std::string>{});
  EXPECT_EQ(fs_test::readFile(home_.root() / "outside" / "keep.txt"), "keep");
  EXPECT_EQ(listing(home_.root() / "outside"), std::vector<std::string>{"keep.txt"});
  // Nothing can be put back while it is locked.
  EXPECT_FALSE(std::ofstream(folder_ / "new").is_open());

  LethewinFolderLock::unlockFolder(urlOf(folder_));
  EXPECT_EQ(fs_test::immutableFlag(folder_), false);
  EXPECT_EQ(fs_test::permissions(folder_), kLocked);
  EXPECT_EQ(listing(folder_), std::vector<std::string>{});

  // Nothing to do for no folder or a folder that has gone, and neither is called locked.
  EXPECT_NE(LethewinFolderLock::lockFolder(nullptr), "");
  LethewinFolderLock::unlockFolder(nullptr);
  fs::path gone = folder_.parent_path() / "org.example.Gone.savedState";
  EXPECT_NE(LethewinFolderLock::lockFolder(urlOf(gone)), "");
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(FolderLock, AnAlreadyImmutableFolderKeepsItsPermissionsAndContentsAndIsNotCalledLocked) {
  ::chmod(folder_.c_str(), 0750);
  auto before = listing(folder_);
  ASSERT_TRUE(fs_test::setInodeFlag(folder_, FS_IMMUTABLE_FL, true));
  std::string shortfall = LethewinFolderLock::lockFolder(urlOf(folder_));
  // Its files stay, so its windows still come back: that is no lock.
  EXPECT_NE(shortfall.find("could not be removed"), std::string::npos) << shortfall;
  EXPECT_NE(shortfall.find("permissions could not be set"), std::string::npos) << shortfall;
  EXPECT_EQ(fs_test::permissions(folder_), 0750);
  EXPECT_EQ(fs_test::immutableFlag(folder_), true);
  EXPECT_EQ(listing(folder_), before);
  EXPECT_EQ(fs_test::readFile(folder_ / "data" / "deep" / "file"), "deep");
}

TEST_F(FolderLock, AsTheUnprivilegedOwnerTheFlagNeedsTheHelperAndAShortLockIsUndone) {
  std::string why;
  std::string capable = fs_test::capableHelperCopy(home_.root() / "libexec", &why);
  ASSERT_FALSE(capable.empty()) << why;
  fs::path empty = folder_.parent_path() / "org.example.Empty.savedState";
  fs::create_directories(empty);
  fs_test::chownTree(home_.data(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  auto before = listing(folder_);
  // The user database gives the owner the temporary folder as its home, where the helper acts.
  auto asOwner = [&](const std::string& verb, const fs::path& folder, const std::string& helper) {
    std::string output;
    EXPECT_EQ(fs_test::runUnprivilegedWithHome(
                  home_.root(), fs_test::childCommand("lock-step", {verb, folder.string(), helper}),
                  &output),
              0);
    return output;
  };

  struct {
    const char* name;
    std::string helper;
    bool flagChanges;
  } cases[] = {
      {"with the helper", capable, true},
      {"with a helper that lacks the capability", fs_test::builtHelper(), false},
      {"without a helper", "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& folder : {folder_, empty}) {
      ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_IMMUTABLE_FL, false));
      ::chmod(folder.c_str(), 0755);
    }

    // An empty folder locks whole when the flag can be set.
    std::string shortfall = asOwner("lock", empty, c.helper);
    EXPECT_EQ(shortfall.empty(), c.flagChanges) << shortfall;
    EXPECT_EQ(fs_test::immutableFlag(empty), c.flagChanges);
    EXPECT_EQ(fs_test::permissions(empty), c.flagChanges ? kLocked : 0755);
    if (!c.flagChanges) {
      EXPECT_NE(shortfall.find("immutable flag could not be set"), std::string::npos) << shortfall;
    }

    // Step 1 takes the owner's search permission away, so every removal fails; the children
    // stay out of the owner's reach, which holds the application off as well as their removal.
    // Without the flag the lock falls short, says so, and leaves the folder as it found it.
    shortfall = asOwner("lock", folder_, c.helper);
    EXPECT_EQ(shortfall.empty(), c.flagChanges) << shortfall;
    EXPECT_EQ(fs_test::permissions(folder_), c.flagChanges ? kLocked : 0755);
    EXPECT_EQ(listing(folder_), before);
    EXPECT_EQ(fs_test::immutableFlag(folder_), c.flagChanges);

    ASSERT_TRUE(fs_test::setInodeFlag(folder_, FS_IMMUTABLE_FL, true));
    asOwner("unlock", folder_, c.helper);
    EXPECT_EQ(fs_test::immutableFlag(folder_), !c.flagChanges);
    EXPECT_EQ(fs_test::permissions(folder_), c.flagChanges ? kLocked : 0755);
    EXPECT_EQ(listing(folder_), before);
  }
}

// Every item of a tree, links not followed: its kind and mode, its immutable flag and, for a
// file, its contents. Equal snapshots mean nothing in the tree was touched.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> items;
  auto describe = [](const fs::path& item) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return std::string("missing");
    std::string text = std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid);
    if (auto flag = fs_test::immutableFlag(item)) text += *flag ? " immutable" : "";
    if (S_ISREG(st.st_mode)) text += " " + fs_test::readFile(item);
    return text;
  };
  items["."] = describe(root);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    items[fs::relative(it->path(), root).string()] = describe(it->path());
  }
  return items;
}

std::string aliasTo(const fs::path& target) {
  return "[Desktop Entry]\nType=Link\nName=alias\nURL=" +
         CFURL::fileURLWithPath(target.string())->absoluteString() + "\n";
}

const char kId[] = "com.example.App";

// The lock and then the unlock on what the lookup finds for kId, as the pane's add and remove
// flows run them; the lines logged meanwhile.
std::vector<std::string> lockAndUnlockWhatTheLookupFinds() {
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  CFURLRef found =
      NSURLAdditions::restoreFolderForApp(cf::string(std::u16string(u"com.example.App")));
  if (!found) return {"(nothing found)"};
  LethewinFolderLock::lockFolder(found);
  LethewinFolderLock::unlockFolder(found);
  return lines;
}

// As the unprivileged user: the lookup, lock and unlock above; prints the lines logged.
fs_test::Child lookupLockChild("lookup-lock", [](const std::vector<std::string>&) {
  for (const auto& line : lockAndUnlockWhatTheLookupFinds()) std::printf("%s\n", line.c_str());
  return 0;
});

// A user's home with documents, a private key and a folder the administrator made immutable,
// and the Library's saved-state folder where the lookup starts.
struct UserHome {
  UserHome() {
    documents_ = home_.home() / "Documents";
    fs_test::writeFile(documents_ / "thesis.txt", "thesis");
    fs_test::writeFile(documents_ / ".notes", "notes");
    fs_test::writeFile(documents_ / "drafts" / "one.txt", "one");
    ::chmod(documents_.c_str(), 0750);
    key_ = home_.home() / ".ssh" / "id_ed25519";
    fs_test::writeFile(key_, "PRIVATE KEY");
    ::chmod(key_.c_str(), 0600);
    ::chmod(key_.parent_path().c_str(), 0700);
    saved_ = home_.library() / "Saved Application State";
    fs::create_directories(saved_);
    entry_ = saved_ / (std::string(kId) + ".savedState");
  }

  TempHome home_;
  fs::path documents_;
  fs::path key_;
  fs::path saved_;
  fs::path entry_;
};

class FolderLockTarget : public testing::Test, public UserHome {};

TEST(FolderLockTargets, WhatIsNotTheUsersOwnSavedStateFolderIsLeftWholeWithOneLineWhy) {
  struct {
    const char* name;
    std::function<fs::path(UserHome&)> arrange;  // gives the tree that must stay whole
    const char* why;
  } cases[] = {
      // The user's own project folder that happens to be named like a saved-state folder.
      {"a link named like the folder, at a project named *.savedState",
       [](UserHome& t) {
         fs::path thesis = t.home_.home() / "Projects" / "thesis.savedState";
         fs_test::writeFile(thesis / "chapter1.tex", "chapter");
         fs::create_directory_symlink(thesis, t.entry_);
         return thesis;
       },
       "not in the user's own saved-state folders"},
      {"an alias at a project named *.savedState",
       [](UserHome& t) {
         fs::path thesis = t.home_.home() / "Projects" / "thesis.savedState";
         fs_test::writeFile(thesis / "chapter1.tex", "chapter");
         fs_test::writeFile(t.entry_, aliasTo(thesis));
         return thesis;
       },
       "not in the user's own saved-state folders"},
      {"a link named like the folder, at the documents",
       [](UserHome& t) {
         fs::create_directory_symlink(t.documents_, t.entry_);
         return t.documents_;
       },
       "not in the user's own saved-state folders"},
      {"an alias named like the folder, at the documents",
       [](UserHome& t) {
         fs_test::writeFile(t.entry_, aliasTo(t.documents_));
         return t.documents_;
       },
       "not in the user's own saved-state folders"},
      {"a link at the home folder",
       [](UserHome& t) {
         fs::create_directory_symlink(t.home_.home(), t.entry_);
         return t.home_.home();
       },
       "not in the user's own saved-state folders"},
      {"a link at a private file",
       [](UserHome& t) {
         fs::create_symlink(t.key_, t.entry_);
         return t.key_.parent_path();
       },
       "not in the user's own saved-state folders"},
      {"an alias at a folder the administrator made immutable",
       [](UserHome& t) {
         fs_test::writeFile(t.entry_, aliasTo(t.key_.parent_path()));
         // Without root the flag cannot be set; the case still shows the folder left whole.
         fs_test::setInodeFlag(t.key_.parent_path(), FS_IMMUTABLE_FL, true);
         return t.key_.parent_path();
       },
       "not in the user's own saved-state folders"},
      {"an alias at a link named like the folder",
       [](UserHome& t) {
         fs::create_directory_symlink(t.documents_, t.saved_ / "Other.savedState");
         fs_test::writeFile(t.entry_, aliasTo(t.saved_ / "Other.savedState"));
         return t.documents_;
       },
       "is a symbolic link"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserHome user;
    fs::path kept = c.arrange(user);
    auto before = snapshot(kept);
    auto lines = lockAndUnlockWhatTheLookupFinds();
    EXPECT_EQ(snapshot(kept), before);
    // One line for the lock and one for the unlock, each saying why.
    EXPECT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
}

TEST_F(FolderLockTarget, AFolderReachedThroughALinkedSavedStateFolderIsLeftAlone) {
  // The lookup follows a linked "Saved Application State"; the folder there is the user's and
  // named as it should be, but it is not in the user's own saved-state folder, where a link
  // could have been put to steer the lock anywhere.
  fs::path elsewhere = home_.root() / "elsewhere";
  fs::path real = elsewhere / (std::string(kId) + ".savedState");
  fs_test::writeFile(real / "windows.plist", "state");
  fs::remove(saved_);
  fs::create_directory_symlink(elsewhere, saved_);
  CFURLRef found =
      NSURLAdditions::restoreFolderForApp(cf::string(std::u16string(u"com.example.App")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), real.string());
  auto before = snapshot(elsewhere);
  std::string shortfall = LethewinFolderLock::lockFolder(found);
  EXPECT_NE(shortfall.find("not in the user's own saved-state folders"), std::string::npos)
      << shortfall;
  EXPECT_EQ(LethewinFolderLock::stateOfFolder(found), LethewinFolderLock::State::notLocked);
  EXPECT_EQ(snapshot(elsewhere), before);
}

TEST_F(FolderLockTarget, TheFolderInTheApplicationsContainerIsLockedToo) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "setting the immutable flag needs root";
  fs::path folder = home_.library() / "Containers" / kId / "Data" / "Library" /
                    "Saved Application State" / (std::string(kId) + ".savedState");
  fs_test::writeFile(folder / "windows.plist", "state");
  CFURLRef found =
      NSURLAdditions::restoreFolderForApp(cf::string(std::u16string(u"com.example.App")));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->path(), folder.string());
  EXPECT_EQ(LethewinFolderLock::lockFolder(found), "");
  EXPECT_EQ(LethewinFolderLock::stateOfFolder(found), LethewinFolderLock::State::locked);
  EXPECT_EQ(listing(folder), std::vector<std::string>{});
  LethewinFolderLock::unlockFolder(found);
  EXPECT_EQ(LethewinFolderLock::stateOfFolder(found), LethewinFolderLock::State::notLocked);
}

TEST_F(FolderLockTarget, AnotherUsersFolderReachedByAnAliasKeepsItsFiles) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "running the step as another user needs root";
  // A group folder of root's that the unprivileged user may write in, named like a saved-state
  // folder: only its owner tells it apart.
  fs::path group = home_.root() / "srv" / "team.savedState";
  fs_test::writeFile(group / "report.txt", "report");
  fs_test::writeFile(group / "sub" / "data.txt", "data");
  ASSERT_EQ(::chown(group.c_str(), 0, fs_test::kUnprivilegedGid), 0);
  ASSERT_EQ(::chmod(group.c_str(), 02775), 0);
  fs_test::writeFile(entry_, aliasTo(group));
  fs_test::chownTree(home_.library(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  auto before = snapshot(group);

  std::string output;
  EXPECT_EQ(fs_test::runUnprivileged(fs_test::childCommand("lookup-lock", {}), &output), 0);
  EXPECT_EQ(snapshot(group), before);
  EXPECT_NE(output.find("not in the user's own saved-state folders"), std::string::npos) << output;

  // The same folder of root's at the very place the lookup looks: only its owner tells.
  fs::remove(entry_);
  fs::rename(group, entry_);
  before = snapshot(entry_);
  output.clear();
  EXPECT_EQ(fs_test::runUnprivileged(fs_test::childCommand("lookup-lock", {}), &output), 0);
  EXPECT_EQ(snapshot(entry_), before);
  EXPECT_NE(output.find("not by the user running the pane"), std::string::npos) << output;
}

// In a private mount namespace: "FOLDER SOURCE" mounts a tmpfs in FOLDER and binds SOURCE (on the
// same file system) at two depths inside it, locks FOLDER, and says whether the tmpfs file
// survived.
fs_test::Child mountedLockChild("lock-with-mounts", [](const std::vector<std::string>& args) {
  if (args.size() != 2) return 100;
  fs::path folder = args[0];
  if (::mount("none", (folder / "tmpfs").c_str(), "tmpfs", 0, "size=64k") != 0) return 101;
  fs_test::writeFile(folder / "tmpfs" / "on-tmpfs", "tmpfs");
  if (::mount(args[1].c_str(), (folder / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return 102;
  }
  if (::mount(args[1].c_str(), (folder / "nested" / "deeper").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    return 103;
  }
  std::printf("%s",
              LethewinFolderLock::lockFolder(CFURL::fileURLWithPath(folder.string())).c_str());
  return fs_test::readFile(folder / "tmpfs" / "on-tmpfs") == "tmpfs" ? 0 : 1;
});

TEST_F(FolderLockTarget, RemovalNeverCrossesIntoAnotherFileSystemOrMount) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "mounting in a private mount namespace needs root";
  if (!fs_test::privateMountsUnavailable().empty()) {
    GTEST_SKIP() << "mounting in the folder " << fs_test::privateMountsUnavailable();
  }
  fs::path folder = saved_ / (std::string(kId) + ".savedState");
  fs_test::writeFile(folder / "windows.plist", "state");
  fs::create_directories(folder / "tmpfs");
  fs::create_directories(folder / "bound");
  fs::create_directories(folder / "nested" / "deeper");
  fs_test::writeFile(folder / "nested" / "beside", "beside");
  auto before = snapshot(documents_);

  std::string output;
  EXPECT_EQ(fs_test::runInPrivateMounts(
                fs_test::childCommand("lock-with-mounts", {folder.string(), documents_.string()}),
                &output),
            0)
      << output;
  EXPECT_EQ(snapshot(documents_), before);
  // What lies on the folder's own mount is still removed; the mount points stay, so the lock
  // says it fell short and is undone.
  EXPECT_FALSE(fs::exists(folder / "windows.plist"));
  EXPECT_FALSE(fs::exists(folder / "nested" / "beside"));
  EXPECT_NE(output.find("could not be removed"), std::string::npos) << output;
  EXPECT_EQ(fs_test::immutableFlag(folder), false);
}

}  // namespace
