// SPDX-License-Identifier: GPL-3.0-or-later
// Property-list input that once aborted, overflowed the stack or came back changed: each is read
// back unchanged or refused, and never takes the reader down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/bundle.h"
#include "foundation/plist.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"
#include "plist_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace plist_test;

// Feeds hand-built XML and binary lists to the plist reader and checks that each comes back with
// the same value or is refused as null. Most tests pair the refused inputs with a close relative
// that must still be read, so a reader that refused everything would fail too. Binary input comes
// from the helpers in plist_bytes.h, XML input from this head followed by a body. The head leaves
// the plist element open, so a caller has to append "</plist>" itself.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

CFTypeRef parse(const std::string& bytes) { return plist::parse(bytes); }

// The value after a write and a second read, or absent when either refused it.
CFTypeRef roundTrip(const CFTypeRef& value) {
  // The writer may refuse, so its result is tested before it is dereferenced; null then stands for
  // a refusal on either side.
  auto xml = plist::toXml(value);
  return xml ? parse(*xml) : nullptr;
}

// A dictionary whose one key holds U+0000, the 89-byte kind of file that aborted libplist.
std::string nulKeyDictionary() {
  // Object 0 is the dictionary, 1 its key and 2 its value. The explicit length 11 (6 + 1 + 4) is
  // needed because a string built from the bare literal would stop at the NUL after "Bundle".
  return binaryList({container(0xD, {1, 2}), utf16(std::u16string(u"Bundle\0Name", 11)),
                     ascii("org.example.Crash")});
}

