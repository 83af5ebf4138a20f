// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-inspect on a private desktop (Xvfb, session and accessibility buses) against the GTK
// and Qt fixture editors: the built program runs as a child of the session, and what it prints or
// changes is checked in this process through the same accessibility service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "UIElementUtilities.h"
#include "accessibility/tests/atspi_desktop_fixture.h"
#include "foundation/ustring.h"
#include "inspector.h"
#include "testing/process.h"

using namespace atspi_testing;
using std::chrono::seconds;

namespace {

::testing::Environment* const kDesktop =
    ::testing::AddGlobalTestEnvironment(new DesktopWithBothEditors);

// The code starts at -1, which is none of the inspector's exit codes (0 to 5), so a result that
// was never filled in cannot pass for a success.
struct Result {
  int code = -1;
  std::string out;
};

// The built program, run to its end on the desktop; its standard error joins the test's output.
Result inspect(const std::vector<std::string>& args) {
  // The program's path goes first and each argument stays an element of its own, so a text with a
  // space such as "pos=3 len=2" is handed on as one argument.
  std::vector<std::string> argv = {QUILLBELL_INSPECT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Result result;
  result.code = desktop()->run(argv, &result.out);
  return result;
}

// Gives the form --at takes: {120, 45} becomes "120,45". %g keeps six significant digits and drops
// trailing zeros, so whole pixels come out exactly while 1234.567 would become 1234.57.
std::string pointArgument(CGPoint p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g,%g", p.x, p.y);
  return buffer;
}

// A null string becomes "<null>", so a missing value shows up in a failed comparison instead of
// being dereferenced.
std::string utf8(const CFStringRef& text) { return text ? ustr::toUtf8(text->value()) : "<null>"; }

// The false asks for the terse text, the form that get prints without --verbose, so it can be
// compared with the program's output.
std::string valueText(const AXUIElementRef& element, const char16_t* name) {
  return utf8(UIElementUtilities::descriptionOfValueBeingVerbose(attribute(element, name), false));
}

// The line of the full element text that shows an attribute, without its indent.
std::string attributeLine(const std::string& text, const std::string& name) {
  // The name must be followed by ":" or " (W):", so asking for AXValue does not match a longer
  // name that merely begins with it. The first match wins.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // On a line that is blank or all spaces the search returns npos, and the erase then empties
    // the line.
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind(name + ":", 0) == 0 || line.rfind(name + " (W):", 0) == 0) return line;
    // Steps over the newline. After a last line without one, start becomes size + 1 and the loop
    // ends.
    start = end + 1;
  }
  // The text names the attribute, so a caller's comparison fails with a message that says what was
  // absent.
  return "<no " + name + " line>";
}

// Queries the service anew on each call, which is what lets a caller poll it until the focus has
// moved.
AXUIElementRef focusedElement() {
  return cf::as<AXUIElement>(
      attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
}

class InspectorDesktopTest : public EachEditorTest {
 protected:
  std::string areaAt() const { return pointArgument(editor().areaPoint()); }
};

// The state is set up from this process and described by another, so a match shows that the
// program read it through the service.
TEST_P(InspectorDesktopTest, DescribesTheTextAreaAtAPoint) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  CFRange selection{2, 3};
  // The text goes in before the selection, because the range 2 to 5 has to lie inside it; "Inspect
  // me" has ten characters.
  ASSERT_EQ(AXUIElementSetAttributeValue(text, kAXValueAttribute, cf::string(u"Inspect me")),
            kAXErrorSuccess);
  ASSERT_EQ(AXUIElementSetAttributeValue(text, kAXSelectedTextRangeAttribute,
                                         AXValueCreate(kAXValueCFRangeType, &selection)),
            kAXErrorSuccess);

  Result r = inspect({"describe", "--at", areaAt()});
  ASSERT_EQ(r.code, inspector::kExitSuccess) << r.out;
  // What another process sees is what this one does.
  EXPECT_EQ(r.out, utf8(UIElementUtilities::stringDescriptionOfUIElement(text)));

  // The role line carries no (W) mark, while value and selection do, because only those two can be
  // set.
  EXPECT_EQ(attributeLine(r.out, "AXRole"), "AXRole:  \u201CAXTextArea\u201D") << r.out;
  EXPECT_EQ(attributeLine(r.out, "AXValue"), "AXValue (W):  \u201CInspect me\u201D");
  EXPECT_EQ(attributeLine(r.out, "AXSelectedTextRange"),
            "AXSelectedTextRange (W):  \u201Cpos=2 len=3\u201D");
  // Where the service puts the text area, in root-window pixels.
  for (const char16_t* name : {kAXPositionAttribute, kAXSizeAttribute}) {
    // Only the end of the line is compared, so the check holds whether or not the toolkit marks
    // the attribute (W). The size comparison makes sure that something precedes the value.
    std::string line = attributeLine(r.out, ustr::toUtf8(name));
    std::string expected = "  \u201C" + valueText(text, name) + "\u201D";
    EXPECT_TRUE(line.size() > expected.size() && line.ends_with(expected))
        << line << " does not end with " << expected;
  }
  // Without this, a position that was never filled in would satisfy the comparison above, as both
  // sides would show the same zeros.
  EXPECT_NE(valueText(text, kAXPositionAttribute), "x=0 y=0");
  // The lineage starts at the editor's application element.
  EXPECT_EQ(
      r.out.rfind(
          "<AXApplication: \u201C" + ustr::toUtf8(applicationTitle(GetParam())) + "\u201D>\n", 0),
      0u)
      << r.out;
}

