// SPDX-License-Identifier: GPL-3.0-or-later
// The describing side of UIElementUtilities (value texts, lineage, full element text) and
// setting attributes from text, on the in-memory desktop.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "UIElementUtilities.h"
#include "accessibility/memory/memory_desktop.h"
#include "foundation/ustring.h"

namespace {

using Op = MemoryDesktop::Op;
using U = UIElementUtilities;

std::string text(const CFTypeRef& value) { return ustr::toUtf8(cf::describe(value)); }

AXValueRef point(double x, double y) { return std::make_shared<const AXValue>(CGPoint{x, y}); }
AXValueRef size(double w, double h) { return std::make_shared<const AXValue>(CGSize{w, h}); }
AXValueRef rect(double x, double y, double w, double h) {
  return std::make_shared<const AXValue>(CGRectMake(x, y, w, h));
}
// Both fields are 64-bit and signed, so the rows below can use -1, 5000000000 and INT64_MAX
// without losing anything on the way in.
AXValueRef range(std::int64_t location, std::int64_t length) {
  return std::make_shared<const AXValue>(CFRange{location, length});
}

// The functions under test are static and take no desktop; they reach it through the backend
// installed by AXSetBackend. GoogleTest builds a new fixture object for each test, so each one
// starts on an empty desktop of its own.
class DescribeTest : public ::testing::Test {
 protected:
  void SetUp() override { AXSetBackend(desktop); }
  // Unsets the backend, so that a later test cannot reach this test's elements through it.
  void TearDown() override { AXSetBackend(nullptr); }

  // Application "TextEdit" > window "Notes" > group > text area: the text area is three levels
  // below its application.
  void buildEditor() {
    app = desktop->addApplication(u"TextEdit", 4242);
    window = desktop->addElement(app, u"AXWindow");
    desktop->setAttribute(window, kAXTitleAttribute, cf::string(u"Notes"));
    group = desktop->addElement(window, u"AXGroup");
    // The area is expected to have AXRole and AXParent from this call alone: FullElementText sets
    // neither, yet finds them at the head of the attribute list.
    textArea = desktop->addElement(group, u"AXTextArea");
  }

