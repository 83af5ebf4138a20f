// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-inspect: its command line, its commands on the in-memory desktop, and the program's
// own exits when it finds no desktop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "UIElementUtilities.h"
#include "accessibility/memory/memory_desktop.h"
#include "foundation/ustring.h"
#include "inspector.h"

namespace {

using inspector::Action;
using inspector::Command;
using inspector::Target;
using Op = MemoryDesktop::Op;

// Makes a new object on each call, so comparisons with it go through CFEqual, by content and not
// by pointer.
AXValueRef range(std::int64_t location, std::int64_t length) {
  return std::make_shared<const AXValue>(CFRange{location, length});
}

TEST(InspectorArguments, Accepted) {
  // Each check looks only at the fields its row is about.
  struct Row {
    std::vector<std::string> args;
    std::function<void(const Command&)> check;
  };
  // Between them the rows cover defaults, options before and after the action, both spellings of
  // an option's value, and UTF-8 text turned into UTF-16, including a character that needs a
  // surrogate pair.
  const Row rows[] = {
      {{},
       [](const Command& c) {
         EXPECT_EQ(c.action, Action::describe);
         EXPECT_EQ(c.target, Target::focused);
       }},
      {{"describe", "--at", "120,45"},
       [](const Command& c) {
         EXPECT_EQ(c.target, Target::point);
         EXPECT_EQ(c.point.x, 120);
         EXPECT_EQ(c.point.y, 45);
       }},
      {{"--at=1.5,-2", "describe"},
       [](const Command& c) {
         // The joined form --at= also lets a value begin with a minus sign without looking like
         // another option.
         EXPECT_EQ(c.point.x, 1.5);
         EXPECT_EQ(c.point.y, -2);
       }},
      {{"get", "AXValue", "-v"},
       [](const Command& c) {
         EXPECT_EQ(c.action, Action::get);
         EXPECT_EQ(c.attribute, u"AXValue");
         EXPECT_TRUE(c.verbose);
       }},
      {{"--pointer", "--delay", "0.25", "get", "AXRole"},
       [](const Command& c) {
         EXPECT_EQ(c.target, Target::pointer);
         // The delay is given in seconds and kept in milliseconds: 0.25 becomes 250.
         EXPECT_EQ(c.delay.count(), 250);
         EXPECT_FALSE(c.verbose);
       }},
      {{"--pointer"}, [](const Command& c) { EXPECT_EQ(c.delay.count(), 3000); }},
      {{"set", "AXValue", "--", "-3"},
       [](const Command& c) {
         // The "--" makes "-3" the text to set. Without it the same argument is refused, as the
         // next test shows.
         EXPECT_EQ(c.action, Action::set);
         EXPECT_EQ(c.text, u"-3");
       }},
      {{"set", "AXValue", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
       [](const Command& c) { EXPECT_EQ(c.text, u"h\u00E9llo \U0001F600"); }},
      {{"set", "AXSelectedTextRange", "pos=3 len=2", "--focused"},
       [](const Command& c) {
         EXPECT_EQ(c.attribute, u"AXSelectedTextRange");
         EXPECT_EQ(c.text, u"pos=3 len=2");
       }},
      {{"get", "--help", "--bogus"}, [](const Command& c) { EXPECT_EQ(c.action, Action::help); }},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    std::string error;
    std::optional<Command> command = inspector::parseArguments(row.args, &error);
    ASSERT_TRUE(command) << error;
    row.check(*command);
  }
}

TEST(InspectorArguments, Refused) {
  // Some rows fail through combination rather than spelling: two targets at once, a delay without
  // --pointer, or --verbose with the default describe. An empty attribute name is refused just
  // like an absent one.
  const std::vector<std::vector<std::string>> rows = {
      {"frob"},
      {"get"},
      {"get", ""},
      {"set", "AXValue"},
      {"set", "AXValue", "-3"},
      {"describe", "extra"},
      {"--at"},
      {"--at", "12"},
      {"--at", "a,b"},
      {"--at", "1,2,3"},
      {"--focused", "--pointer"},
      {"--delay", "2"},
      {"--pointer", "--delay", "-1"},
      {"--pointer", "--delay", "soon"},
      {"--verbose"},
      {"--bogus"},
  };
  for (const auto& args : rows) {
    std::string joined;
    for (const auto& a : args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    std::string error;
    EXPECT_FALSE(inspector::parseArguments(args, &error));
    // The caller has nothing but this text to show the user, so every refusal must fill it.
    EXPECT_FALSE(error.empty());
  }
}

// A point must be two finite numbers inside X's signed 16-bit coordinates, each with at most one
// sign; anything else is a usage error before any backend sees it.
TEST(InspectorArguments, PointsOnlyWithinXCoordinates) {
  // An empty point means that the argument must be refused.
  struct Row {
    std::string arg;
    std::optional<CGPoint> point;
  };
  // Both limits are inclusive: -32768 and 32767 pass, while 32768 and -32769 fail. The refused
  // rows also include forms a lenient number parser might let through, such as "nan", "0x10", a
  // leading space or "+-5".
  const std::vector<Row> rows = {
      {"--at=-32768,32767", CGPoint{-32768, 32767}},
      {"--at=+5,-2.5", CGPoint{5, -2.5}},
      {"--at=32767.0,0", CGPoint{32767, 0}},
      {"--at=1e300,5", std::nullopt},
      {"--at=3e9,5", std::nullopt},
      {"--at=5,-3e9", std::nullopt},
      {"--at=32768,0", std::nullopt},
      {"--at=0,-32769", std::nullopt},
      {"--at=+-5,2", std::nullopt},
      {"--at=5,+-2", std::nullopt},
      {"--at=++5,2", std::nullopt},
      {"--at=nan,1", std::nullopt},
      {"--at=1,-inf", std::nullopt},
      {"--at=inf,1", std::nullopt},
      {"--at=0x10,1", std::nullopt},
      {"--at=,1", std::nullopt},
      {"--at= 1,2", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    std::string error;
    std::optional<Command> command = inspector::parseArguments({row.arg}, &error);
    if (row.point) {
      ASSERT_TRUE(command) << error;
      EXPECT_EQ(command->point.x, row.point->x);
      EXPECT_EQ(command->point.y, row.point->y);
    } else {
      EXPECT_FALSE(command);
      // The message has to name the option, so that the user knows which argument was wrong.
      EXPECT_NE(error.find("--at"), std::string::npos) << error;
    }
  }
}

// Each test gets a fresh in-memory desktop with one application, window and text area. The text
// area has the focus, so a command without a target finds it.
class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is global to the process. TearDown removes it again, so no test sees the desktop
    // of the one before.
    AXSetBackend(desktop);
    app = desktop->addApplication(u"Notes", 77);
    window = desktop->addElement(app, u"AXWindow");
    textArea = desktop->addElement(window, u"AXTextArea");
    desktop->setAttribute(textArea, kAXValueAttribute, cf::string(u"Hello world"));
    desktop->setSettable(textArea, kAXValueAttribute, true);
    desktop->setAttribute(textArea, kAXSelectedTextRangeAttribute, range(0, 0));
    desktop->setSettable(textArea, kAXSelectedTextRangeAttribute, true);
    // Position and size are deliberately not made settable, which the refusal test relies on. They
    // span x from 100 to 500 and y from 50 to 350, so 150,60 falls inside and 5000,5000 outside.
    desktop->setAttribute(textArea, kAXPositionAttribute,
                          std::make_shared<const AXValue>(CGPoint{100, 50}));
    desktop->setAttribute(textArea, kAXSizeAttribute,
                          std::make_shared<const AXValue>(CGSize{400, 300}));
    // An empty list is still a value, so get prints "<array of size 0>" for it rather than
    // failing.
    desktop->setChildren(textArea, {});
    desktop->setFocusedElement(textArea);
  }
  void TearDown() override { AXSetBackend(nullptr); }

  // Parses and runs as the program would, but without connecting. Both streams are emptied first,
  // so a check after a call sees only that call's output. Arguments that do not parse fail the
  // test and give -1, which is no exit code.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    std::string error;
    std::optional<Command> command = inspector::parseArguments(args, &error);
    EXPECT_TRUE(command) << error;
    if (!command) return -1;
    return inspector::run(*command, environment, out, err);
  }

  std::shared_ptr<MemoryDesktop> desktop = MemoryDesktop::create();
  MemoryDesktop::Id app = 0, window = 0, textArea = 0;
  // Both functions start out empty, which stands for a desktop that cannot tell where the pointer
  // is. Tests that need them fill them in.
  inspector::Desktop environment;
  std::ostringstream out, err;
};

TEST_F(InspectorTest, DescribesTheFocusedElement) {
  EXPECT_EQ(run({}), inspector::kExitSuccess);
  std::string text = out.str();
  // Each level of the lineage is indented by one more space, and the attributes stand at the depth
  // below the element, here three spaces.
  EXPECT_EQ(text.rfind("<AXApplication: \u201CNotes\u201D>\n <AXWindow>\n  <AXTextArea>\n", 0), 0u)
      << text;
  // The (W) mark appears here because SetUp made the value settable; the position below has none.
  EXPECT_NE(text.find("\n   AXValue (W):  \u201CHello world\u201D\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n   AXSelectedTextRange (W):  \u201Cpos=0 len=0\u201D\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n   AXPosition:  \u201Cx=100 y=50\u201D\n"), std::string::npos);
  EXPECT_NE(text.find("\n   AXSize:  \u201Cw=400 h=300\u201D\n"), std::string::npos);
  EXPECT_EQ(err.str(), "");

  // With nothing focused the program reports an error and prints no partial description.
  desktop->setFocusedElement(MemoryDesktop::kNone);
  EXPECT_EQ(run({}), inspector::kExitNoSuchElement);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str(), "");
}