TEST_P(InspectorDesktopTest, SetsValueAndSelectionFromTextAndReadsThemBack) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);

  // What set prints is the value after the change. The "--" ends the options, so the text after it
  // could also begin with a dash.
  Result set = inspect({"set", "AXValue", "--at", areaAt(), "--", "Hello world"});
  ASSERT_EQ(set.code, inspector::kExitSuccess);
  EXPECT_EQ(set.out, "Hello world\n");
  // Read from this process, so the editor itself must have changed and the program cannot merely
  // have echoed its argument.
  EXPECT_EQ(stringAttribute(text, kAXValueAttribute), u"Hello world");
  Result get = inspect({"get", "AXValue", "--at", areaAt()});
  EXPECT_EQ(get.code, inspector::kExitSuccess);
  EXPECT_EQ(get.out, "Hello world\n");

  // The steps build on each other: characters 3 to 5 exist because the value set above has eleven,
  // and the later "pos=6" takes its length of 2 from this range.
  set = inspect({"set", "AXSelectedTextRange", "--at", areaAt(), "--", "pos=3 len=2"});
  ASSERT_EQ(set.code, inspector::kExitSuccess);
  EXPECT_EQ(set.out, "pos=3 len=2\n");
  std::optional<CFRange> range = rangeAttribute(text);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->location, 3);
  EXPECT_EQ(range->length, 2);
  get = inspect({"get", "AXSelectedTextRange", "--at", areaAt()});
  EXPECT_EQ(get.out, "pos=3 len=2\n");
  get = inspect({"get", "AXSelectedTextRange", "--verbose", "--at", areaAt()});
  EXPECT_EQ(get.out, "<AXRangeValue pos=3 len=2>\n");

  // A field the text leaves out keeps the value it had.
  set = inspect({"set", "AXSelectedTextRange", "--at", areaAt(), "pos=6"});
  EXPECT_EQ(set.code, inspector::kExitSuccess);
  EXPECT_EQ(set.out, "pos=6 len=2\n");
  range = rangeAttribute(text);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->location, 6);
  EXPECT_EQ(range->length, 2);
}

// A script relies on the code alone to tell these cases apart, so each row pairs one cause with
// one code.
TEST_P(InspectorDesktopTest, TellsFailuresApartByExitCode) {
  AXUIElementRef text = area();
  ASSERT_TRUE(text);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Row rows[] = {
      {"nothing at the point", {"describe", "--at", "1270,1015"}, inspector::kExitNoSuchElement},
      {"a read-only attribute",
       {"set", "AXRole", "--at", areaAt(), "AXButton"},
       inspector::kExitCouldNotSet},
      {"an attribute the element lacks",
       {"get", "AXNoSuchThing", "--at", areaAt()},
       inspector::kExitNoValue},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Result r = inspect(row.args);
    EXPECT_EQ(r.code, row.code);
    // A failure leaves standard output empty, so a caller capturing it never mistakes a message
    // for a value.
    EXPECT_EQ(r.out, "");
  }
  // The refused attempt to set AXRole must not have altered the element.
  EXPECT_EQ(role(text), kAXTextAreaRole);
}

