// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files shared by processes and damaged by others: concurrent writers lose nothing, an
// unreadable file is kept aside before it is replaced, and stale temporary files go away.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/plist.h"
#include "foundation/plist_store.h"
#include "foundation/preferences.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"
#include "plist_bytes.h"

// Runs settings writers in this process and in child processes, then parses the resulting files
// directly to see what survived. The child steps are registered as fstest::Child objects; main
// hands its arguments to runChild first, so a spawned process runs one step instead of the tests.
// runTogether starts such children and releases them through a flag file. The children get this
// environment, so they resolve the same temporary home as the test that started them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

// Leaves the plist element open; the text that follows has to close it, except where a broken file
// is wanted.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// Polls until the flag file exists, so whoever starts a waiting step has to create that file. The
// short pause keeps the waiting processes from starting far apart.
void waitForStart(const std::string& flag) {
  while (::access(flag.c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Sets and synchronizes one key at a time in a preference domain: KEY-PREFIX COUNT START-FLAG.
fs_test::Child setKeys("set-keys", [](const std::vector<std::string>& args) {
  if (args.size() != 3) return 100;
  waitForStart(args[2]);
  auto domain = cf::string(u"org.example.Shared");
  for (int i = 0; i < std::stoi(args[1]); ++i) {
    CFPreferencesSetAppValue(cf::string(ustr::fromUtf8(args[0] + std::to_string(i))),
                             cf::integer(i), domain);
    std::string failure;
    if (!CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost,
                                  &failure)) {
      std::fprintf(stderr, "%s\n", failure.c_str());
      return 1;
    }
  }
  return 0;
});

// Appends entries to one list of the user defaults, as the ignored-applications list is kept:
// ENTRY-PREFIX COUNT START-FLAG.
fs_test::Child appendEntries("append", [](const std::vector<std::string>& args) {
  if (args.size() != 3) return 100;
  waitForStart(args[2]);
  NSUserDefaults defaults("org.example.Shared");
  for (int i = 0; i < std::stoi(args[1]); ++i) {
    std::vector<CFTypeRef> items;
    if (auto list = defaults.arrayForKey(u"list")) items = list->items();
    items.push_back(cf::string(ustr::fromUtf8(args[0] + std::to_string(i))));
    defaults.setValueForKey(cf::array(std::move(items)), u"list");
    if (!defaults.lastWriteError().empty()) return 1;
  }
  return 0;
});

// Sets one value in the user defaults of a domain and fails when the write did: DOMAIN.
fs_test::Child setOne("set-one", [](const std::vector<std::string>& args) {
  if (args.size() != 1) return 100;
  NSUserDefaults defaults(args[0]);
  defaults.setValueForKey(cf::string(u"new"), u"other");
  std::printf("%s", defaults.lastWriteError().c_str());
  return defaults.lastWriteError().empty() ? 0 : 1;
});

// Runs two child steps at the same moment and returns their exit statuses.
std::vector<int> runTogether(const std::vector<std::vector<std::string>>& commands,
                             const fs::path& startFlag) {
  std::vector<pid_t> pids;
  for (const auto& command : commands) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
      pids.push_back(pid);
    }
  }
  fs_test::writeFile(startFlag, "");
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}

CFDictionaryRef storedDictionary(const fs::path& file) {
  return cf::as<CFDictionary>(plist::parse(fs_test::readFile(file)));
}

