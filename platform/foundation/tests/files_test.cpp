// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager, file URL operations and alias files, on real files in a temporary home.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/file_manager.h"
#include "foundation/search_paths.h"
#include "foundation/url.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

NSFileManager& manager() { return NSFileManager::defaultManager(); }

CFURLRef fileURL(const fs::path& path) { return CFURL::fileURLWithPath(path.string()); }

// Builds a dictionary with one attribute, so each call changes one thing. The key is copied into a
// string that the dictionary can own.
CFDictionaryRef attribute(std::u16string_view key, CFTypeRef value) {
  return cf::dictionary({{std::u16string(key), std::move(value)}});
}

// Keeps the order of the listing, which the tests compare. Each child must be a URL, as the result
// of the cast is used unchecked.
std::vector<std::string> childPaths(const CFArrayRef& children) {
  std::vector<std::string> out;
  for (const auto& child : children->items()) out.push_back(cf::as<CFURL>(child)->path());
  return out;
}

TEST(FileManager, LibraryFolderIsInTheUserDataFolder) {
  TempHome home;
  // Asks again on each call, so the changes to the environment between the checks take effect.
  auto library = [] {
    auto urls = manager().URLsForDirectory(NSLibraryDirectory, NSUserDomainMask);
    return urls.empty() ? std::string("(none)") : urls.back()->path();
  };
  EXPECT_EQ(library(), home.library().string());
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  // The relative value gives the same folder as no value at all in the next check: .local/share in
  // the home folder.
  EXPECT_EQ(library(), (home.home() / ".local/share/Library").string());
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(library(), (home.home() / ".local/share/Library").string());
  // Library is answered for the user domain alone.
  EXPECT_TRUE(manager().URLsForDirectory(NSLibraryDirectory, NSSystemDomainMask).empty());
}

TEST(FileManager, PermissionsApplyToTheItemAndNeverThroughALink) {
  TempHome home;
  fs::path folder = home.root() / "folder";
  fs::create_directories(folder);
  std::string error;
  ASSERT_TRUE(manager().setAttributes(attribute(NSFilePosixPermissions, cf::integer(444)),
                                      folder.string(), &error))
      << error;
  EXPECT_EQ(fs_test::permissions(folder), 0674);

  fs::path link = home.root() / "link";
  fs::create_directory_symlink(folder, link);
  EXPECT_FALSE(manager().setAttributes(attribute(NSFilePosixPermissions, cf::integer(0700)),
                                       link.string(), &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(fs_test::permissions(folder), 0674);

  for (CFTypeRef bad : {CFTypeRef(cf::integer(010000)), CFTypeRef(cf::integer(-1)),
                        CFTypeRef(cf::stringFromUtf8("644")), CFTypeRef(cf::number(420.5))}) {
    EXPECT_FALSE(manager().setAttributes(attribute(NSFilePosixPermissions, bad), folder.string()))
        << ustr::toUtf8(cf::describe(bad));
  }
  EXPECT_EQ(fs_test::permissions(folder), 0674);
  EXPECT_FALSE(manager().setAttributes(attribute(NSFilePosixPermissions, cf::integer(0700)),
                                       (home.root() / "missing").string(), &error));
  EXPECT_FALSE(error.empty());
}

TEST(FileManager, ImmutableFlagAsRoot) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "changing the immutable flag directly needs root";
  TempHome home;
  fs::path folder = home.root() / "folder";
  fs::path file = home.root() / "file";
  fs::create_directories(folder);
  fs_test::writeFile(file, "x");
  ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_NOATIME_FL, true));

  for (const fs::path& item : {folder, file}) {
    SCOPED_TRACE(item.string());
    std::string error;
    ASSERT_TRUE(manager().setAttributes(attribute(NSFileImmutable, cf::boolean(true)),
                                        item.string(), &error))
        << error;
    EXPECT_EQ(fs_test::immutableFlag(item), true);
    EXPECT_TRUE(manager().setAttributes(attribute(NSFileImmutable, cf::boolean(true)),
                                        item.string()));  // already set
    EXPECT_TRUE(manager().setAttributes(attribute(NSFileImmutable, cf::boolean(false)),
                                        item.string(), &error))
        << error;
    EXPECT_EQ(fs_test::immutableFlag(item), false);
  }
  // Only the one flag changes.
  EXPECT_TRUE(*fs_test::inodeFlags(folder) & FS_NOATIME_FL);

  // Setting it with new permissions: permissions first, then the flag; clearing it: the flag
  // first, or the permissions would be refused.
  auto both = [](bool immutable, int mode) {
    return cf::dictionary({{std::u16string(NSFileImmutable), cf::boolean(immutable)},
                           {std::u16string(NSFilePosixPermissions), cf::integer(mode)}});
  };
  EXPECT_TRUE(manager().setAttributes(both(true, 0700), folder.string()));
  EXPECT_EQ(fs_test::permissions(folder), 0700);
  EXPECT_EQ(fs_test::immutableFlag(folder), true);
  EXPECT_TRUE(manager().setAttributes(both(false, 0750), folder.string()));
  EXPECT_EQ(fs_test::permissions(folder), 0750);
  EXPECT_EQ(fs_test::immutableFlag(folder), false);

  // Refused: an immutable item's permissions, a link, a missing item.
  ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_IMMUTABLE_FL, true));
  EXPECT_FALSE(manager().setAttributes(attribute(NSFilePosixPermissions, cf::integer(0777)),
                                       folder.string()));
  EXPECT_EQ(fs_test::permissions(folder), 0750);
  fs::path link = home.root() / "link";
  fs::create_directory_symlink(folder, link);
  EXPECT_FALSE(
      manager().setAttributes(attribute(NSFileImmutable, cf::boolean(false)), link.string()));
  EXPECT_EQ(fs_test::immutableFlag(folder), true);
  EXPECT_FALSE(manager().setAttributes(attribute(NSFileImmutable, cf::boolean(true)),
                                       (home.root() / "missing").string()));
}