  std::shared_ptr<MemoryDesktop> desktop = MemoryDesktop::create();
  // These stay 0 until buildEditor runs, so a test that does not call it must use the ids it gets
  // from addElement itself.
  MemoryDesktop::Id app = 0, window = 0, group = 0, textArea = 0;
};

// Each row's value is described tersely and verbosely. The two texts differ only for points,
// sizes, rectangles and ranges, where the verbose one adds the type name in angle brackets.
TEST_F(DescribeTest, ValueTextsTerseAndVerbose) {
  struct Row {
    const char* what;
    // A function rather than a ready value, because the element rows must first add their element
    // to the fixture's desktop. The other rows ignore the argument.
    std::function<CFTypeRef(MemoryDesktop&)> make;
    const char* terse;
    const char* verbose;
  };
  // Coordinates are expected in the form of %g, with six significant digits: 1234567 becomes
  // 1.23457e+06, and 0.0001 stays as it is while -0.00001 becomes -1e-05. Range fields are whole
  // numbers and keep every digit. The two spaces after AXRectValue are part of the expected text.
  const Row rows[] = {
      {"point", [](MemoryDesktop&) { return point(100, 200.5); }, "x=100 y=200.5",
       "<AXPointValue x=100 y=200.5>"},
      {"size", [](MemoryDesktop&) { return size(1440, 900); }, "w=1440 h=900",
       "<AXSizeValue w=1440 h=900>"},
      {"rectangle", [](MemoryDesktop&) { return rect(1, 2, 3, 4); }, "x=1 y=2 w=3 h=4",
       "<AXRectValue  x=1 y=2 w=3 h=4>"},
      {"range", [](MemoryDesktop&) { return range(5, 0); }, "pos=5 len=0",
       "<AXRangeValue pos=5 len=0>"},
      {"range beyond 32 bits", [](MemoryDesktop&) { return range(-1, INT64_MAX); },
       "pos=-1 len=9223372036854775807", "<AXRangeValue pos=-1 len=9223372036854775807>"},
      {"point in exponent form", [](MemoryDesktop&) { return point(1234567, 0.1); },
       "x=1.23457e+06 y=0.1", "<AXPointValue x=1.23457e+06 y=0.1>"},
      {"point below 1e-4", [](MemoryDesktop&) { return point(0.0001, -0.00001); },
       "x=0.0001 y=-1e-05", "<AXPointValue x=0.0001 y=-1e-05>"},
      {"wrapped value of kind 5", [](MemoryDesktop&) { return AXValue::opaque(5); }, "AXValue???",
       "AXValue???"},
      {"array of three",
       [](MemoryDesktop&) {
         // The members are of three different kinds, yet only their number shows in the text.
         return cf::array({cf::string(u"a"), cf::integer(2), point(0, 0)});
       },
       "<array of size 3>", "<array of size 3>"},
      {"button with a title",
       [](MemoryDesktop& d) {
         auto id = d.addElement(MemoryDesktop::kNone, u"AXButton");
         d.setAttribute(id, kAXTitleAttribute, cf::string(u"OK"));
         return d.element(id);
       },
       "<AXButton: \u201COK\u201D>", "<AXButton: \u201COK\u201D>"},
      {"group without a title",
       [](MemoryDesktop& d) { return d.element(d.addElement(MemoryDesktop::kNone, u"AXGroup")); },
       "<AXGroup>", "<AXGroup>"},
      // The role is read straight from the service; the title only when the element lists it.
      {"role and title not listed",
       [](MemoryDesktop& d) {
         // With no role given, the element starts without one. The role and title set next are
         // unlisted, so they can be read but are missing from the attribute names: the role still
         // shows and the title does not.
         auto id = d.addElement(MemoryDesktop::kNone, std::nullopt);
         d.setAttribute(id, kAXRoleAttribute, cf::string(u"AXButton"),
                        MemoryDesktop::Listing::unlisted);
         d.setAttribute(id, kAXTitleAttribute, cf::string(u"OK"), MemoryDesktop::Listing::unlisted);
         return d.element(id);
       },
       "<AXButton>", "<AXButton>"},
      {"string", [](MemoryDesktop&) { return cf::string(u"Hello"); }, "Hello", "Hello"},
      {"number", [](MemoryDesktop&) { return cf::integer(42); }, "42", "42"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Made once and described several times, so that all the texts below belong to the same object
    // and the element rows add just one element.
    CFTypeRef value = row.make(*desktop);
    EXPECT_EQ(text(U::descriptionOfValueBeingVerbose(value, false)), row.terse);
    EXPECT_EQ(text(U::descriptionOfValueBeingVerbose(value, true)), row.verbose);
    // Strings, numbers, arrays and elements have no AXValue type and skip this part. For wrapped
    // values the dedicated function must give the same texts as the general one.
    if (AXValueGetType(value) != kAXValueIllegalType) {
      EXPECT_EQ(text(U::stringDescriptionOfAXValueBeingVerbose(value, false)), row.terse);
      EXPECT_EQ(text(U::stringDescriptionOfAXValueBeingVerbose(value, true)), row.verbose);
    }
  }
  // No value gives no text at all, neither an empty string nor "(null)". The results are compared
  // directly because there is nothing to pass to text().
  EXPECT_EQ(U::descriptionOfValueBeingVerbose(nullptr, false), nullptr);
  EXPECT_EQ(U::descriptionOfValueBeingVerbose(nullptr, true), nullptr);
}

TEST_F(DescribeTest, ElementWhoseRoleCannotBeReadIsItsOwnDescription) {
  auto id = desktop->addElement(MemoryDesktop::kNone, u"AXButton");
  desktop->setAttribute(id, kAXTitleAttribute, cf::string(u"OK"));
  // Only the role of this one element fails. Its title can still be read, so the test also shows
  // that a title without a role is not used: the result describes itself just as the bare element
  // does.
  desktop->failRequests(Op::copyAttributeValue, kAXErrorCannotComplete, id, kAXRoleAttribute);
  AXUIElementRef element = desktop->element(id);
  EXPECT_EQ(cf::describe(U::descriptionOfValueBeingVerbose(element, false)),
            element->description());
}

// A German numeric locale, compiled into a private folder for the test (Debian ships the
// sources, not the compiled locale), and made current for LC_NUMERIC while the object lives.
class DecimalCommaLocale {
 public:
  // Any step that fails returns early and leaves active_ false, which the test turns into a skip
  // rather than a failure.
  DecimalCommaLocale() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/describe-locale-XXXXXX";
    if (!mkdtemp(folder)) return;
    // Stored before localedef runs, so that the destructor removes the folder even when the build
    // of the locale fails.
    folder_ = folder;
    std::string target = folder_ + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The locale counts as built only if the process started, was waited for, ended by itself and
    // returned 0. The cast is needed because posix_spawnp takes pointers to non-const characters.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return;
    }
    // Must come before the setlocale call that names de_DE.UTF-8, since the C library searches
    // this folder for compiled locales when it loads one.
    setenv("LOCPATH", folder_.c_str(), 1);
    // A null name only asks for the current locale. The answer may point to storage that the next
    // setlocale call overwrites, so it is copied into previous_ before the switch.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = previous ? previous : "C";
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  // Also runs when the constructor gave up early; previous_ is then still "C" and folder_ may be
  // empty. The locale is switched back before the folder it was loaded from is deleted.
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    unsetenv("LOCPATH");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  bool active() const { return active_; }

 private:
  std::string folder_;
  std::string previous_ = "C";
  bool active_ = false;
};

// Formatting and parsing both run under a locale whose decimal sign is a comma. A scan that
// followed the locale would stop at the point and read 1 from "1.5", and formatting that followed
// it would write "x=1,5".
TEST_F(DescribeTest, NumberTextsIgnoreTheNumericLocale) {
  auto id = desktop->addElement(MemoryDesktop::kNone, u"AXWindow");
  desktop->setAttribute(id, kAXPositionAttribute, point(0, 0));
  desktop->setSettable(id, kAXPositionAttribute, true);
  desktop->setAttribute(id, u"AXScale", cf::integer(1));
  desktop->setSettable(id, u"AXScale", true);
  AXUIElementRef element = desktop->element(id);
  // Declared outside the block so that the text outlives the German locale. The checks run after
  // the block, with the previous locale back in force.
  std::string formatted;
  {
    DecimalCommaLocale german;
    if (!german.active()) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale really is in force
    formatted = text(U::descriptionOfValueBeingVerbose(point(1.5, 2), false));
    U::setStringValueForAttributeOfUIElement(u"x=1.5 y=2.25", std::u16string(kAXPositionAttribute),
                                             element);
    U::setStringValueForAttributeOfUIElement(u"2.5", std::u16string(u"AXScale"), element);
  }
  EXPECT_EQ(formatted, "x=1.5 y=2");
  EXPECT_TRUE(CFEqual(desktop->storedValue(id, kAXPositionAttribute), point(1.5, 2.25)));
  EXPECT_TRUE(CFEqual(desktop->storedValue(id, u"AXScale"), cf::number(2.5)));
}

TEST_F(DescribeTest, ChildrenAndRowsAreCountedNotFetched) {
  auto table = desktop->addElement(MemoryDesktop::kNone, u"AXTable");
  std::vector<MemoryDesktop::Id> children;
  for (int i = 0; i < 12; ++i) children.push_back(desktop->addElement(table, u"AXRow"));
  desktop->setChildren(table, children);
  // Stored values hold no element handles (a handle holds the desktop): rows as plain values.
  desktop->setAttribute(table, kAXRowsAttribute,
                        cf::array({cf::string(u"row 1"), cf::string(u"row 2")}));
  AXUIElementRef element = desktop->element(table);

  // Clears what the set-up may have added, so that the counts below belong to the two descriptions
  // alone.
  desktop->resetCounts();
  EXPECT_EQ(
      text(U::descriptionForUIElementAttributeBeingVerbose(element, kAXChildrenAttribute, false)),
      "<array of size 12>");
  EXPECT_EQ(text(U::descriptionForUIElementAttributeBeingVerbose(element, kAXRowsAttribute, true)),
            "<array of size 2>");
  // One count request for the children and one for the rows. With no value copied, the cost of
  // describing a long list does not grow with its length.
  EXPECT_EQ(desktop->requestCount(Op::getAttributeValueCount), 2);
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), 0);

  // Without a count the value is fetched and described as the array it is.
  desktop->failRequests(Op::getAttributeValueCount, kAXErrorCannotComplete);
  desktop->resetCounts();
  EXPECT_EQ(
      text(U::descriptionForUIElementAttributeBeingVerbose(element, kAXChildrenAttribute, false)),
      "<array of size 12>");
  // The fallback reads the array once and arrives at the same text as the count did.
  EXPECT_EQ(desktop->valueRequestCount(kAXChildrenAttribute), 1);
}