TEST(SettingsFile, TwoProcessesWritingAtOnceLoseNoKeyAndNoEntry) {
  TempHome home;
  const fs::path file = home.config() / "org.example.Shared.plist";
  auto statuses =
      runTogether({fs_test::childCommand("set-keys", {"a", "500", (home.root() / "go1").string()}),
                   fs_test::childCommand("set-keys", {"b", "500", (home.root() / "go1").string()})},
                  home.root() / "go1");
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  auto stored = storedDictionary(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->entries().size(), 1000u);
  for (int i = 0; i < 500; ++i) {
    for (const char* prefix : {"a", "b"}) {
      auto key = ustr::fromUtf8(prefix + std::to_string(i));
      EXPECT_TRUE(CFEqual(stored->valueForKey(key), cf::integer(i))) << ustr::toUtf8(key);
    }
  }

  statuses =
      runTogether({fs_test::childCommand("append", {"x", "300", (home.root() / "go2").string()}),
                   fs_test::childCommand("append", {"y", "300", (home.root() / "go2").string()})},
                  home.root() / "go2");
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  stored = storedDictionary(file);
  ASSERT_TRUE(stored);
  auto list = cf::as<CFArray>(stored->valueForKey(u"list"));
  ASSERT_TRUE(list);
  std::set<std::string> entries;
  for (const auto& item : list->items()) entries.insert(ustr::toUtf8(cf::describe(item)));
  EXPECT_EQ(list->count(), 600);
  EXPECT_EQ(entries.size(), 600u);
  // Each process's own entries stay in the order it added them.
  for (const char* prefix : {"x", "y"}) {
    int next = 0;
    for (const auto& item : list->items()) {
      if (ustr::toUtf8(cf::describe(item)) == prefix + std::to_string(next)) ++next;
    }
    EXPECT_EQ(next, 300) << prefix;
  }
  // The keys of the first run are all still there.
  EXPECT_EQ(stored->entries().size(), 1001u);
}

TEST(SettingsFile, AValueSetBeforeAnotherWriterIsKeptAtTheNextSynchronize) {
  TempHome home;
  auto domain = cf::string(u"org.example.Late");
  const fs::path file = home.config() / "org.example.Late.plist";
  CFPreferencesSetAppValue(cf::string(u"mine"), cf::integer(1), domain);
  fs_test::writeFile(file, kXmlHead + "<dict><key>theirs</key><integer>2</integer></dict></plist>");
  EXPECT_TRUE(CFEqual(CFPreferencesCopyAppValue(cf::string(u"theirs"), domain), cf::integer(2)));
  EXPECT_TRUE(CFEqual(CFPreferencesCopyAppValue(cf::string(u"mine"), domain), cf::integer(1)));
  ASSERT_TRUE(CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
  auto stored = storedDictionary(file);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(CFEqual(stored->valueForKey(u"mine"), cf::integer(1)));
  EXPECT_TRUE(CFEqual(stored->valueForKey(u"theirs"), cf::integer(2)));
}

TEST(SettingsFile, AFileThatCannotBeReadIsKeptAsideBeforeItIsReplaced) {
  std::string oversized = kXmlHead + "<dict><key>big</key><string>" +
                          std::string(8 * 1024 * 1024, 'x') + "</string></dict></plist>";
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a root that is no dictionary",
       kXmlHead + "<array><string>/Apps/A.app</string></array></plist>"},
      {"text that does not parse", kXmlHead + "<dict><key>blacklistedApps</key>"},
      {"a key holding U+0000",
       plist_test::binaryList({plist_test::container(0xD, {1, 2}),
                               plist_test::utf16(std::u16string(u"a\0b", 3)),
                               plist_test::ascii("x")})},
      {"ill-formed UTF-8", kXmlHead + "<dict><key>k</key><string>\xFF</string></dict></plist>"},
      {"a file beyond the size cap", oversized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    const fs::path file = home.config() / "org.example.Kept.plist";
    fs_test::writeFile(file, c.bytes);
    std::vector<std::string> logged;
    {
      LogCapture capture([&](const std::string& line) { logged.push_back(line); });
      NSUserDefaults defaults("org.example.Kept");
      EXPECT_EQ(defaults.objectForKey(u"anything"), nullptr);
      EXPECT_EQ(fs_test::readFile(file), c.bytes);  // reading leaves it alone
      defaults.setValueForKey(cf::string(u"new"), u"other");
      EXPECT_TRUE(defaults.lastWriteError().empty()) << defaults.lastWriteError();
    }
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(home.config())) {
      if (entry.path().filename().string().starts_with("org.example.Kept.plist.unreadable-")) {
        kept.push_back(entry.path());
      }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs_test::readFile(kept[0]), c.bytes);
    bool toldWhere = false;
    for (const auto& line : logged) toldWhere |= line.find(kept[0].string()) != std::string::npos;
    EXPECT_TRUE(toldWhere) << ::testing::PrintToString(logged);
    auto stored = storedDictionary(file);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(CFEqual(stored->valueForKey(u"other"), cf::string(u"new")));
  }
}

