// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of property-list value through a write and a read, binary lists of every kind and
// shape, and what the writer refuses because it would not read back the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/plist.h"
#include "foundation/ustring.h"
#include "plist_bytes.h"

namespace {

using namespace plist_test;

// Sends values of each kind through the XML writer and back through the reader, reads binary lists
// assembled by hand, and checks which input and which values are refused. The reader and the
// writer are held to one rule: a value comes back equal and of the same type, or there is no
// result. Refusals are tested with the failure text where the reason matters, so that a case
// cannot pass by failing for another cause. This helper turns values into UTF-8 text for traces
// and messages.
std::string describe(const CFTypeRef& value) { return ustr::toUtf8(cf::describe(value)); }

// Copies the bit pattern rather than converting the number, then puts the highest byte first
// whatever the host's byte order. For example, -0.25 gives BF D0 followed by six zero bytes.
std::string doubleBits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bigEndian(bits, 8);
}

TEST(PropertyListKinds, EachKindComesBackUnchangedFromXml) {
  std::vector<std::uint8_t> bytes;
  // Holds every byte value once. The length 256 is 85 * 3 + 1, so its base64 text also ends in
  // padding.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  const double inf = std::numeric_limits<double>::infinity();
  // Dates count seconds from the start of 2001, negative before it. The numbers include negative
  // zero, the smallest double above zero and both ends of the signed and unsigned ranges. The
  // CF$UID dictionary holds a string and so stays a dictionary; with an integer the writer refuses
  // it, as a later test shows.
  std::vector<CFTypeRef> values = {
      cf::date(0),
      cf::date(-1e9),
      cf::date(1.5),
      cf::date(123456789.123456789),
      cf::date(-63113904000.0),    // 0001-01-01
      cf::date(252423993599.999),  // the last millisecond of 9999
      cf::data({}),
      cf::data(bytes),
      cf::data({0xFF}),
      cf::number(0.1),
      cf::number(1e300),
      cf::number(-0.0),
      cf::number(5e-324),
      cf::number(2.0),
      cf::number(inf),
      cf::number(-inf),
      cf::integer(INT64_MIN),
      cf::integer(INT64_MAX),
      cf::integer(-1),
      cf::unsignedInteger(std::uint64_t{1} << 63),
      cf::unsignedInteger(UINT64_MAX),
      cf::uid(0),
      cf::uid(std::uint64_t{1} << 40),
      cf::string(u""),
      cf::string(u"a & b < c > d ]]>"),
      cf::string(u" \r\n\t\x01 edge "),
      cf::string(u"\U0001F600 caf\u00e9"),
      cf::boolean(true),
      cf::boolean(false),
      cf::array(),
      cf::dictionary(),
      cf::dictionary({{u"CF$UID", cf::string(u"not an integer")}}),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(describe(value));
    // Each value is tried both under a key and twice inside an array, so both kinds of container
    // have to carry it.
    auto xml = plist::toXml(cf::dictionary({{u"k", value}, {u"list", cf::array({value, value})}}));
    ASSERT_TRUE(xml);
    auto back = cf::as<CFDictionary>(plist::parse(*xml));
    ASSERT_TRUE(back) << *xml;
    // The type is compared apart from the value, so a value that changed its kind on the way is
    // reported as such.
    EXPECT_EQ(CFGetTypeID(back->valueForKey(u"k")), CFGetTypeID(value));
    EXPECT_TRUE(CFEqual(back->valueForKey(u"k"), value)) << *xml;
    EXPECT_TRUE(CFEqual(back->valueForKey(u"list"), cf::array({value, value})));
  }
  // NaN is not equal to itself, so it cannot stand in the table above, which relies on CFEqual.
  auto nan = cf::as<CFNumber>(plist::parse(*plist::toXml(cf::number(std::nan("")))));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->doubleValue()));
  // Unsigned values inside the signed range are the same number as the signed ones.
  EXPECT_TRUE(CFEqual(cf::unsignedInteger(5), cf::integer(5)));
  // Both have all 64 bits set; only the sign tells them apart.
  EXPECT_FALSE(CFEqual(cf::unsignedInteger(UINT64_MAX), cf::integer(-1)));
  EXPECT_EQ(describe(cf::date(1.5)), "2001-01-01 00:00:01.500000 +0000");
}