// The attribute is read by name without first asking whether the element lists it, so even an
// unlisted one is described.
TEST_F(DescribeTest, AttributeTextReadsDirectlyAndIsAbsentWhenUnreadable) {
  auto id = desktop->addElement(MemoryDesktop::kNone, u"AXTextField");
  desktop->setAttribute(id, u"AXHidden", range(1, 2), MemoryDesktop::Listing::unlisted);
  desktop->setAttribute(id, kAXValueAttribute, nullptr);
  AXUIElementRef element = desktop->element(id);
  desktop->resetCounts();
  EXPECT_EQ(text(U::descriptionForUIElementAttributeBeingVerbose(element, u"AXHidden", true)),
            "<AXRangeValue pos=1 len=2>");
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeNames), 0);
  // A listed attribute without a value, an unknown attribute and a null element all give null. It
  // is the full element text that writes "(null)" for an attribute it cannot read.
  EXPECT_EQ(U::descriptionForUIElementAttributeBeingVerbose(element, kAXValueAttribute, false),
            nullptr);
  EXPECT_EQ(U::descriptionForUIElementAttributeBeingVerbose(element, u"AXMissing", false), nullptr);
  EXPECT_EQ(U::descriptionForUIElementAttributeBeingVerbose(nullptr, kAXRoleAttribute, false),
            nullptr);
}

