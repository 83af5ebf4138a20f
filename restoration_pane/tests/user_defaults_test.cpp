// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's preference store on its domain file: round trips, what a read of another kind
// gives, the log lines, and flushes that fail on a full disk or a read-only folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

#include "LethewinUserDefaults.h"
#include "foundation/log.h"
#include "foundation/plist.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

const CFStringRef kKey = cf::string(u"activeApps");

// Reads the environment on each call, so the path follows the home in force at that moment. With
// the variable unset it becomes a bare file name in the working directory.
fs::path domainFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return fs::path(config ? config : "") / (ustr::toUtf8(prefAppDomain->value()) + ".plist");
}

CFTypeRef storedValue() {
  auto dict = cf::as<CFDictionary>(plist::parse(fs_test::readFile(domainFile())));
  return dict ? dict->valueForKey(u"activeApps") : nullptr;
}

// The order of the members matters: the capture writes into the vector, so the vector must be
// built before it and destroyed after it. The capture also holds this object's address, so the
// object must stay where it is.
struct Lines {
  std::vector<std::string> lines;
  LogCapture capture{[this](const std::string& line) { lines.push_back(line); }};
};

TEST(LethewinUserDefaults, DomainIsAReverseDnsName) {
  ASSERT_TRUE(prefAppDomain);
  EXPECT_NE(prefAppDomain->value().find(u'.'), std::u16string::npos);
  // domainFile() uses the domain as a file name, and a slash in it would turn the name into a path
  // with a subfolder.
  EXPECT_EQ(prefAppDomain->value().find(u'/'), std::u16string::npos);
}

TEST(LethewinUserDefaults, RoundTripsAndOneLinePerWrite) {
  TempHome home;
  Lines log;
  // The home is new and nothing has been written, so the key is absent and the read gives null.
  // The empty list written next must read back differently.
  EXPECT_FALSE(LethewinUserDefaults::getArrayFromKey(kKey));

  LethewinUserDefaults::setKeyFromArray(kKey, cf::array());
  CFArrayRef empty = LethewinUserDefaults::getArrayFromKey(kKey);
  ASSERT_TRUE(empty);  // an empty list, not an absent one
  EXPECT_EQ(empty->count(), 0);
  EXPECT_TRUE(CFEqual(storedValue(), cf::array()));

  LethewinUserDefaults::setKeyFromArray(kKey,
                                        cf::stringArray({u"org.example.A", u"org.example.B"}));
  // A write replaces the whole list: afterwards only C is left, with nothing of A and B.
  LethewinUserDefaults::setKeyFromArray(kKey, cf::stringArray({u"org.example.C"}));
  EXPECT_TRUE(
      CFEqual(LethewinUserDefaults::getArrayFromKey(kKey), cf::stringArray({u"org.example.C"})));
  EXPECT_TRUE(CFEqual(storedValue(), cf::stringArray({u"org.example.C"})));
  // Three writes give exactly three lines, so the reads in between must log nothing.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"wrote prefs", "wrote prefs", "wrote prefs"}));
}

TEST(LethewinUserDefaults, OtherKindsUnderTheKeyReadAsNothingUntilAnArrayIsWritten) {
  for (CFTypeRef other : {CFTypeRef(cf::stringFromUtf8("org.example.A")), CFTypeRef(cf::integer(3)),
                          CFTypeRef(cf::dictionary({{u"org.example.A", cf::boolean(true)}}))}) {
    SCOPED_TRACE(ustr::toUtf8(cf::describe(other)));
    TempHome home;
    fs_test::writeFile(domainFile(), *plist::toXml(cf::dictionary({{u"activeApps", other}})));
    EXPECT_FALSE(LethewinUserDefaults::getArrayFromKey(kKey));
    LethewinUserDefaults::setKeyFromArray(kKey, cf::stringArray({u"org.example.A"}));
    EXPECT_TRUE(
        CFEqual(LethewinUserDefaults::getArrayFromKey(kKey), cf::stringArray({u"org.example.A"})));
  }
}