// As the unprivileged owner: changes the flag of a folder through the file manager, with the
// given helper ("-" for none), and prints the error.
fs_test::Child setImmutableChild("set-immutable", [](const std::vector<std::string>& args) {
  if (args.size() != 3) return 100;
  NSFileManager::setImmutableHelperForTesting(args[2] == "-" ? std::string() : args[2]);
  std::string error;
  bool ok = manager().setAttributes(attribute(NSFileImmutable, cf::boolean(args[1] == "on")),
                                    args[0], &error);
  std::printf("%s", error.c_str());
  return ok ? 0 : 1;
});

TEST(FileManager, ImmutableFlagForAnUnprivilegedOwnerGoesThroughTheHelper) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "needs root to switch users and to set a capability";
  TempHome home;
  std::string why;
  std::string capable = fs_test::capableHelperCopy(home.root() / "libexec", &why);
  ASSERT_FALSE(capable.empty()) << why;
  // In the owner's own saved-state folder, the only place the helper acts on; the user database
  // gives the owner the temporary folder as its home.
  fs::path folder = home.library() / "Saved Application State" / "owned.savedState";
  fs::create_directories(folder);
  fs_test::chownTree(home.data(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);

  struct Case {
    const char* name;
    std::string helper;
    bool changes;
    const char* error;
  } cases[] = {
      {"capable helper", capable, true, ""},
      {"helper without the capability", fs_test::builtHelper(), false, "helper failed"},
      {"no helper", "-", false, "no helper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool on : {true, false}) {
      if (!c.changes) {
        ASSERT_TRUE(fs_test::setInodeFlag(folder, FS_IMMUTABLE_FL, !on));
      }
      std::string output;
      int status = fs_test::runUnprivilegedWithHome(
          home.root(),
          fs_test::childCommand("set-immutable", {folder.string(), on ? "on" : "off", c.helper}),
          &output);
      EXPECT_EQ(status, c.changes ? 0 : 1) << output;
      EXPECT_NE(output.find(c.error), std::string::npos) << output;
      EXPECT_EQ(fs_test::immutableFlag(folder), c.changes ? on : !on);
    }
  }
}