TEST(PropertyListKinds, BinaryListsOfEveryKindAreRead) {
  // Object 0 refers to objects 1 to 12. Object 13 is only the key of the dictionary, whose value
  // is object 3, the integer 255, so that object is used in two places. The float, 0x3FC00000, has
  // to widen to exactly 1.5. The 20-character key exceeds the 14 that fit in a marker, so its
  // count follows as an 8-byte integer.
  std::string list = binaryList({
      container(0xA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "\x08", "\x09", "\x10\xFF",
      "\x13" + bigEndian(static_cast<std::uint64_t>(-7), 8),
      "\x14" + bigEndian(0, 8) + bigEndian(UINT64_MAX, 8),
      "\x22" + bigEndian(0x3FC00000, 4),  // 1.5 as a float
      "\x23" + doubleBits(0.1),
      "\x33" + doubleBits(-0.25),  // a date with a fraction
      marker(0x4, 3) + std::string("\x00\x01\x02", 3), utf16(u"\U0001F600"),
      std::string("\x81\x01\x00", 3),                        // UID 256
      container(0xD, {13, 3}), ascii(std::string(20, 'x')),  // a marker with an extended count
  });
  auto array = cf::as<CFArray>(plist::parse(list));
  ASSERT_TRUE(array);
  std::vector<CFTypeRef> expected = {
      cf::boolean(false),
      cf::boolean(true),
      cf::integer(255),
      cf::integer(-7),
      cf::unsignedInteger(UINT64_MAX),
      cf::number(1.5),
      cf::number(0.1),
      cf::date(-0.25),
      cf::data({0, 1, 2}),
      cf::string(u"\U0001F600"),
      cf::uid(256),
      cf::dictionary({{std::u16string(20, u'x'), cf::integer(255)}})};
  // The counts must agree before the loop indexes both lists side by side.
  ASSERT_EQ(array->count(), static_cast<CFIndex>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(CFEqual(array->items()[i], expected[i]))
        << i << ": " << describe(array->items()[i]);
  }
  // Written as XML, every value reads back the same.
  EXPECT_TRUE(CFEqual(plist::parse(*plist::toXml(array)), array));
}

TEST(PropertyListKinds, DamagedOrHostileBinaryListsAreRefusedWithAReason) {
  // The layout fixes the positions used below: header at 0 to 7, the array at 8, the string at 10,
  // two 1-byte offsets at 12 and the 32-byte trailer at 14, 46 bytes in all.
  std::string good = binaryList({container(0xA, {1}), ascii("x")});
  // Changes one byte in a copy of the good list. Position size - 34 is 12, the offset of the top
  // object, and size - 26 is 20, the trailer byte that holds the offset size.
  auto damaged = [&](std::size_t at, char byte) {
    std::string copy = good;
    copy[at] = byte;
    return copy;
  };
  // 40 levels of arrays holding the level below twice: 2^40 values once written out.
  std::vector<std::string> doubling;
  for (std::uint64_t i = 0; i < 40; ++i) doubling.push_back(container(0xA, {i + 1, i + 1}));
  // The innermost value is a plain true. The file itself stays tiny, 40 arrays of 3 bytes and this
  // one byte, so its size gives no hint of how far it expands.
  doubling.push_back("\x09");
  struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"an array holding itself", binaryList({container(0xA, {0})}), "contains itself"},
      {"a reference past the objects", binaryList({container(0xA, {5})}), "does not hold"},
      {"an offset into the header", damaged(good.size() - 32 - 2, 2), "outside"},
      {"an offset size of 0", damaged(good.size() - 32 + 6, 0), "trailer"},
      {"an array longer than the file", damaged(8, '\xAF'), "length"},
      {"a string longer than the file", binaryList({marker(0x5, 200) + "x"}), "outside"},
      {"a null", binaryList({std::string(1, '\0')}), "null"},
      {"a set", binaryList({container(0xC, {})}), "set"},
      {"an integer beyond 64 bits", binaryList({"\x14" + bigEndian(1, 8) + bigEndian(0, 8)}),
       "64 bits"},
      {"a date that is not a number", binaryList({"\x33" + doubleBits(std::nan(""))}), "date"},
      {"values shared into billions", binaryList(doubling), "values"},
      {"only a header", "bplist00", "short"},
      {"another version", "bplist15" + good.substr(8), "version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    EXPECT_EQ(plist::parse(c.bytes, &failure), nullptr);
    // The reason must match as well, because most damaged lists could be refused for more than one
    // cause.
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
  }
  // Shared values that stay few are fine, and are the same value at each place.
  auto shared = cf::as<CFArray>(plist::parse(binaryList({container(0xA, {1, 1}), ascii("s")})));
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->items()[0], shared->items()[1]);
  // Every cut of a good list is refused, never read past its end.
  std::string longer = binaryList({container(0xD, {1, 2}), ascii("key"), utf16(u"value")});
  // The trailer is the last 32 bytes, so every cut of 32 bytes or more makes the reader take
  // shifted bytes for it. Shorter cuts, the empty input among them, cannot hold a trailer at all.
  for (std::size_t n = 0; n < longer.size(); ++n) {
    EXPECT_EQ(plist::parse(longer.substr(0, n)), nullptr) << n;
  }
}