TEST(LethewinUserDefaults, ElementsOfAnyKindPassThrough) {
  TempHome home;
  Lines log;
  // Holds a false, a fraction, raw bytes and nested containers, so a conversion to strings or a
  // dropped element would show. 1.5 is exact in binary, so its text form loses nothing.
  auto mixed = cf::array({cf::stringFromUtf8("org.example.A"), cf::integer(7), cf::boolean(false),
                          cf::dictionary({{u"k", cf::number(1.5)}}),
                          cf::array({cf::stringFromUtf8("nested")}),
                          std::make_shared<const CFData>(std::vector<std::uint8_t>{0, 1, 2})});
  LethewinUserDefaults::setKeyFromArray(kKey, mixed);
  EXPECT_TRUE(CFEqual(storedValue(), mixed));
  EXPECT_TRUE(CFEqual(LethewinUserDefaults::getArrayFromKey(kKey), mixed));
  EXPECT_EQ(log.lines, std::vector<std::string>{"wrote prefs"});
}

// In a private mount namespace: "full|readonly OUT". Writes a first list, makes the
// configuration folder full or read-only, writes a second list and leaves in OUT what the test
// checks: the log lines, the file before and after, and what a read gives afterwards.
fs_test::Child failedFlushChild("failed-flush", [](const std::vector<std::string>& args) {
  if (args.size() != 2) return 100;
  fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::path out = args[1];
  if (args[0] == "full" && ::mount("none", config.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    return 101;
  }
  std::string lines;
  LogCapture capture([&](const std::string& line) { lines += line + "\n"; });
  LethewinUserDefaults::setKeyFromArray(kKey, cf::stringArray({u"org.example.First"}));
  std::string before = fs_test::readFile(domainFile());

  if (args[0] == "full") {
    int fd = ::open((config / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  } else {
    if (::mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) != 0) return 102;
    if (::mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return 103;
    }
  }
  std::vector<std::u16string> many;
  for (int i = 0; i < 200; ++i)
    many.push_back(u"org.example.Second" + ustr::fromUtf8(std::to_string(i)));
  LethewinUserDefaults::setKeyFromArray(kKey, cf::stringArray(many));
  fs_test::writeFile(out / "log.txt", lines);
  fs_test::writeFile(out / "before.plist", before);
  fs_test::writeFile(out / "after.plist", fs_test::readFile(domainFile()));
  CFArrayRef read = LethewinUserDefaults::getArrayFromKey(kKey);
  fs_test::writeFile(out / "read.txt", read ? std::to_string(read->count()) : "(none)");
  return 0;
});

TEST(LethewinUserDefaults, AFailedFlushIsLoggedAndLeavesTheOldFileWhole) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "mounting a small or read-only folder needs root";
  if (!fs_test::privateMountsUnavailable().empty()) {
    GTEST_SKIP() << "mounting a small or read-only folder " << fs_test::privateMountsUnavailable();
  }
  struct {
    const char* mode;
    const char* reason;
  } cases[] = {{"full", "No space left on device"}, {"readonly", "Read-only file system"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempHome home;
    fs::path out = home.root() / "out";
    fs::create_directories(out);
    ASSERT_EQ(
        fs_test::runInPrivateMounts(fs_test::childCommand("failed-flush", {c.mode, out.string()})),
        0);
    std::string log = fs_test::readFile(out / "log.txt");
    ASSERT_EQ(log.rfind("wrote prefs\n", 0), 0u) << log;
    std::string second = log.substr(std::string("wrote prefs\n").size());
    EXPECT_EQ(second.rfind("could not write prefs: ", 0), 0u) << second;
    EXPECT_NE(second.find(c.reason), std::string::npos) << second;
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;

    std::string before = fs_test::readFile(out / "before.plist");
    EXPECT_EQ(fs_test::readFile(out / "after.plist"), before);
    EXPECT_TRUE(CFEqual(cf::as<CFDictionary>(plist::parse(before))->valueForKey(u"activeApps"),
                        cf::stringArray({u"org.example.First"})));
    // The new list stays in memory, for the next write to store.
    EXPECT_EQ(fs_test::readFile(out / "read.txt"), "200");
    if (std::string(c.mode) == "readonly") {
      EXPECT_EQ(fs_test::readFile(domainFile()), before);  // the folder itself, after the child
      // No temporary file left behind: only the settings file and its writers' lock file.
      std::error_code ec;
      EXPECT_EQ(std::distance(fs::directory_iterator(home.config(), ec), fs::directory_iterator()),
                2);
      EXPECT_TRUE(fs::exists(domainFile().string() + ".lock"));
    }
  }
}

}  // namespace