TEST_P(InspectorDesktopTest, DescribesTheFocusedElement) {
  AXUIElementRef text = area();
  AXUIElementRef line = field();
  ASSERT_TRUE(text && line);
  // The editor's window gets the focus first, since the steps below only move it between elements
  // inside that window.
  ASSERT_TRUE(focusWindow(editor()));
  // Focus moves within the window, to the field and back; each time a fresh inspector finds it.
  struct Step {
    AXUIElementRef element;
    const char* role;
  };
  // The field comes first because the editor may already have its text area focused. Ending on the
  // text area matters too: the comparison after the loop expects the focus there.
  for (const Step& step : {Step{line, "AXTextField"}, Step{text, "AXTextArea"}}) {
    SCOPED_TRACE(step.role);
    ASSERT_EQ(AXUIElementSetAttributeValue(step.element, u"AXFocused", cf::boolean(true)),
              kAXErrorSuccess);
    // A successful set does not prove that the focus has arrived. The program looks once and
    // exits, so starting it too early could report the previous element.
    ASSERT_TRUE(testing_support::waitUntil([&] { return CFEqual(focusedElement(), step.element); },
                                           seconds(10)));
    Result r = inspect({"get", "AXRole"});
    EXPECT_EQ(r.code, inspector::kExitSuccess);
    EXPECT_EQ(r.out, std::string(step.role) + "\n");
  }
  Result focused = inspect({"describe", "--focused"});
  ASSERT_EQ(focused.code, inspector::kExitSuccess);
  // Two ways of finding the same element must give identical text, lineage included.
  EXPECT_EQ(focused.out, inspect({"describe", "--at", areaAt()}).out);
}

TEST_P(InspectorDesktopTest, ReadsTheElementUnderThePointer) {
  struct Row {
    CGPoint point;
    const char* role;
  };
  for (const Row& row :
       {Row{editor().areaPoint(), "AXTextArea"}, Row{editor().fieldPoint(), "AXTextField"}}) {
    SCOPED_TRACE(row.role);
    // The coordinates are cut to whole pixels, and --sync holds xdotool until the pointer has
    // moved. The inspector can therefore run with a delay of 0.
    ASSERT_EQ(desktop()->run({"xdotool", "mousemove", "--sync", std::to_string(int(row.point.x)),
                              std::to_string(int(row.point.y))}),
              0);
    Result r = inspect({"get", "AXRole", "--pointer", "--delay", "0"});
    EXPECT_EQ(r.code, inspector::kExitSuccess);
    EXPECT_EQ(r.out, std::string(row.role) + "\n");
  }
}

// On a desktop of its own, without the service: the program refuses before it asks anything, and
// says why on standard error.
// The application's title in the lineage is the one the ignored-applications list is matched
// against: for an editor started through its desktop entry, the entry's ID.
TEST(InspectorDesktopTitle, ShowsTheTitleOfAnApplicationStartedThroughItsEntry) {
  // This editor is started in addition to the ones the environment provides, so the test has to
  // stop it itself.
  Editor editor;
  std::string error;
  ASSERT_TRUE(launchEditorThroughEntry(Toolkit::gtk, 20, 520, EntryLauncher::glib, &editor, nullptr,
                                       &error))
      << error;
  // With no action word the command defaults to describe, whose first line is the application.
  Result result = inspect({"--at", pointArgument(editor.areaPoint())});
  // Stopped before the checks, so a failed one does not leave the editor running for later tests.
  desktop()->stopProgram(editor.pid);
  EXPECT_EQ(result.code, inspector::kExitSuccess);
  EXPECT_NE(result.out.find("<AXApplication: \u201Corg.deskcraft.FixtureEditorGtk\u201D>"),
            std::string::npos)
      << result.out;
}

// Both causes share one exit code, so the rows are told apart by the reason in the message.
TEST(InspectorDesktopRefusal, NeedsASessionBusAndAssistiveAccess) {
  struct Row {
    const char* what;
    bool accessibility;
    const char* reason;
  };
  const Row rows[] = {
      {"no session bus", false, "no session bus"},
      {"assistive access turned off", true, "assistive access is off"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    testing_support::DesktopSession::Options options;
    options.accessibility = row.accessibility;
    // Each row starts a session of its own, so turning assistive access off does not reach the
    // desktop the other tests share.
    auto session = testing_support::DesktopSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    if (row.accessibility) {
      // This session starts with accessibility, and the property is then switched off over the
      // bus. That reaches the second refusal, where a bus exists but access is disabled.
      ASSERT_EQ(
          session->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                        "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:false"}),
          0);
    }
    std::string output;
    // The shell merges standard error into the captured output. Passing the path as $0 spares it
    // from quoting, and exec replaces the shell, so the exit code is the program's own.
    int code = session->run(
        {"sh", "-c", "exec \"$0\" get AXRole --at 10,10 2>&1", QUILLBELL_INSPECT_PATH}, &output);
    EXPECT_EQ(code, inspector::kExitNoDesktop);
    // The prefix must be at the very start, so nothing else may be printed before the refusal.
    EXPECT_EQ(output.rfind("quillbell-inspect: ", 0), 0u) << output;
    EXPECT_NE(output.find(row.reason), std::string::npos) << output;
  }
}

// Every TEST_P above runs once for GTK and once for Qt, with the toolkit's name in the test name.
// The plain TESTs run once.
INSTANTIATE_TEST_SUITE_P(Toolkits, InspectorDesktopTest,
                         ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& p) { return std::string(toolkitName(p.param)); });

}  // namespace