TEST(PropertyListKinds, TheWriterRefusesWhatWouldNotReadBackTheSame) {
  // Each value can be built in memory but has no XML form that would read back equal. The date
  // 1e15 lies some 30 million years ahead, and the explicit length 3 keeps the NUL inside the key.
  struct {
    const char* what;
    CFTypeRef value;
  } cases[] = {
      {"a lone surrogate", cf::string(u"a\xD800")},
      {"a NUL in a key", cf::dictionary({{std::u16string(u"a\0b", 3), cf::integer(1)}})},
      {"a key with a lone surrogate", cf::dictionary({{u"\xDFFF", cf::integer(1)}})},
      {"a date that is not a number", cf::date(std::nan(""))},
      {"a date after the year 9999", cf::date(1e15)},
      {"a dictionary that reads as a UID", cf::dictionary({{u"CF$UID", cf::integer(1)}})},
      {"a URL", CFURL::fileURLWithPath("/x")},
      {"an absent value in an array", cf::array({nullptr})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    EXPECT_FALSE(plist::toXml(c.value, &failure));
    EXPECT_FALSE(failure.empty());
  }
  CFTypeRef deep = cf::boolean(true);
  // The loop runs kMaxDepth + 1 times, so the value is nested one array deeper than the limit.
  for (int i = 0; i <= plist::kMaxDepth; ++i) deep = cf::array({deep});
  EXPECT_FALSE(plist::toXml(deep));
}

TEST(PropertyListKinds, XmlShapesThatLibplistWouldChangeAreRefused) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // The unclosed comment also swallows the "</plist>" added below, and the last body has a date
  // element without any text.
  for (const char* body : {
           "<dict><key>a</key><true/><key>a</key><false/></dict>",  // one kept silently
           "<array><key>a</key></array>",                           // read as a string
           "<string>a</string><!-- unclosed",
           "<dict><key>x</key><date/></dict>",
       }) {
    SCOPED_TRACE(body);
    EXPECT_EQ(plist::parse(head + body + "</plist>"), nullptr);
  }
  // Comments, a document type and attributes holding ">" are no nesting.
  CFTypeRef fine = plist::parse(
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist version=\">1\">"
      "<!-- <array> --><dict><key>k</key><integer>1</integer></dict></plist>");
  // The input puts an <array> tag inside a comment and a ">" inside both a quoted attribute and
  // the document type. A depth scan that ended each tag at the first ">" or counted the commented
  // tag would lose its place.
  EXPECT_TRUE(CFEqual(fine, cf::dictionary({{u"k", cf::integer(1)}})));
}

}  // namespace