// The array starts with the application and ends with the element itself. In the text each level
// is indented by one more space than its parent, and every line, the last one included, ends in a
// newline.
TEST_F(DescribeTest, LineageRunsFromTheApplicationDown) {
  buildEditor();
  CFArrayRef lineage = U::lineageOfUIElement(desktop->element(textArea));
  ASSERT_EQ(lineage->count(), 4);
  EXPECT_EQ(text(lineage->at(0)), "<AXApplication: \u201CTextEdit\u201D>");
  EXPECT_EQ(text(lineage->at(3)), "<AXTextArea>");
  EXPECT_EQ(text(U::lineageDescriptionOfUIElement(desktop->element(textArea))),
            "<AXApplication: \u201CTextEdit\u201D>\n"
            " <AXWindow: \u201CNotes\u201D>\n"
            "  <AXGroup>\n"
            "   <AXTextArea>\n");
  EXPECT_EQ(text(U::lineageDescriptionOfUIElement(desktop->element(app))),
            "<AXApplication: \u201CTextEdit\u201D>\n");
}

TEST_F(DescribeTest, LineageEndsWhereTheParentChainLoops) {
  auto a = desktop->addElement(MemoryDesktop::kNone, u"AXGroup");
  auto b = desktop->addElement(a, u"AXWindow");
  // Closes the loop: b's parent is a, and a's parent is now b. Going up from b visits b and a and
  // then meets b again, where it must stop. The two elements are then listed from the top, a
  // before b.
  desktop->setElementAttribute(a, kAXParentAttribute, b);
  EXPECT_EQ(text(U::lineageDescriptionOfUIElement(desktop->element(b))),
            "<AXGroup>\n <AXWindow>\n");

  auto self = desktop->addElement(MemoryDesktop::kNone, u"AXList");
  desktop->setElementAttribute(self, kAXParentAttribute, self);
  // An element that is its own parent is listed once.
  EXPECT_EQ(U::lineageOfUIElement(desktop->element(self))->count(), 1);
}

