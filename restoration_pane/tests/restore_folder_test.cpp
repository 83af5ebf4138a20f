// SPDX-License-Identifier: GPL-3.0-or-later
// Finding an application's restoration folder: the two places and their order, links, one
// alias, the existence-only test, and identifiers that must never become paths.
#include <gtest/gtest.h>

#include <functional>

#include "NSURLAdditions.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

// Only composes paths and creates nothing, so each test decides which of them exist. With the
// identifier org.example.App, first() ends in "Saved Application
// State/org.example.App.savedState".
struct Places {
  fs::path root;
  fs::path library;
  fs::path savedState() const { return library / "Saved Application State"; }
  // The first place, directly under the Library folder's "Saved Application State".
  fs::path first(const std::string& id) const { return savedState() / (id + ".savedState"); }
  // The second place, in the application's container.
  fs::path second(const std::string& id) const {
    // The identifier appears twice here, as the container's name and again in the folder's own
    // name, so a bad identifier could lead astray at either spot.
    return library / "Containers" / id / "Data" / "Library" / "Saved Application State" /
           (id + ".savedState");
  }
};

// Text of a desktop entry of type Link that points at the target by file URL. The target need not
// exist, which the missing-target case relies on.
std::string aliasTo(const fs::path& target) {
  return "[Desktop Entry]\nType=Link\nName=alias\nURL=" +
         CFURL::fileURLWithPath(target.string())->absoluteString() + "\n";
}

// Turns a null URL into "(none)", so that a found path and no result can be compared as plain
// strings.
std::string lookUp(const std::u16string& identifier) {
  CFURLRef url = NSURLAdditions::restoreFolderForApp(cf::string(identifier));
  return url ? url->path() : "(none)";
}

const std::string kId = "org.example.App";

