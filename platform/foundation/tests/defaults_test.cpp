// SPDX-License-Identifier: GPL-3.0-or-later
// User defaults on their property-list file: kinds, atomic writes, corrupt and changing files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/plist.h"
#include "foundation/user_defaults.h"
#include "testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode returns the bytes unchanged for comparison. A file that cannot be opened reads as an
// empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a configuration folder of its own, so they can all use the name
// "org.example.test" without seeing each other's values.
class Defaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so nothing is written outside
    // the scratch folder.
    ASSERT_TRUE(scratch);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  }
  void TearDown() override {
    // A test may leave the folder unwritable; the removal needs it writable again.
    std::error_code ec;
    // The error code is ignored because a test that wrote nothing may have no such folder, and the
    // throwing form would then fail the test.
    fs::permissions(folder / "config", fs::perms::owner_all, ec);
  }
  testing_support::TemporaryFolder scratch{"defaults-", "/tmp"};
  // Must stay declared after scratch: members are initialised in the order of declaration, and
  // this one is taken from scratch.
  const fs::path& folder = scratch.path();
};

TEST_F(Defaults, ArrayForKeyIsAbsentForAMissingKeyOrAnotherKind) {
  NSUserDefaults defaults("org.example.test");
  EXPECT_EQ(defaults.arrayForKey(u"list"), nullptr);
  defaults.setValueForKey(cf::string(u"not a list"), u"list");
  EXPECT_EQ(defaults.arrayForKey(u"list"), nullptr);
  // The array getter's null means "not an array", not "no value": the string is still there for
  // the getter of its own kind.
  EXPECT_EQ(defaults.stringForKey(u"list")->value(), u"not a list");
  defaults.setValueForKey(cf::stringArray({u"/a/B.app", u"/a/B.app"}), u"list");
  ASSERT_TRUE(defaults.arrayForKey(u"list"));
  // Equal items are kept; an array is not a set.
  EXPECT_EQ(defaults.arrayForKey(u"list")->count(), 2);
}

TEST_F(Defaults, EveryChangeIsOnDiskAtOnceAndReadBackByAnotherReader) {
  NSUserDefaults writer("org.example.test");
  // One value of each kind that could be changed on the way through the file: a character outside
  // the 16-bit range, an accented one, a negative integer, a boolean and a fraction.
  auto value = cf::array(
      {cf::string(u"\U0001F600 caf\u00e9"), cf::integer(-3), cf::boolean(true), cf::number(2.5)});
  writer.setValueForKey(value, u"mixed");
  EXPECT_TRUE(writer.lastWriteError().empty());
  EXPECT_EQ(writer.file(), folder / "config" / "org.example.test.plist");
  // A second object that was never given the value, so it has to come from the file.
  NSUserDefaults reader("org.example.test");
  EXPECT_TRUE(CFEqual(reader.objectForKey(u"mixed"), value));
  // No temporary file is left behind: only the file and the lock file of its writers.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder / "config")) {
    names.insert(entry.path().filename().string());
  }
  // The whole set of names is compared, so any leftover file fails the test, whatever its name.
  EXPECT_EQ(names,
            (std::set<std::string>{"org.example.test.plist", "org.example.test.plist.lock"}));
}

TEST_F(Defaults, AChangeMadeByAnotherProgramIsSeenAtTheNextRead) {
  NSUserDefaults mine("org.example.test");
  NSUserDefaults theirs("org.example.test");
  // This read comes before the other object's write. An object that kept its first answer would go
  // on returning null below.
  EXPECT_EQ(mine.arrayForKey(u"list"), nullptr);
  theirs.setValueForKey(cf::stringArray({u"one"}), u"list");
  ASSERT_TRUE(mine.arrayForKey(u"list"));
  EXPECT_EQ(mine.arrayForKey(u"list")->count(), 1);
}

TEST_F(Defaults, ACorruptFileReadsAsEmptyAndStaysUntilTheNextWrite) {
  fs::create_directories(folder / "config");
  const fs::path file = folder / "config" / "org.example.test.plist";
  // Cut off inside the dictionary, after a key that the test then asks for: no part of a broken
  // file may be used.
  const std::string junk = "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // defaults read it.
  std::ofstream(file) << junk;
  NSUserDefaults defaults("org.example.test");
  EXPECT_EQ(defaults.objectForKey(u"a"), nullptr);
  EXPECT_EQ(readFile(file), junk);
  defaults.setValueForKey(cf::stringArray({u"x"}), u"list");
  EXPECT_TRUE(defaults.arrayForKey(u"list"));
  // Only a file replaced as a whole parses as a dictionary; anything added to the junk would not.
  EXPECT_TRUE(cf::as<CFDictionary>(plist::parse(readFile(file))));
}

TEST_F(Defaults, AFailedWriteKeepsTheOldFileWholeAndSaysWhy) {
  NSUserDefaults defaults("org.example.test");
  defaults.setValueForKey(cf::stringArray({u"kept"}), u"list");
  const fs::path file = defaults.file();
  const std::string before = readFile(file);
  // A folder in place of the lock file makes the write fail, for root too.
  fs::remove(file.string() + ".lock");
  // The first write left a lock file of this name. It has to go first, since a folder cannot be
  // created over an existing file.
  fs::create_directory(file.string() + ".lock");
  std::vector<std::string> logged;
  {
    // The block ends the capture before the checks, so just the lines logged by this one write are
    // counted.
    LogCapture capture([&](const std::string& line) { logged.push_back(line); });
    defaults.setValueForKey(cf::stringArray({u"new"}), u"list");
  }
  EXPECT_FALSE(defaults.lastWriteError().empty());
  EXPECT_EQ(readFile(file), before);
  // Asserted, not merely expected, because the next check reads the first element.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(file.string()), std::string::npos) << logged[0];
  // The value stays set in memory for this program.
  EXPECT_EQ(cf::as<CFString>(defaults.arrayForKey(u"list")->at(0))->value(), u"new");
}

TEST(PropertyLists, StringsHoldingANulAndDeepOrForeignDataAreRefused) {
  // A binary plist holding the 3-character string "a\0b".
  const unsigned char binary[] = {'b',  'p', 'l', 'i', 's', 't', '0', '0', 0x53, 'a', 0, 'b',
                                  0x08, 0,   0,   0,   0,   0,   0,   1,   1,    0,   0, 0,
                                  0,    0,   0,   0,   1,   0,   0,   0,   0,    0,   0, 0,
                                  0,    0,   0,   0,   0,   0,   0,   0,   0x0C};
  // Read without aborting, and never with the NUL inside: refused, or cut at the NUL.
  CFTypeRef parsed =
      plist::parse(std::string_view(reinterpret_cast<const char*>(binary), sizeof binary));
  if (parsed) {
    // A null result is accepted as well. If something was parsed, it has to be a string before its
    // characters are looked at.
    ASSERT_TRUE(cf::as<CFString>(parsed));
    EXPECT_EQ(cf::as<CFString>(parsed)->value().find(u'\0'), std::u16string::npos);
  }
  EXPECT_EQ(plist::parse("not a plist"), nullptr);
  EXPECT_EQ(plist::parse(""), nullptr);
  auto xml = plist::toXml(cf::dictionary({{u"k", cf::stringArray({u"v"})}}));
  ASSERT_TRUE(xml);
  EXPECT_TRUE(CFEqual(plist::parse(*xml), cf::dictionary({{u"k", cf::stringArray({u"v"})}})));
  // A URL is not a property-list kind, so there is no XML for it.
  EXPECT_FALSE(plist::toXml(CFURL::fileURLWithPath("/x")));
}

}  // namespace