// The text is the lineage, then the attributes in the order in which the element lists them, then
// the actions. "(W)" marks a settable attribute, and the values are in their terse form.
TEST_F(DescribeTest, FullElementText) {
  buildEditor();
  desktop->setAttribute(textArea, kAXValueAttribute, cf::string(u"Hello"));
  desktop->setSettable(textArea, kAXValueAttribute, true);
  desktop->setAttribute(textArea, kAXSelectedTextRangeAttribute, range(3, 2));
  desktop->setSettable(textArea, kAXSelectedTextRangeAttribute, true);
  desktop->setAttribute(textArea, kAXPositionAttribute, point(10, 20.5));
  desktop->setAttribute(textArea, kAXDescriptionAttribute, nullptr);  // listed, unreadable
  std::vector<MemoryDesktop::Id> lines;
  for (int i = 0; i < 12; ++i) lines.push_back(desktop->addElement(textArea, u"AXStaticText"));
  desktop->setChildren(textArea, lines);
  desktop->addAction(textArea, u"AXShowMenu", u"show menu");
  // An action without a description is still listed, with "(null)" in its place.
  desktop->addAction(textArea, u"AXConfirm", std::nullopt);

  desktop->resetCounts();
  EXPECT_EQ(text(U::stringDescriptionOfUIElement(desktop->element(textArea))),
            "<AXApplication: \u201CTextEdit\u201D>\n"
            " <AXWindow: \u201CNotes\u201D>\n"
            "  <AXGroup>\n"
            "   <AXTextArea>\n"
            "\n"
            "Attributes:\n"
            "   AXRole:  \u201CAXTextArea\u201D\n"
            "   AXParent:  \u201C<AXGroup>\u201D\n"
            "   AXValue (W):  \u201CHello\u201D\n"
            "   AXSelectedTextRange (W):  \u201Cpos=3 len=2\u201D\n"
            "   AXPosition:  \u201Cx=10 y=20.5\u201D\n"
            "   AXDescription:  \u201C(null)\u201D\n"
            "   AXChildren:  \u201C<array of size 12>\u201D\n"
            "\n"
            "Actions:\n"
            "   AXShowMenu - show menu\n"
            "   AXConfirm - (null)\n");
  // The full text also counts the children instead of fetching them, with a single count request
  // for the whole element.
  EXPECT_EQ(desktop->valueRequestCount(kAXChildrenAttribute), 0);
  EXPECT_EQ(desktop->requestCount(Op::getAttributeValueCount), 1);
}

TEST_F(DescribeTest, FullTextWithoutAttributesOrActionsIsTheLineage) {
  auto bare = desktop->addElement(MemoryDesktop::kNone, std::nullopt);  // lists nothing at all
  AXUIElementRef element = desktop->element(bare);
  CFStringRef full = U::stringDescriptionOfUIElement(element);
  // With no attribute and no action, both headings and their blank lines are left out. What
  // remains is a lineage of one element and its newline.
  EXPECT_EQ(text(full), ustr::toUtf8(element->description()) + "\n");

  buildEditor();
  // Here the element has attributes but cannot name them. The heading must disappear as well,
  // leaving exactly the lineage.
  desktop->setNamesUnavailable(group, true);
  EXPECT_EQ(text(U::stringDescriptionOfUIElement(desktop->element(group))),
            text(U::lineageDescriptionOfUIElement(desktop->element(group))));
}