TEST(RestoreFolder, PlacesLinksAndAliases) {
  struct Case {
    const char* name;
    std::function<void(const Places&)> setup;
    std::function<std::string(const Places&)> expected;
  };
  auto none = [](const Places&) { return std::string("(none)"); };
  Case cases[] = {
      {"both places: the first wins",
       [](const Places& p) {
         fs::create_directories(p.first(kId));
         fs::create_directories(p.second(kId));
       },
       [](const Places& p) { return p.first(kId).string(); }},
      {"only the container", [](const Places& p) { fs::create_directories(p.second(kId)); },
       [](const Places& p) { return p.second(kId).string(); }},
      {"neither", [](const Places& p) { fs::create_directories(p.savedState()); }, none},
      {"a plain file with the folder's name",
       [](const Places& p) { fs_test::writeFile(p.first(kId), "not a folder"); },
       [](const Places& p) { return p.first(kId).string(); }},
      {"an alias to an existing folder",
       [](const Places& p) {
         fs::create_directories(p.root / "elsewhere" / "Real State");
         fs_test::writeFile(p.first(kId), aliasTo(p.root / "elsewhere" / "Real State"));
       },
       [](const Places& p) { return (p.root / "elsewhere" / "Real State").string(); }},
      {"an alias to a missing target: the alias itself",
       [](const Places& p) {
         fs_test::writeFile(p.first(kId), aliasTo(p.root / "gone"));
         fs::create_directories(p.second(kId));
       },
       [](const Places& p) { return p.first(kId).string(); }},
      {"an alias to an alias: one hop only",
       [](const Places& p) {
         fs::create_directories(p.root / "final");
         fs_test::writeFile(p.root / "middle", aliasTo(p.root / "final"));
         fs_test::writeFile(p.first(kId), aliasTo(p.root / "middle"));
       },
       [](const Places& p) { return (p.root / "middle").string(); }},
      {"an alias in the container",
       [](const Places& p) {
         fs::create_directories(p.root / "target");
         fs_test::writeFile(p.second(kId), aliasTo(p.root / "target"));
       },
       [](const Places& p) { return (p.root / "target").string(); }},
      {"Saved Application State is a link to another folder",
       [](const Places& p) {
         fs::create_directories(p.root / "moved" / (kId + ".savedState"));
         fs::create_directories(p.library);
         fs::create_directory_symlink(p.root / "moved", p.savedState());
       },
       [](const Places& p) { return (p.root / "moved" / (kId + ".savedState")).string(); }},
      {"the folder itself is a relative link",
       [](const Places& p) {
         fs::create_directories(p.savedState() / "real");
         fs::create_directory_symlink("real", p.first(kId));
       },
       [](const Places& p) { return (p.savedState() / "real").string(); }},
      {"a dangling link in the first place, the folder in the second",
       [](const Places& p) {
         fs::create_directories(p.savedState());
         fs::create_symlink(p.root / "gone", p.first(kId));
         fs::create_directories(p.second(kId));
       },
       [](const Places& p) { return p.second(kId).string(); }},
      {"a link loop in the first place",
       [](const Places& p) {
         fs::create_directories(p.savedState());
         fs::create_symlink(p.root / "loop-b", p.first(kId));
         fs::create_symlink(p.first(kId), p.root / "loop-b");
       },
       none},
      {"a link loop in the first place, the folder in the second",
       [](const Places& p) {
         fs::create_directories(p.savedState());
         fs::create_symlink(p.root / "loop-b", p.first(kId));
         fs::create_symlink(p.first(kId), p.root / "loop-b");
         fs::create_directories(p.second(kId));
       },
       [](const Places& p) { return p.second(kId).string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    Places places{home.root(), home.library()};
    c.setup(places);
    EXPECT_EQ(lookUp(ustr::fromUtf8(kId)), c.expected(places));
  }
}

// Builds decoy folders first. Without them an identifier that was wrongly accepted would also find
// nothing, and the test would pass for the wrong reason.
TEST(RestoreFolder, IdentifiersThatCouldLeaveTheSavedStateFoldersAreRefused) {
  TempHome home;
  Places p{home.root(), home.library()};
  // Each of these is where one of the identifiers below would lead if it were used as a path.
  fs::create_directories(p.savedState() / ".savedState");
  // Reached by ".", since the suffix brings its own dot: "." + ".savedState". The next folder is
  // the same for "..".
  fs::create_directories(p.savedState() / "..savedState");
  fs::create_directories(p.savedState() / "...savedState");
  // Where "../Other" leads: up from "Saved Application State" into the Library folder.
  fs::create_directories(p.library / "Other.savedState");
  fs::create_directories(p.savedState() / "a" / "b.savedState");
  // For the identifier with a NUL: a system call reads a path only up to the NUL, so
  // "x\0.evil.savedState" would open "x".
  fs::create_directories(p.savedState() / "x");
  // These bytes are U+FFFD in UTF-8, the replacement character that a lenient conversion puts in
  // place of an unpaired surrogate.
  fs::create_directories(p.savedState() / "\xEF\xBF\xBD.savedState");
  // The container path for ".": "Containers/./Data" is the same folder as "Containers/Data".
  fs::create_directories(p.library / "Containers" / "Data" / "Library" / "Saved Application State" /
                         "..savedState");

  // The NUL case passes its length, 7 units, because a string built from the bare literal would
  // stop at the NUL and hold just "x".
  struct {
    const char* name;
    std::u16string identifier;
  } cases[] = {
      {"empty", u""},
      {"a slash", u"/"},
      {"dot", u"."},
      {"dot dot", u".."},
      {"climbing out", u"../Other"},
      {"two components", u"a/b"},
      {"a NUL", std::u16string(u"x\0.evil", 7)},
      {"an unpaired surrogate", std::u16string(1, char16_t(0xD800))},
      {"an unpaired low surrogate", std::u16string(1, char16_t(0xDC00))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookUp(c.identifier), "(none)") << c.name;
  }
  EXPECT_FALSE(NSURLAdditions::restoreFolderForApp(nullptr));
  // A well-formed identifier outside the ASCII range still works.
  fs::create_directories(p.first("org.example.\xF0\x9F\x8E\xB5"));
  // This character is a surrogate pair in UTF-16 (D83C DFB5), so a check that refused every
  // surrogate, not just unpaired ones, would fail here.
  EXPECT_EQ(lookUp(ustr::fromUtf8("org.example.\xF0\x9F\x8E\xB5")),
            p.first("org.example.\xF0\x9F\x8E\xB5").string());
}

}  // namespace
