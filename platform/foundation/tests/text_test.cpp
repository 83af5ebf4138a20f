// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 text helpers and the value model's text forms.
#include <gtest/gtest.h>

#include "foundation/cftypes.h"
#include "foundation/ustring.h"

namespace {

// Checks the ustr conversions, path helpers and trimming first, then the identifiers, descriptions
// and URLs of the value types, by comparing results with literal expectations. The tests share no
// fixture and can run in any order. Most of the cases sit at edges: ill-formed bytes, lone
// surrogates, trailing slashes, leading dots and null values.
TEST(Text, Utf8RoundTripsAndIllFormedInputBecomesReplacementCharacters) {
  const std::u16string texts[] = {u"", u"plain", u"caf\u00e9", u"\u20ac5", u"\U0001F600 ok"};
  for (const auto& text : texts) EXPECT_EQ(ustr::fromUtf8(ustr::toUtf8(text)), text);
  // U+1F600 takes four bytes in UTF-8 but a surrogate pair in UTF-16, and sizes count code units,
  // hence 2.
  EXPECT_EQ(ustr::fromUtf8("\xF0\x9F\x98\x80").size(), 2u);
  // The literal is split because a hex escape takes in all hex digits that follow, so an unbroken
  // "\xFFb" would be read as one escape.
  EXPECT_EQ(ustr::fromUtf8("a\xFF"
                           "b"),
            u"a\uFFFDb");
  // C0 AF would decode to 0x2F, below the two-byte minimum of 0x80. The decoder then skips a
  // single byte, so AF is met again as a stray continuation byte and gives the second replacement.
  EXPECT_EQ(ustr::fromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(ustr::fromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(ustr::fromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");            // cut short
  EXPECT_EQ(ustr::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, PathOperations) {
  struct Case {
    std::u16string path, last, withoutExtension;
  };
  const Case cases[] = {
      {u"/Applications/Editor.app", u"Editor.app", u"/Applications/Editor"},
      {u"/Applications/Editor.app/", u"Editor.app", u"/Applications/Editor"},
      {u"Editor", u"Editor", u"Editor"},
      {u"/a.b/c", u"c", u"/a.b/c"},
      {u"/x/.hidden", u".hidden", u"/x/.hidden"},
      {u"/x/archive.tar.gz", u"archive.tar.gz", u"/x/archive.tar"},
      {u"/", u"/", u"/"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ustr::lastPathComponent(c.path), c.last);
    EXPECT_EQ(ustr::stringByDeletingPathExtension(c.path), c.withoutExtension);
  }
  EXPECT_EQ(ustr::stringByAppendingPathComponent(u"/System/Sounds", u"Bell"),
            u"/System/Sounds/Bell");
  EXPECT_EQ(ustr::stringByAppendingPathComponent(u"/System/Sounds/", u"/Bell"),
            u"/System/Sounds/Bell");
  EXPECT_EQ(ustr::stringByAppendingPathExtension(u"/s/Bell", u"aiff"), u"/s/Bell.aiff");
}

TEST(Text, TrimmingRemovesWholeCodePointsFromBothEnds) {
  using ustr::CharacterSet;
  EXPECT_EQ(ustr::stringByTrimmingCharactersInSet(u"  a b \n", CharacterSet::whitespaceAndNewline),
            u"a b");
  EXPECT_EQ(ustr::stringByTrimmingCharactersInSet(u"ab.c1", CharacterSet::alphanumeric), u".");
  // U+1D400 is a letter outside the 16-bit range. Trimming unit by unit would meet surrogates,
  // which belong to no set, and would stop at once.
  EXPECT_EQ(
      ustr::stringByTrimmingCharactersInSet(u"\U0001D400.\U0001D400", CharacterSet::alphanumeric),
      u".");
  // A lone surrogate belongs to no set and stays.
  std::u16string lone(1, char16_t(0xDC00));
  EXPECT_EQ(ustr::stringByTrimmingCharactersInSet(lone, CharacterSet::alphanumeric), lone);
}

TEST(Values, TypeIdentifiersAndDescriptions) {
  CFTypeRef text = cf::string(u"Hello");
  CFTypeRef list = cf::stringArray({u"a", u"b"});
  EXPECT_EQ(CFGetTypeID(text), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(list), CFArrayGetTypeID());
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
  // Kinds of the layers above take identifiers of the custom range, each a new one.
  const CFTypeID first = CFRegisterCustomTypeID();
  const CFTypeID second = CFRegisterCustomTypeID();
  EXPECT_GE(first, kCFFirstCustomTypeID);
  EXPECT_GE(second, kCFFirstCustomTypeID);
  EXPECT_NE(first, second);
  EXPECT_EQ(cf::as<CFArray>(text), nullptr);
  EXPECT_EQ(cf::describe(text), u"Hello");
  EXPECT_EQ(cf::describe(nullptr), u"(null)");
  EXPECT_TRUE(CFEqual(list, cf::stringArray({u"a", u"b"})));
  // Two nulls do not count as equal, so callers that accept absent values must test for null
  // themselves.
  EXPECT_FALSE(CFEqual(nullptr, nullptr));
  // An index past the end gives null.
  EXPECT_EQ(cf::as<CFArray>(list)->at(5), nullptr);
}

TEST(Values, FileURLsCarryTheirPathAndOtherURLsAreCheckedForASchemeAndBlanks) {
  auto url = CFURL::fileURLWithPath("/tmp/a b/Pane#1.prefPane");
  // An unescaped '#' would start a fragment and cut the path short, so it is encoded along with
  // the blank.
  EXPECT_EQ(url->absoluteString(), "file:///tmp/a%20b/Pane%231.prefPane");
  EXPECT_EQ(CFURL::URLWithString(url->absoluteString())->path(), "/tmp/a b/Pane#1.prefPane");
  EXPECT_TRUE(CFURL::URLWithString("https://example.org/x?y=1"));
  EXPECT_FALSE(CFURL::URLWithString("no scheme here"));
  EXPECT_FALSE(CFURL::URLWithString("https://example.org/a b"));
  // A file URL that names another host still parses, but is not treated as a local file.
  EXPECT_FALSE(CFURL::URLWithString("file://otherhost/etc/passwd")->isFileURL());
}

}  // namespace