// The fault: writing had no limit and reading refused more than 8 MiB, so one large value made
// the next write set the whole file aside and every other key was lost to every reader.
TEST(SettingsFile, AWriteThatWouldPassTheReadingLimitIsRefusedAndWhatIsStoredStaysReadable) {
  TempHome home;
  const fs::path file = home.config() / "org.example.Large.plist";
  NSUserDefaults defaults("org.example.Large");
  auto set = [&](CFTypeRef v, const std::u16string& k) {
    defaults.setValueForKey(v, k);
    return defaults.lastWriteError().empty();
  };
  ASSERT_TRUE(set(cf::stringArray({u"/Apps/Mail.app"}), u"list"));
  ASSERT_TRUE(set(cf::string(std::u16string(3 << 20, u'a')), u"three"));
  const std::string before = fs_test::readFile(file);
  std::vector<std::string> logged;
  {
    LogCapture capture([&](const std::string& line) { logged.push_back(line); });
    // Too large alone, and too large beside what the file already holds.
    for (std::size_t size : {std::size_t{9} << 20, std::size_t{6} << 20}) {
      SCOPED_TRACE(size);
      EXPECT_FALSE(set(cf::string(std::u16string(size, u'b')), u"big"));
      EXPECT_NE(defaults.lastWriteError().find("8388608"), std::string::npos)
          << defaults.lastWriteError();
      EXPECT_EQ(defaults.objectForKey(u"big"), nullptr);  // not kept in memory either
      EXPECT_EQ(fs_test::readFile(file), before);
    }
  }
  EXPECT_EQ(logged.size(), 2u);
  // The refused value holds up no later write, and another reader sees every key.
  EXPECT_TRUE(set(cf::integer(7), u"later"));
  NSUserDefaults reader("org.example.Large");
  EXPECT_TRUE(CFEqual(reader.objectForKey(u"list"), cf::stringArray({u"/Apps/Mail.app"})));
  EXPECT_TRUE(CFEqual(reader.objectForKey(u"later"), cf::integer(7)));
  CFStringRef three = cf::as<CFString>(reader.objectForKey(u"three"));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->value().size(), std::size_t{3} << 20);
  EXPECT_EQ(reader.objectForKey(u"big"), nullptr);
  for (const auto& entry : fs::directory_iterator(home.config())) {
    EXPECT_EQ(entry.path().string().find("unreadable"), std::string::npos) << entry.path();
  }

  // A file just under the limit is written and read back whole.
  const std::size_t room = PlistStore::kMaxFileSize - fs::file_size(file) - 64;
  ASSERT_TRUE(set(cf::string(std::u16string(room, u'c')), u"fill")) << defaults.lastWriteError();
  EXPECT_LE(fs::file_size(file), PlistStore::kMaxFileSize);
  NSUserDefaults rereader("org.example.Large");
  CFStringRef fill = cf::as<CFString>(rereader.objectForKey(u"fill"));
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->value().size(), room);
  EXPECT_TRUE(CFEqual(rereader.objectForKey(u"later"), cf::integer(7)));

  // A preference domain refuses it at its synchronize; the file keeps what it held.
  auto domain = cf::string(u"org.example.LargeDomain");
  const fs::path domainFile = home.config() / "org.example.LargeDomain.plist";
  CFPreferencesSetAppValue(cf::string(u"kept"), cf::integer(1), domain);
  ASSERT_TRUE(CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
  const std::string domainBefore = fs_test::readFile(domainFile);
  CFPreferencesSetAppValue(cf::string(u"big"), cf::string(std::u16string(9 << 20, u'd')), domain);
  std::string failure;
  EXPECT_FALSE(
      CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost, &failure));
  EXPECT_NE(failure.find("8388608"), std::string::npos) << failure;
  EXPECT_EQ(fs_test::readFile(domainFile), domainBefore);
  NSUserDefaults domainReader("org.example.LargeDomain");
  EXPECT_TRUE(CFEqual(domainReader.objectForKey(u"kept"), cf::integer(1)));
}