// A missing description and an empty one are treated alike; only a text with characters in it is
// returned as it is.
TEST_F(DescribeTest, DescriptionAttributeOrTheNoDescriptionText) {
  auto none = desktop->addElement(MemoryDesktop::kNone, u"AXButton");
  auto empty = desktop->addElement(MemoryDesktop::kNone, u"AXButton");
  desktop->setAttribute(empty, kAXDescriptionAttribute, cf::string(u""));
  auto described = desktop->addElement(MemoryDesktop::kNone, u"AXButton");
  desktop->setAttribute(described, kAXDescriptionAttribute, cf::string(u"Save"));

  EXPECT_EQ(text(U::descriptionOfAXDescriptionOfUIElement(desktop->element(none))),
            "No Description");
  EXPECT_EQ(text(U::descriptionOfAXDescriptionOfUIElement(desktop->element(empty))),
            "No Description");
  EXPECT_EQ(text(U::descriptionOfAXDescriptionOfUIElement(desktop->element(described))), "Save");

  // The fallback text is a global that can be replaced, and the new text must take effect at the
  // next call. It is put back below for the tests that follow; EXPECT_EQ, unlike ASSERT_EQ, goes
  // on after a mismatch, so that line is still reached.
  CFStringRef original = UIElementUtilitiesNoDescription;
  UIElementUtilitiesNoDescription = cf::string(u"Keine Beschreibung");
  EXPECT_EQ(text(U::descriptionOfAXDescriptionOfUIElement(desktop->element(empty))),
            "Keine Beschreibung");
  UIElementUtilitiesNoDescription = original;
}