// Dictionary references list all keys first: {1, 2, 3, 4} pairs key 1 with value 3 and key 2 with
// value 4, so "a" holds "real" and "a\0b" holds "impostor". In {1, 1, 2, 3} both keys are the same
// object. The bytes 10 05 are the integer 5 standing where a key belongs.
TEST(PropertyListInput, KeysTheReaderCannotKeepApartRefuseTheFile) {
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a key holding U+0000", nulKeyDictionary()},
      // "a\0b" would be cut to "a" and replace the real "a".
      {"an ASCII key a\\0b beside a",
       binaryList({container(0xD, {1, 2, 3, 4}), ascii("a"), ascii(std::string("a\0b", 3)),
                   ascii("real"), ascii("impostor")})},
      // Two unpaired surrogates would both become U+FFFD.
      {"keys differing in a lone surrogate",
       binaryList({container(0xD, {1, 2, 3, 4}), utf16(u"k\xD800"), utf16(u"k\xD801"), ascii("one"),
                   ascii("two")})},
      {"a string value with a lone surrogate", binaryList({utf16(u"\xDC00x")})},
      {"one key twice",
       binaryList({container(0xD, {1, 1, 2, 3}), ascii("k"), ascii("one"), ascii("two")})},
      {"a key that is no string", binaryList({container(0xD, {1, 2}), "\x10\x05", ascii("v")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Null means the whole file is refused; a dictionary that merely lacks the bad entry would
    // fail here.
    EXPECT_EQ(parse(c.bytes), nullptr);
  }
  // The same shapes with plain keys are read, so the refusals above are about the keys.
  auto plain =
      cf::as<CFDictionary>(parse(binaryList({container(0xD, {1, 2, 3, 4}), ascii("a"),
                                             utf16(u"k\xD83D\xDE00"), ascii("x"), ascii("y")})));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->entries().size(), 2u);
  // D83D DE00 is a proper surrogate pair, U+1F600, so it must be kept where the lone halves above
  // are refused. Finding "y" under it also confirms that the second key goes with the second
  // value.
  EXPECT_TRUE(CFEqual(plain->valueForKey(u"k\xD83D\xDE00"), cf::string(u"y")));
}

TEST(PropertyListInput, AnInformationListWithANulKeyIsSkippedByTheLookup) {
  fs_test::TempHome home;
  fs::path apps = home.home() / "Applications";
  fs_test::writeFile(apps / "Crash.app" / "Contents" / "Info.plist", nulKeyDictionary());
  fs_test::writeFile(apps / "Good.app" / "Contents" / "Info.plist",
                     kXmlHead +
                         "<dict><key>CFBundleIdentifier</key><string>org.example.Good</string>"
                         "</dict></plist>");
  auto good = NSBundle::bundleWithIdentifier(u"org.example.Good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->bundlePath(), (apps / "Good.app").string());
  EXPECT_FALSE(NSBundle::bundleWithIdentifier(u"org.example.Crash"));
}

TEST(PropertyListInput, DeepNestingIsRefusedWithoutRecursion) {
  // 90,000 nested arrays in binary (under the size cap of information lists)...
  std::vector<std::string> objects;
  // Object i refers to object i + 1 and the last array is empty. Indexes above 65535 need the
  // 4-byte references, and the same size has to be given to binaryList for the trailer. Nearly
  // every object takes 5 bytes plus a 4-byte offset, about 810,000 bytes in all, which stays below
  // the 1 MiB checked next.
  const std::uint64_t levels = 90000;
  for (std::uint64_t i = 0; i < levels; ++i) {
    objects.push_back(i + 1 < levels ? container(0xA, {i + 1}, 4) : container(0xA, {}, 4));
  }
  std::string binary = binaryList(objects, 4);
  EXPECT_LT(binary.size(), 1024u * 1024u);
  EXPECT_EQ(parse(binary), nullptr);
  // ...and 1,000,000 in XML.
  std::string xml = kXmlHead;
  for (int i = 0; i < 1000000; ++i) xml += "<array>";
  // Every array is closed again, so the depth is the only ground for refusing this text.
  for (int i = 0; i < 1000000; ++i) xml += "</array>";
  EXPECT_EQ(parse(xml + "</plist>"), nullptr);

  // The deepest nesting allowed still reads, in both forms.
  std::string allowed = kXmlHead;
  // Exactly kMaxDepth arrays surround the boolean, so the innermost value itself does not count as
  // a level.
  for (int i = 0; i < plist::kMaxDepth; ++i) allowed += "<array>";
  allowed += "<true/>";
  for (int i = 0; i < plist::kMaxDepth; ++i) allowed += "</array>";
  CFTypeRef value = parse(allowed + "</plist>");
  ASSERT_TRUE(value);
  EXPECT_TRUE(CFEqual(roundTrip(value), value));
  objects.resize(static_cast<std::size_t>(plist::kMaxDepth));
  // After the cut the last array would still refer to an object that is gone, so it is replaced by
  // an empty one. That leaves kMaxDepth arrays in all.
  objects.back() = container(0xA, {}, 4);
  EXPECT_TRUE(parse(binaryList(objects, 4)));
}

TEST(PropertyListInput, IntegersFromTwoToThe63rdOnComeBackUnsigned) {
  // The values sit on both sides of the signed limit: 2^63 - 1, 2^63, 2^64 - 1, -2^63 and -1.
  // Comparing decimal text exposes a wrapped value, since 2^64 - 1 kept in a signed integer would
  // print as -1.
  for (const char* text : {"9223372036854775807", "9223372036854775808", "18446744073709551615",
                           "-9223372036854775808", "-1"}) {
    SCOPED_TRACE(text);
    CFTypeRef value = parse(kXmlHead + "<integer>" + text + "</integer></plist>");
    ASSERT_TRUE(value);
    EXPECT_EQ(ustr::toUtf8(cf::describe(value)), text);
    CFTypeRef again = roundTrip(value);
    ASSERT_TRUE(again);
    EXPECT_EQ(ustr::toUtf8(cf::describe(again)), text);
  }
  // In binary, 2^63 is a 16-byte integer.
  CFTypeRef big = parse(binaryList({"\x14" + bigEndian(0, 8) + bigEndian(1ull << 63, 8)}));
  ASSERT_TRUE(big);
  EXPECT_EQ(ustr::toUtf8(cf::describe(big)), "9223372036854775808");
  // 2^63 and -2^63 have the same 64 bits, so equality has to take the sign into account.
  EXPECT_FALSE(CFEqual(big, parse(kXmlHead + "<integer>-9223372036854775808</integer></plist>")));
}

TEST(PropertyListInput, IllFormedUnicodeInXmlIsRefusedNotReplaced) {
  // In order: a byte that UTF-8 never uses, a lead byte without its continuation, an overlong "/",
  // an encoded surrogate U+D800, and U+110000, one past the last code point.
  for (const char* bytes : {"\xFF", "caf\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(parse(kXmlHead + "<string>" + bytes + "</string></plist>"), nullptr);
    EXPECT_EQ(parse(kXmlHead + "<dict><key>" + bytes + "</key><true/></dict></plist>"), nullptr);
  }
  CFTypeRef fine = parse(kXmlHead + "<string>caf\xC3\xA9 \xF0\x9F\x98\x80</string></plist>");
  ASSERT_TRUE(fine);
  EXPECT_TRUE(CFEqual(fine, cf::string(u"caf\u00e9 \U0001F600")));
}

TEST(PropertyListInput, DatesAreReadAndWrittenBack) {
  CFTypeRef value = parse(kXmlHead +
                          "<array><date>2020-05-01T10:00:00Z</date>"
                          "<date>1900-01-01T00:00:00Z</date><date>2200-12-31T23:59:59Z</date>"
                          "</array></plist>");
  ASSERT_TRUE(value);
  auto xml = plist::toXml(value);
  ASSERT_TRUE(xml);
  for (const char* date :
       {"2020-05-01T10:00:00Z", "1900-01-01T00:00:00Z", "2200-12-31T23:59:59Z"}) {
    // The exact text is searched for, so a whole second must be written without a fraction. The
    // years 1900 and 2200 lie outside what a signed 32-bit count of seconds from 1970 can hold.
    EXPECT_NE(xml->find(std::string("<date>") + date + "</date>"), std::string::npos) << *xml;
  }
  EXPECT_TRUE(CFEqual(parse(*xml), value));
  // February 2020 has 29 days and hours end at 23, so a reader that rolled such dates over into
  // the next day or month would fail here.
  for (const char* bad : {"garbage", "2020-02-30T00:00:00Z", "2020-05-01T24:00:00Z", ""}) {
    EXPECT_EQ(parse(kXmlHead + "<date>" + bad + "</date></plist>"), nullptr) << bad;
  }
}

}  // namespace