TEST(SettingsFile, AFileTheUserCannotReadIsKeptAsideToo) {
  if (!fs_test::isRoot()) GTEST_SKIP() << "making a file the unprivileged user cannot read";
  TempHome home;
  const fs::path file = home.config() / "org.example.Kept.plist";
  const std::string original = kXmlHead + "<dict><key>blacklistedApps</key><array/></dict></plist>";
  fs_test::writeFile(file, original);
  ::chmod(file.c_str(), 0600);
  fs_test::chownTree(home.config(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  std::string output;
  EXPECT_EQ(
      fs_test::runUnprivileged(fs_test::childCommand("set-one", {"org.example.Kept"}), &output), 0)
      << output;
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(home.config())) {
    if (entry.path().string().find(".unreadable-") != std::string::npos) kept.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs_test::readFile(kept[0]), original);
  auto stored = storedDictionary(file);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(CFEqual(stored->valueForKey(u"other"), cf::string(u"new")));
}

TEST(SettingsFile, ADateInTheFileNoLongerCostsTheListAtTheNextWrite) {
  TempHome home;
  const fs::path file = home.config() / "org.example.Dated.plist";
  fs_test::writeFile(file, kXmlHead +
                               "<dict><key>blacklistedApps</key><array><string>/Apps/Mail.app"
                               "</string></array><key>lastRun</key><date>2020-05-01T10:00:00Z"
                               "</date></dict></plist>");
  NSUserDefaults defaults("org.example.Dated");
  defaults.setValueForKey(cf::boolean(true), u"unrelated");
  ASSERT_TRUE(defaults.lastWriteError().empty()) << defaults.lastWriteError();
  std::string written = fs_test::readFile(file);
  EXPECT_NE(written.find("<date>2020-05-01T10:00:00Z</date>"), std::string::npos) << written;
  auto stored = storedDictionary(file);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(
      CFEqual(stored->valueForKey(u"blacklistedApps"), cf::stringArray({u"/Apps/Mail.app"})));
  for (const auto& entry : fs::directory_iterator(home.config())) {
    EXPECT_EQ(entry.path().string().find("unreadable"), std::string::npos) << entry.path();
  }
}

TEST(SettingsFile, TemporaryFilesAreUniqueAndStaleOnesAreRemoved) {
  TempHome home;
  const fs::path file = home.config() / "org.example.Temp.plist";
  // Left by writers that died, one of them in another PID namespace with this process's id.
  fs::create_directories(file.string() + ".tmp." + std::to_string(::getpid()));
  fs_test::writeFile(file.string() + ".tmp.4242", "half a plist");
  fs_test::writeFile(file.string() + ".tmp.Ab12Cd", "");
  fs_test::writeFile(home.config() / "other.plist.tmp.4242", "not ours");
  NSUserDefaults defaults("org.example.Temp");
  defaults.setValueForKey(cf::integer(1), u"k");
  EXPECT_TRUE(defaults.lastWriteError().empty()) << defaults.lastWriteError();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.config())) {
    names.insert(entry.path().filename().string());
  }
  // The folder is none of our files, and the write did not need its name.
  EXPECT_EQ(names,
            (std::set<std::string>{"org.example.Temp.plist", "org.example.Temp.plist.lock",
                                   "org.example.Temp.plist.tmp." + std::to_string(::getpid()),
                                   "other.plist.tmp.4242"}));
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = fs_test::runChild(argc, argv)) return *status;
  testing_support::PrivateRuntimeFolder runtime;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