TEST_F(InspectorTest, FindsTheElementAtAPointOrUnderThePointer) {
  EXPECT_EQ(run({"get", "AXRole", "--at", "150,60"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "AXTextArea\n");
  // The point must reach the backend exactly as it was typed, with no scaling or offset.
  ASSERT_TRUE(desktop->lastPositionAsked());
  EXPECT_EQ(desktop->lastPositionAsked()->x, 150);
  EXPECT_EQ(desktop->lastPositionAsked()->y, 60);

  EXPECT_EQ(run({"--at", "5000,5000"}), inspector::kExitNoSuchElement);
  EXPECT_NE(err.str().find("5000,5000"), std::string::npos);

  std::vector<long> waits;
  // Records the delay instead of sleeping, so the test takes no real time.
  environment.wait = [&](std::chrono::milliseconds d) { waits.push_back(d.count()); };
  // No way to read the pointer on this desktop.
  EXPECT_EQ(run({"--pointer"}), inspector::kExitNoDesktop);
  // A function that exists but returns nothing must end the same way as an absent one.
  environment.pointerLocation = [] { return std::optional<CGPoint>(); };
  EXPECT_EQ(run({"--pointer", "--delay", "0"}), inspector::kExitNoDesktop);

  // The pointer is read after the delay, not before.
  std::optional<CGPoint> pointer = CGPoint{1, 1};
  // The pointer starts at 1,1, outside the text area, and moves to 120,90 inside it only during
  // the wait. Reading it too early would therefore miss the text area.
  environment.wait = [&](std::chrono::milliseconds d) {
    waits.push_back(d.count());
    pointer = CGPoint{120, 90};
  };
  environment.pointerLocation = [&] { return pointer; };
  EXPECT_EQ(run({"get", "AXRole", "--pointer", "--delay", "1.5"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "AXTextArea\n");
  // Only the last run may have waited. A desktop without a pointer function is refused before any
  // delay, and a delay of 0 does not call wait at all; either would have added an entry here.
  EXPECT_EQ(waits, std::vector<long>{1500});
}

TEST_F(InspectorTest, GetsValueTextsTerseOrVerbose) {
  EXPECT_EQ(run({"get", "AXSelectedTextRange"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "pos=0 len=0\n");
  EXPECT_EQ(run({"get", "AXSelectedTextRange", "--verbose"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "<AXRangeValue pos=0 len=0>\n");
  EXPECT_EQ(run({"get", "AXChildren"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "<array of size 0>\n");

  // An attribute without a value gets its own exit code, and the message names it.
  EXPECT_EQ(run({"get", "AXMissing"}), inspector::kExitNoValue);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("AXMissing"), std::string::npos);
}

TEST_F(InspectorTest, SetsFromValueTextAndReadsBack) {
  EXPECT_EQ(run({"set", "AXSelectedTextRange", "pos=3 len=2"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "pos=3 len=2\n");
  // Looks into the desktop's own store, so the check does not depend on the program's read-back.
  EXPECT_TRUE(CFEqual(desktop->storedValue(textArea, kAXSelectedTextRangeAttribute), range(3, 2)));

  // The text is interpreted by the kind of value the attribute holds now. AXValue holds a string,
  // so "pos=1 len=1" is stored as those characters and not as a range.
  EXPECT_EQ(run({"set", "AXValue", "pos=1 len=1"}), inspector::kExitSuccess);
  EXPECT_EQ(run({"get", "AXValue"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "pos=1 len=1\n");

  // The range was 3,2 after the first command. The text gives only a position, so the length of 2
  // stays and the result is 4,2. With -v the read-back is printed in its verbose form.
  EXPECT_EQ(run({"set", "AXSelectedTextRange", "-v", "pos=4"}), inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "<AXRangeValue pos=4 len=2>\n");
}

TEST_F(InspectorTest, ReportsWhatCouldNotBeSet) {
  desktop->setAttribute(textArea, u"AXEmpty", nullptr);
  desktop->setSettable(textArea, u"AXEmpty", true);
  desktop->setSettable(textArea, kAXChildrenAttribute, true);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    const char* error;
  };
  const Row rows[] = {
      {"not settable", {"set", "AXPosition", "x=1 y=2"}, "not settable"},
      {"unreadable value", {"set", "AXEmpty", "x"}, "cannot be read"},
      {"no such attribute", {"set", "AXMissing", "x"}, "cannot be read"},
      {"an array", {"set", "AXChildren", "x"}, "cannot be set from text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    desktop->resetCounts();
    EXPECT_EQ(run(row.args), inspector::kExitCouldNotSet);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind("quillbell-inspect: could not set ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(row.error), std::string::npos) << err.str();
    EXPECT_EQ(desktop->requestCount(Op::setAttributeValue), 0);
  }

  // The application refuses: the value stays as it was.
  desktop->failRequests(Op::setAttributeValue, kAXErrorCannotComplete);
  EXPECT_EQ(run({"set", "AXValue", "Bye"}), inspector::kExitCouldNotSet);
  EXPECT_NE(err.str().find("Hello world"), std::string::npos);
  // Asking for the value it already holds is no failure, whatever the service answers.
  EXPECT_EQ(run({"set", "AXSelectedTextRange", "pos=0 len=0"}), inspector::kExitSuccess);

  desktop->setFocusedElement(MemoryDesktop::kNone);
  EXPECT_EQ(run({"set", "AXValue", "Bye"}), inspector::kExitNoSuchElement);
}

TEST_F(InspectorTest, NeedsABackendAndAssistiveAccess) {
  // Two separate causes give the same code: first a backend that reports assistive access as off,
  // then no backend at all.
  desktop->setAPIEnabled(false);
  EXPECT_EQ(run({}), inspector::kExitNoDesktop);
  AXSetBackend(nullptr);
  EXPECT_EQ(run({}), inspector::kExitNoDesktop);
  EXPECT_NE(err.str(), "");
}

TEST_F(InspectorTest, CommandLineConnectsOnlyWhenThereIsWorkToDo) {
  int connects = 0;
  inspector::Connect connect = [&](inspector::Desktop*, std::string*) {
    ++connects;
    AXSetBackend(desktop);
    return true;
  };
  EXPECT_EQ(inspector::runCommandLine({"--help"}, connect, out, err), inspector::kExitSuccess);
  EXPECT_EQ(out.str().rfind("usage: quillbell-inspect", 0), 0u);
  EXPECT_EQ(inspector::runCommandLine({"frob"}, connect, out, err), inspector::kExitUsage);
  EXPECT_EQ(connects, 0);

  out.str("");
  EXPECT_EQ(inspector::runCommandLine({"get", "AXRole"}, connect, out, err),
            inspector::kExitSuccess);
  EXPECT_EQ(out.str(), "AXTextArea\n");
  EXPECT_EQ(connects, 1);

  err.str("");
  inspector::Connect refuse = [](inspector::Desktop*, std::string* error) {
    *error = "nothing here";
    return false;
  };
  EXPECT_EQ(inspector::runCommandLine({}, refuse, out, err), inspector::kExitNoDesktop);
  EXPECT_EQ(err.str(), "quillbell-inspect: nothing here\n");
}

// The built program, with no desktop around it (no display, no session bus): help works, anything
// else exits as "no desktop".
std::pair<int, std::string> runProgram(const std::string& args) {
  // The arguments are pasted into a shell command without quoting, so "get AXRole" arrives as two
  // of them; callers must pass only plain words. The env options remove the variables through
  // which a desktop could be found, and standard error is merged into the output.
  std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS "
      "-u AT_SPI_BUS_ADDRESS -u XDG_RUNTIME_DIR " QUILLBELL_INSPECT_PATH " " +
      args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose returns a wait status, not the exit code, so the code has to be extracted. A program
  // ended by a signal gives -1, which matches no expected code.
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(InspectorProgram, ExitsWithoutADesktop) {
  auto [helpCode, help] = runProgram("--help");
  EXPECT_EQ(helpCode, inspector::kExitSuccess);
  // The entire output must equal the usage text, so a warning on either stream would fail this.
  EXPECT_EQ(help, inspector::usage());

  auto [code, message] = runProgram("get AXRole");
  EXPECT_EQ(code, inspector::kExitNoDesktop);
  EXPECT_EQ(message.rfind("quillbell-inspect: ", 0), 0u) << message;

  // The bad point wins over the missing desktop, because parsing comes before connecting.
  auto [usageCode, usage] = runProgram("--at nowhere");
  EXPECT_EQ(usageCode, inspector::kExitUsage);
}

}  // namespace
