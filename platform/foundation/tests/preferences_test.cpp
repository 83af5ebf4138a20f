// SPDX-License-Identifier: GPL-3.0-or-later
// Preference domains of the current user on their settings files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/plist.h"
#include "foundation/preferences.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

// Sets, reads and synchronizes preference values inside a temporary home and compares them with
// the domain's file. A set value is visible to readers at once but reaches the file only on a
// synchronize, so the tests check the two separately. Each test creates its TempHome before it
// touches a preference, so that the files lie in that home.
const CFStringRef kDomain = cf::string(u"org.example.Prefs");

CFTypeRef storedValue(const fs::path& file, const std::u16string& key) {
  auto dict = cf::as<CFDictionary>(plist::parse(fs_test::readFile(file)));
  return dict ? dict->valueForKey(key) : nullptr;
}

// Fixes the user and host pair that the preferences accept; the last test shows two other pairs
// being refused.
bool synchronize(const CFStringRef& domain, std::string* failure = nullptr) {
  return CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost,
                                  failure);
}

TEST(Preferences, SetValuesReachTheDomainFileOnSynchronize) {
  TempHome home;
  fs::path file = home.config() / "org.example.Prefs.plist";
  auto key = cf::string(u"list");
  auto list = cf::stringArray({u"a", u"b"});
  CFPreferencesSetAppValue(key, list, kDomain);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(CFPreferencesCopyAppValue(key, kDomain), list);  // the very value, held in memory
  std::string failure;
  ASSERT_TRUE(synchronize(kDomain, &failure)) << failure;
  EXPECT_TRUE(CFEqual(storedValue(file, u"list"), list));
  EXPECT_EQ(fs_test::permissions(file) & 077, 0);

  CFPreferencesSetAppValue(key, nullptr, kDomain);
  ASSERT_TRUE(synchronize(kDomain));
  EXPECT_FALSE(storedValue(file, u"list"));
  EXPECT_FALSE(CFPreferencesCopyAppValue(key, kDomain));
}

TEST(Preferences, ReadsWhatAnotherWriterLeftAndNeverWritesWithoutChanges) {
  TempHome home;
  fs::path file = home.config() / "org.example.Other.plist";
  auto domain = cf::string(u"org.example.Other");
  std::string original = *plist::toXml(cf::dictionary({{u"kept", cf::integer(7)}}));
  fs_test::writeFile(file, original);
  // A synchronize before anything was read or set must not replace the file with nothing.
  ASSERT_TRUE(synchronize(domain));
  EXPECT_EQ(fs_test::readFile(file), original);
  EXPECT_TRUE(CFEqual(CFPreferencesCopyAppValue(cf::string(u"kept"), domain), cf::integer(7)));

  // A different size, so that the change shows even within one tick of the file clock.
  fs_test::writeFile(file, *plist::toXml(cf::dictionary({{u"kept", cf::integer(123456789)}})));
  EXPECT_TRUE(
      CFEqual(CFPreferencesCopyAppValue(cf::string(u"kept"), domain), cf::integer(123456789)));
}

TEST(Preferences, DomainNamesThatAreNoFileNameNeverReachTheDisk) {
  TempHome home;
  fs_test::writeFile(home.root() / "evil.plist",
                     *plist::toXml(cf::dictionary({{u"k", cf::integer(1)}})));
  auto key = cf::string(u"k");
  for (std::u16string name :
       {std::u16string(u""), std::u16string(u"."), std::u16string(u".."),
        std::u16string(u"../evil"), std::u16string(u"a/b"), std::u16string(u"evil\0x", 6)}) {
    SCOPED_TRACE(ustr::toUtf8(name));
    auto domain = cf::string(name);
    EXPECT_FALSE(CFPreferencesCopyAppValue(key, domain));
    CFPreferencesSetAppValue(key, cf::integer(2), domain);
    std::string failure;
    EXPECT_FALSE(synchronize(domain, &failure));
    EXPECT_NE(failure.find("not a preference domain"), std::string::npos) << failure;
  }
  EXPECT_FALSE(CFPreferencesCopyAppValue(key, nullptr));
  EXPECT_TRUE(CFEqual(storedValue(home.root() / "evil.plist", u"k"), cf::integer(1)));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(home.config(), ec));
}

TEST(Preferences, SynchronizeReportsWhatFailed) {
  TempHome home;
  std::string failure;
  CFPreferencesSetAppValue(cf::string(u"k"), cf::integer(1), kDomain);
  EXPECT_FALSE(
      CFPreferencesSynchronize(kDomain, kCFPreferencesAnyUser, kCFPreferencesAnyHost, &failure));
  EXPECT_NE(failure.find("current user"), std::string::npos) << failure;
  EXPECT_FALSE(CFPreferencesSynchronize(kDomain, kCFPreferencesCurrentUser,
                                        kCFPreferencesCurrentHost, &failure));

  // A configuration folder that cannot be created: the value stays set for the next attempt.
  fs_test::writeFile(home.root() / "not-a-folder", "");
  ::setenv("XDG_CONFIG_HOME", (home.root() / "not-a-folder" / "config").c_str(), 1);
  CFPreferencesSetAppValue(cf::string(u"k"), cf::integer(2), kDomain);
  EXPECT_FALSE(synchronize(kDomain, &failure));
  EXPECT_NE(failure.find("not-a-folder"), std::string::npos) << failure;
  EXPECT_TRUE(CFEqual(CFPreferencesCopyAppValue(cf::string(u"k"), kDomain), cf::integer(2)));
}

}  // namespace