TEST(FileManager, ListingHoldsHiddenChildrenAndKeepsNamesAsBytes) {
  TempHome home;
  fs::path folder = home.root() / "list";
  fs_test::writeFile(folder / "b", "");
  fs_test::writeFile(folder / ".hidden", "");
  fs::create_directories(folder / "a folder" / "inner");
  std::string odd = std::string("caf\xE9");  // Latin-1, not UTF-8
  fs_test::writeFile(folder / odd, "");

  auto all = manager().contentsOfDirectoryAtURL(fileURL(folder), nullptr,
                                                NSDirectoryEnumerationSkipsSubdirectoryDescendants);
  ASSERT_TRUE(all);
  std::vector<std::string> expected{(folder / ".hidden").string(), (folder / "a folder").string(),
                                    (folder / "b").string(), (folder / odd).string()};
  EXPECT_EQ(childPaths(all), expected);
  for (const auto& path : childPaths(all)) EXPECT_TRUE(fs::exists(fs::symlink_status(path)));

  auto visible = manager().contentsOfDirectoryAtURL(fileURL(folder), nullptr,
                                                    NSDirectoryEnumerationSkipsHiddenFiles);
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->count(), 3);

  std::string error;
  EXPECT_FALSE(manager().contentsOfDirectoryAtURL(fileURL(folder / "b"), nullptr, 1, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(manager().contentsOfDirectoryAtURL(fileURL(folder / "missing"), nullptr, 1));
}

TEST(FileManager, RemovalTakesLinksAwayButNeverWhatTheyPointTo) {
  TempHome home;
  fs::path outside = home.root() / "outside";
  fs_test::writeFile(outside / "keep.txt", "keep");
  fs::path tree = home.root() / "tree";
  fs_test::writeFile(tree / "a" / "b" / ".deep", "x");
  fs::create_directory_symlink(outside, tree / "a" / "link-to-folder");
  fs::create_symlink(outside / "keep.txt", tree / "link-to-file");
  fs::create_symlink(home.root() / "nowhere", tree / "dangling");
  ::chmod((tree / "a" / "b").c_str(),
          0500);  // the owner's own lack of write is no obstacle to root

  std::string error;
  if (fs_test::isRoot()) {
    EXPECT_TRUE(manager().removeItemAtURL(fileURL(tree), &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  } else {
    ::chmod((tree / "a" / "b").c_str(), 0700);
    EXPECT_TRUE(manager().removeItemAtURL(fileURL(tree), &error)) << error;
  }
  EXPECT_EQ(fs_test::readFile(outside / "keep.txt"), "keep");

  fs::path link = home.root() / "link";
  fs::create_directory_symlink(outside, link);
  EXPECT_TRUE(manager().removeItemAtURL(fileURL(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(fs_test::readFile(outside / "keep.txt"), "keep");

  EXPECT_FALSE(manager().removeItemAtURL(fileURL(home.root() / "missing"), &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(manager().removeItemAtURL(CFURL::fileURLWithPath("/")));
}

TEST(FileManager, RemovalRefusedByAnImmutableParentLeavesTheItemWhole) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "setting the immutable flag needs root";
  TempHome home;
  fs::path locked = home.root() / "locked";
  fs_test::writeFile(locked / "child" / "inner" / "file", "data");
  ASSERT_TRUE(fs_test::setInodeFlag(locked, FS_IMMUTABLE_FL, true));

  std::string error;
  EXPECT_FALSE(manager().removeItemAtURL(fileURL(locked / "child"), &error));
  EXPECT_NE(error.find("not permitted"), std::string::npos) << error;
  EXPECT_EQ(fs_test::readFile(locked / "child" / "inner" / "file"), "data");

  // The same deeper down: the rest of the tree goes, the locked folder stays whole.
  fs::path tree = home.root() / "tree";
  fs_test::writeFile(tree / "loose", "");
  fs_test::writeFile(tree / "locked" / "inner" / "file", "data");
  ASSERT_TRUE(fs_test::setInodeFlag(tree / "locked", FS_IMMUTABLE_FL, true));
  EXPECT_FALSE(manager().removeItemAtURL(fileURL(tree), &error));
  EXPECT_FALSE(fs::exists(tree / "loose"));
  EXPECT_EQ(fs_test::readFile(tree / "locked" / "inner" / "file"), "data");
}

TEST(OpenedFolder, OpensOnlyARealFolderAndSaysWhyNot) {
  TempHome home;
  fs::path folder = home.root() / "folder";
  fs::create_directories(folder);
  fs_test::writeFile(home.root() / "file", "x");
  fs::create_directory_symlink(folder, home.root() / "link");
  struct {
    std::string path;
    const char* why;
  } refused[] = {
      {(home.root() / "link").string(), "is a symbolic link"},
      {(home.root() / "file").string(), "is not a folder"},
      {(home.root() / "missing").string(), "No such file"},
      {"relative/folder", "not an absolute path"},
      {"/", "the root folder"},
      {(folder / "..").string(), "not a folder's own name"},
  };
  for (const auto& c : refused) {
    std::string error;
    EXPECT_FALSE(OpenedFolder::open(c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.path << ": " << error;
  }
  auto opened = OpenedFolder::open(folder.string() + "/");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path(), folder.string());
  EXPECT_EQ(opened->name(), "folder");
  EXPECT_EQ(opened->owner(), ::geteuid());
}

TEST(OpenedFolder, EveryStepActsOnTheFolderOpenedWhateverTakesItsPlace) {
  TempHome home;
  fs::path folder = home.root() / "App.savedState";
  fs_test::writeFile(folder / "windows.plist", "state");
  fs_test::writeFile(folder / "sub" / "inner", "inner");
  fs::path outside = home.root() / "outside";
  fs_test::writeFile(outside / "windows.plist", "keep");
  fs_test::writeFile(outside / "sub" / "inner", "keep");
  ::chmod(outside.c_str(), 0755);

  auto opened = OpenedFolder::open(folder.string());
  ASSERT_TRUE(opened);
  // The folder moves away and a link to another folder takes its name.
  fs::path moved = home.root() / "moved";
  fs::rename(folder, moved);
  fs::create_directory_symlink(outside, folder);

  std::string error;
  EXPECT_TRUE(opened->setPermissions(0750, &error)) << error;
  auto names = opened->childNames(0, &error);
  ASSERT_TRUE(names) << error;
  EXPECT_EQ(*names, (std::vector<std::string>{"sub", "windows.plist"}));
  for (const auto& name : *names) EXPECT_TRUE(opened->removeChild(name, &error)) << error;
  if (fs_test::isRoot()) {
    EXPECT_TRUE(opened->setImmutable(true, &error)) << error;
    EXPECT_EQ(fs_test::immutableFlag(moved), true);
    EXPECT_EQ(opened->isImmutable(), true);
    EXPECT_TRUE(opened->setImmutable(false, &error)) << error;
  }
  EXPECT_EQ(fs_test::permissions(moved), 0750);
  EXPECT_TRUE(fs::is_empty(moved));
  EXPECT_EQ(fs_test::permissions(outside), 0755);
  EXPECT_EQ(fs_test::readFile(outside / "windows.plist"), "keep");
  EXPECT_EQ(fs_test::readFile(outside / "sub" / "inner"), "keep");
  EXPECT_EQ(fs_test::immutableFlag(outside), false);

  // Names that are not one child of this folder, with something there for each to reach.
  fs_test::writeFile(moved / "sub" / "inner", "inner");
  for (const char* name : {"", ".", "..", "../outside", "sub/inner"}) {
    EXPECT_FALSE(opened->removeChild(name, &error)) << name;
  }
  EXPECT_EQ(fs_test::readFile(moved / "sub" / "inner"), "inner");
  EXPECT_EQ(fs_test::readFile(outside / "sub" / "inner"), "keep");
  EXPECT_FALSE(opened->setPermissions(010000, &error));
}

TEST(FileManager, DisplayNames) {
  TempHome home;
  fs_test::writeFile(home.root() / "Editor.app" / "Contents" / "Info.plist", "<plist/>");
  fs_test::writeFile(home.root() / "Pane.prefPane" / "Contents" / "Info.plist", "<plist/>");
  fs::create_directories(home.root() / "Plain.app");
  fs_test::writeFile(home.root() / "notes.txt", "");
  struct {
    std::string path;
    std::u16string name;
  } cases[] = {
      {(home.root() / "Editor.app").string(), u"Editor"},
      {(home.root() / "Editor.app").string() + "/", u"Editor"},
      {(home.root() / "Pane.prefPane").string(), u"Pane"},
      {(home.root() / "Plain.app").string(), u"Plain.app"},  // no Info.plist: not a bundle
      {(home.root() / "notes.txt").string(), u"notes.txt"},
      {(home.root() / "Missing.app").string(), u"Missing.app"},
      {"/", u"/"},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(manager().displayNameAtPath(c.path), c.name) << c.path;
}

TEST(FileURL, AppendingComponents) {
  auto url = nsurl::URLByAppendingPathComponent(CFURL::fileURLWithPath("/a/Library"),
                                                u"Saved Application State");
  ASSERT_TRUE(url);
  // The path holds the plain blank and the URL string its encoded form, "%20". Comparing both
  // shows that the component is encoded once and not twice.
  EXPECT_EQ(url->path(), "/a/Library/Saved Application State");
  EXPECT_EQ(url->absoluteString(), "file:///a/Library/Saved%20Application%20State");
  // A base that already ends with a slash gets no second one.
  EXPECT_EQ(nsurl::URLByAppendingPathComponent(CFURL::fileURLWithPath("/a/"), u"b")->path(),
            "/a/b");
  EXPECT_EQ(
      nsurl::URLByAppendingPathComponent(CFURL::URLWithString("https://example.org/x"), u"a b")
          ->absoluteString(),
      "https://example.org/x/a%20b");
  EXPECT_FALSE(nsurl::URLByAppendingPathComponent(nullptr, u"b"));
}

TEST(FileURL, ResolvingSymbolicLinks) {
  TempHome home;
  fs::path r = home.root();
  fs::create_directories(r / "real" / "sub");
  fs::create_directory_symlink(r / "real", r / "absolute");
  fs::create_directory_symlink("real/sub", r / "relative");
  // Relative targets count from the folder holding the link: from real/sub, "../../real" leads
  // back to real. So "relative/up/sub" goes to real/sub, then to real, and ends at real/sub.
  fs::create_directory_symlink("../../real", r / "real" / "sub" / "up");
  // Leads to another link, so resolving has to go on until no link is left. What follows a missing
  // component is kept as it stands.
  fs::create_symlink(r / "absolute", r / "chained");
  // The two links point at each other and never end. A path through them is returned unchanged,
  // not resolved in part.
  fs::create_symlink(r / "loop-a", r / "loop-b");
  fs::create_symlink(r / "loop-b", r / "loop-a");
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {(r / "absolute" / "sub").string(), (r / "real" / "sub").string()},
      {(r / "relative").string(), (r / "real" / "sub").string()},
      {(r / "relative" / "up" / "sub").string(), (r / "real" / "sub").string()},
      {(r / "chained" / "missing" / "x").string(), (r / "real" / "missing" / "x").string()},
      {(r / "real" / "." / "sub" / ".." / "sub").string(), (r / "real" / "sub").string()},
      {(r / "loop-a" / "x").string(), (r / "loop-a" / "x").string()},  // unchanged
  };
  for (const auto& c : cases) {
    auto url = nsurl::URLByResolvingSymlinksInPath(CFURL::fileURLWithPath(c.in));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), c.out) << c.in;
  }
  auto web = CFURL::URLWithString("https://example.org/a");
  // A URL that is not a file URL is handed back as it is.
  EXPECT_EQ(nsurl::URLByResolvingSymlinksInPath(web), web);
}

TEST(FileURL, Reachability) {
  TempHome home;
  fs::path r = home.root();
  fs_test::writeFile(r / "file", "");
  fs::create_symlink(r / "nowhere", r / "dangling");
  fs::create_symlink(r / "loop-b", r / "loop-a");
  fs::create_symlink(r / "loop-a", r / "loop-b");
  EXPECT_TRUE(nsurl::checkResourceIsReachable(fileURL(r / "file")));
  EXPECT_TRUE(nsurl::checkResourceIsReachable(fileURL(r)));
  std::string error;
  for (const char* name : {"missing", "dangling", "loop-a"}) {
    EXPECT_FALSE(nsurl::checkResourceIsReachable(fileURL(r / name), &error)) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(nsurl::checkResourceIsReachable(CFURL::URLWithString("https://example.org/")));
}

TEST(AliasFile, RecognisedByContentAndResolvedToLocalTargetsOnly) {
  TempHome home;
  fs::path r = home.root();
  fs::create_directories(r / "target folder");
  std::string target = CFURL::fileURLWithPath((r / "target folder").string())->absoluteString();
  auto entry = [](const std::string& type, const std::string& url) {
    std::string text = "# made by a file manager\n[Desktop Entry]\nName=whatever\n";
    if (!type.empty()) text += "Type=" + type + "\n";
    if (!url.empty()) text += "URL=" + url + "\n";
    return text;
  };
  std::string encodedPath = target.substr(std::string("file://").size());
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: a folder
    std::optional<bool> isAlias;
    bool resolves;
  } cases[] = {
      {"link to a local folder", entry("Link", target), true, true},
      {"localhost", entry("Link", "file://localhost" + encodedPath), true, true},
      {"raw blank in the URL", entry("Link", "file://" + (r / "target folder").string()), true,
       false},
      {"missing target", entry("Link", "file://" + (r / "gone").string()), true, false},
      {"another host", entry("Link", "file://server" + encodedPath), true, false},
      {"web address", entry("Link", "https://example.org/"), true, false},
      {"NUL in the path", entry("Link", target + "%00x"), true, false},
      {"relative file URL", entry("Link", "file:target"), true, false},
      {"link without a URL", entry("Link", ""), true, false},
      {"application entry", entry("Application", target), false, false},
      {"no type", entry("", target), false, false},
      {"plain text", std::string("URL=") + target + "\n", false, false},
      {"empty file", std::string(), false, false},
      {"binary", std::string("\0\1[Desktop Entry]\nType=Link\n\2", 29), false, false},
      {"folder", std::nullopt, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path item = r / ("alias" + std::to_string(n++) + ".savedState");
    if (c.content) {
      fs_test::writeFile(item, *c.content);
    } else {
      fs::create_directories(item);
    }
    auto url = fileURL(item);
    EXPECT_EQ(nsurl::isAliasFile(url), c.isAlias);
    CFDataRef data = nsurl::bookmarkDataWithContentsOfURL(url);
    bool stale = true;
    CFURLRef resolved = nsurl::URLByResolvingBookmarkData(
        data, NSURLBookmarkResolutionWithoutUI | NSURLBookmarkResolutionWithoutMounting, nullptr,
        &stale);
    EXPECT_FALSE(stale);
    if (c.resolves) {
      ASSERT_TRUE(resolved);
      EXPECT_EQ(resolved->path(), (r / "target folder").string());
    } else {
      EXPECT_FALSE(resolved) << (resolved ? resolved->path() : "");
    }
  }
  EXPECT_EQ(nsurl::isAliasFile(fileURL(r / "missing")), std::nullopt);
  // A symbolic link is examined itself, and is no alias file.
  fs::create_symlink(r / "alias0.savedState", r / "link");
  EXPECT_EQ(nsurl::isAliasFile(fileURL(r / "link")), false);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = fs_test::runChild(argc, argv)) return *status;
  testing_support::PrivateRuntimeFolder runtime;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