// The type of the current value decides how the text is read: the same "x=10 y=20" becomes a
// point, or stays a string where a string was stored.
TEST_F(DescribeTest, SettingFromText) {
  struct Row {
    const char* what;
    CFTypeRef current;
    const char16_t* text;
    CFTypeRef expected;  // absent: nothing may be set
  };
  // Fields are scanned in order, so "y=16777217" matches nothing at x and y stays 0, while the
  // kept x of 0.1 is still rounded to 0.1f. When x comes first, y is read and 16777217 becomes
  // 16777216, the nearest single-precision value. Ranges are not rounded: 5000000000 stays exact.
  // Numbers take the longest decimal prefix: " \t2.5e1px" gives 25, "0x10" stops after the 0, and
  // "abc" gives 0.
  const Row rows[] = {
      {"point", point(0, 0), u"x=10 y=20", point(10, 20)},
      {"point with a fraction and a sign", point(0, 0), u"x=10.5 y=-3", point(10.5, -3)},
      {"size", size(1, 1), u"w=1440 h=900", size(1440, 900)},
      {"rectangle", rect(0, 0, 0, 0), u"x=1 y=2 w=3 h=4", rect(1, 2, 3, 4)},
      {"range", range(0, 0), u"pos=3 len=2", range(3, 2)},
      {"range beyond 32 bits", range(0, 0), u"pos=5000000000 len=-1", range(5000000000, -1)},
      {"edited terse text", point(100, 200.5), u"x=150 y=200.5", point(150, 200.5)},
      // Fields the text leaves out keep the current value's.
      {"point, x only", point(7, 8), u"x=1", point(1, 8)},
      {"rectangle, origin only", rect(1, 2, 3, 4), u"x=9 y=8", rect(9, 8, 3, 4)},
      {"range, location only", range(5, 6), u"pos=1", range(1, 6)},
      {"verbose text scans nothing", point(7, 8), u"<AXPointValue x=1 y=2>", point(7, 8)},
      {"verbose range text", range(5, 6), u"<AXRangeValue pos=1 len=2>", range(5, 6)},
      // Points, sizes and rectangles pass through single precision, kept fields too.
      {"single precision", point(0.1, 0), u"y=16777217", point(0.1f, 0)},
      {"single precision read", point(0, 0), u"x=0.1 y=16777217", point(0.1f, 16777216)},
      {"string set to a value text", cf::string(u"old"), u"x=10 y=20", cf::string(u"x=10 y=20")},
      {"number from 1", cf::integer(5), u"1", cf::number(1.0)},
      {"number from abc", cf::number(2.5), u"abc", cf::number(0.0)},
      {"boolean from 1", cf::boolean(false), u"1", cf::number(1.0)},
      {"number after white space, with trailing text", cf::integer(0), u" \t2.5e1px",
       cf::number(25.0)},
      {"number in single precision", cf::integer(0), u"0.1", cf::number(0.1f)},
      {"hexadecimal is no number", cf::integer(7), u"0x10", cf::number(0.0)},
      {"array", cf::array({cf::string(u"a")}), u"x=1 y=2", nullptr},
      {"wrapped value of kind 5", AXValue::opaque(5), u"x=1 y=2", nullptr},
      {"data", std::make_shared<const CFData>(std::vector<std::uint8_t>{1}), u"1", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new element for each row, so that no value is left over from the row before.
    auto id = desktop->addElement(MemoryDesktop::kNone, u"AXWindow");
    desktop->setAttribute(id, u"AXThing", row.current);
    desktop->setSettable(id, u"AXThing", true);
    desktop->resetCounts();
    U::setStringValueForAttributeOfUIElement(row.text, std::u16string(u"AXThing"),
                                             desktop->element(id));
    CFTypeRef stored = desktop->storedValue(id, u"AXThing");
    if (row.expected) {
      // One request is expected even where the text scans nothing; the current value is then
      // written back.
      EXPECT_EQ(desktop->requestCount(Op::setAttributeValue), 1);
      EXPECT_TRUE(CFEqual(stored, row.expected))
          << text(stored) << " instead of " << text(row.expected);
      // Checks the kind as well as the value: the row that starts from a boolean must end as a
      // number.
      EXPECT_EQ(stored->typeID(), row.expected->typeID());
    } else {
      EXPECT_EQ(desktop->requestCount(Op::setAttributeValue), 0);
      // Compares the pointers, not the contents: the very object stored at the start must still be
      // there.
      EXPECT_EQ(stored, row.current);
    }
  }
}

TEST_F(DescribeTest, SettingSetsNothingWithoutANameOrAReadableValue) {
  auto id = desktop->addElement(MemoryDesktop::kNone, u"AXWindow");
  desktop->setAttribute(id, kAXPositionAttribute, point(1, 2));
  // All the attributes tried here are settable, so a set count of 0 means that no request was
  // made, not that one was refused.
  desktop->setSettable(id, kAXPositionAttribute, true);
  desktop->setAttribute(id, kAXValueAttribute, nullptr);  // listed, no value
  desktop->setSettable(id, kAXValueAttribute, true);
  auto other = desktop->addElement(MemoryDesktop::kNone, u"AXButton");
  // An element as the current value: no text can be turned into one, so the attempt below must set
  // nothing.
  desktop->setElementAttribute(id, u"AXDefaultButton", other);
  desktop->setSettable(id, u"AXDefaultButton", true);
  AXUIElementRef element = desktop->element(id);

  desktop->resetCounts();
  // Without an attribute name the call must end before it even reads the current value.
  U::setStringValueForAttributeOfUIElement(u"x=5 y=6", std::nullopt, element);
  EXPECT_EQ(desktop->requestCount(Op::copyAttributeValue), 0);

  U::setStringValueForAttributeOfUIElement(u"hello", std::u16string(kAXValueAttribute), element);
  // The trailing 1 keeps the failure short: the position has to be readable again when its terse
  // text is fetched further down.
  desktop->failRequests(Op::copyAttributeValue, kAXErrorCannotComplete, id, kAXPositionAttribute,
                        1);
  U::setStringValueForAttributeOfUIElement(u"x=5 y=6", std::u16string(kAXPositionAttribute),
                                           element);
  U::setStringValueForAttributeOfUIElement(u"x=5 y=6", std::u16string(u"AXDefaultButton"), element);
  EXPECT_EQ(desktop->requestCount(Op::setAttributeValue), 0);
  EXPECT_TRUE(CFEqual(desktop->storedValue(id, kAXPositionAttribute), point(1, 2)));

  // A terse text read back and set again changes nothing but the request count.
  CFStringRef terse =
      U::descriptionForUIElementAttributeBeingVerbose(element, kAXPositionAttribute, false);
  U::setStringValueForAttributeOfUIElement(terse->value(), std::u16string(kAXPositionAttribute),
                                           element);
  // The count has run since resetCounts above, so this 1 also confirms that none of the earlier
  // attempts set anything. The text set here is "x=1 y=2".
  EXPECT_EQ(desktop->requestCount(Op::setAttributeValue), 1);
  EXPECT_TRUE(CFEqual(desktop->storedValue(id, kAXPositionAttribute), point(1, 2)));
}

}  // namespace
