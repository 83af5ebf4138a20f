// SPDX-License-Identifier: GPL-3.0-or-later
// quillbell-inspect's command line and commands, on the installed accessibility backend.
#include "inspector.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <thread>

#include "UIElementUtilities.h"
#include "accessibility/ax.h"
#include "foundation/ustring.h"

namespace inspector {

namespace {

constexpr const char* kProgram = "quillbell-inspect";

// X11 places windows and reads pointers in signed 16-bit coordinates; a point beyond them lies on
// no screen and would not survive the backend's conversion to an integer.
constexpr double kMinCoordinate = -32768;
constexpr double kMaxCoordinate = 32767;

// A whole argument as a finite decimal number with at most one sign; locale plays no part.
std::optional<double> parseNumber(std::string_view text) {
  // from_chars accepts no leading '+', so one is taken off here. "++5" still fails, because the
  // second '+' is left for from_chars to reject.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a '-' of its own, which would read "+-5" as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12px" stops at the 'p' and is refused. from_chars also
  // reads "inf" and "nan" as numbers, which the last test keeps out.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Splits at the first comma, so "120,45" gives 120 and 45, while "1,2,3" leaves "2,3" for y and
// fails. Spaces are not skipped: "1, 2" fails too.
std::optional<CGPoint> parsePoint(std::string_view text) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parseNumber(text.substr(0, comma));
  auto y = parseNumber(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  for (double v : {*x, *y}) {
    if (v < kMinCoordinate || v > kMaxCoordinate) return std::nullopt;
  }
  return CGPoint{*x, *y};
}

std::string utf8(const std::u16string& text) { return ustr::toUtf8(text); }

// At most six significant digits and no trailing zeros: 120.0 becomes "120" and 2.5 stays "2.5".
// The longest such text fits well within the buffer.
std::string numberText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

std::string pointText(CGPoint p) { return numberText(p.x) + "," + numberText(p.y); }

// Starts an error line and returns the stream, so the caller appends the message and its newline.
std::ostream& fail(std::ostream& err) { return err << kProgram << ": "; }

// Writes to *element only on success. An error from the service and an empty answer are reported
// alike, as no element at that point.
int elementAt(CGPoint point, const AXUIElementRef& systemWide, std::ostream& err,
              AXUIElementRef* element) {
  AXUIElementRef found;
  // Narrowing to float loses no whole pixel, since float holds integers of this size exactly.
  AXError rc = AXUIElementCopyElementAtPosition(systemWide, static_cast<float>(point.x),
                                                static_cast<float>(point.y), &found);
  if (rc != kAXErrorSuccess || !found) {
    fail(err) << "no element at " << pointText(point) << "\n";
    return kExitNoSuchElement;
  }
  *element = found;
  return kExitSuccess;
}

// Turns the command's target into one element. Any result but kExitSuccess has already been
// explained on err, so the caller just passes the code on.
int findElement(const Command& command, const Desktop& desktop, std::ostream& err,
                AXUIElementRef* element) {
  AXUIElementRef systemWide = AXUIElementCreateSystemWide();
  if (!systemWide) {
    fail(err) << "the accessibility service gave no system-wide element\n";
    return kExitNoDesktop;
  }
  switch (command.target) {
    case Target::focused: {
      CFTypeRef focused;
      // The return code is left aside; whether the cast below yields an element decides, so a
      // failed query ends as nothing having the focus.
      AXUIElementCopyAttributeValue(systemWide, kAXFocusedUIElementAttribute, &focused);
      *element = cf::as<AXUIElement>(focused);
      if (!*element) {
        fail(err) << "no element has the keyboard focus\n";
        return kExitNoSuchElement;
      }
      return kExitSuccess;
    }
    case Target::point:
      return elementAt(command.point, systemWide, err, element);
    case Target::pointer: {
      // Tested before the delay, so that the user is not made to wait for a position that cannot
      // be read anyway.
      if (!desktop.pointerLocation) {
        fail(err) << "the pointer position cannot be read on this desktop\n";
        return kExitNoDesktop;
      }
      if (command.delay.count() > 0) {
        // Goes to err to keep out for results alone, and is flushed because the wait follows at
        // once. A delay of 2500 ms reads "2.5 s".
        err << "Reading the element under the pointer in "
            << numberText(static_cast<double>(command.delay.count()) / 1000) << " s...\n";
        err.flush();
        // A caller may supply its own way of waiting; without one the thread simply sleeps.
        if (desktop.wait) {
          desktop.wait(command.delay);
        } else {
          std::this_thread::sleep_for(command.delay);
        }
      }
      // Read only now, after the wait, since the delay is there to let the user move the pointer
      // to the element. It can still fail here even though the function is set.
      std::optional<CGPoint> location = desktop.pointerLocation();
      if (!location) {
        fail(err) << "the pointer position cannot be read on this desktop\n";
        return kExitNoDesktop;
      }
      return elementAt(*location, systemWide, err, element);
    }
  }
  // Each target returns inside the switch; this only answers a value outside the enumeration.
  return kExitNoSuchElement;
}

int getAttribute(const Command& command, const AXUIElementRef& element, std::ostream& out,
                 std::ostream& err) {
  CFStringRef text = UIElementUtilities::descriptionForUIElementAttributeBeingVerbose(
      element, command.attribute, command.verbose);
  if (!text) {
    fail(err) << utf8(command.attribute) << " has no readable value\n";
    return kExitNoValue;
  }
  out << utf8(text->value()) << "\n";
  return kExitSuccess;
}

// Reads the current value, converts the text, checks that the attribute is settable, sets it and
// reads it back. A failure before the set leaves the application untouched.
int setAttribute(const Command& command, const AXUIElementRef& element, std::ostream& out,
                 std::ostream& err) {
  const std::string name = utf8(command.attribute);
  CFTypeRef current;
  // The old value is needed twice: it tells what kind of value the text must become, and it is
  // later compared with the value read back.
  if (AXUIElementCopyAttributeValue(element, command.attribute, &current) != kAXErrorSuccess ||
      !current) {
    fail(err) << "could not set " << name << ": its value cannot be read\n";
    return kExitCouldNotSet;
  }
  // Passing the current value lets a partial text be completed: with a point at x=5 y=20, the text
  // "x=10" asks for x=10 y=20.
  CFTypeRef wanted = UIElementUtilities::valueFromStringValueForCurrentValue(command.text, current);
  if (!wanted) {
    // Described verbosely whatever the command says, because the kind of the value is what
    // explains the refusal.
    fail(err) << "could not set " << name << ": a value like "
              << utf8(cf::describe(
                     UIElementUtilities::descriptionOfValueBeingVerbose(current, true)))
              << " cannot be set from text\n";
    return kExitCouldNotSet;
  }
  if (!UIElementUtilities::canSetAttributeOfUIElement(command.attribute, element)) {
    fail(err) << "could not set " << name << ": the attribute is not settable\n";
    return kExitCouldNotSet;
  }

  UIElementUtilities::setStringValueForAttributeOfUIElement(command.text, command.attribute,
                                                            element);

  // The service's answer to the set is not passed on, so the value read back tells: unchanged
  // and not what was asked means the application refused it. An application may also adjust
  // what it was given (clamp a size, say); that counts as set, and the value shown says how.
  CFTypeRef now;
  if (AXUIElementCopyAttributeValue(element, command.attribute, &now) != kAXErrorSuccess || !now) {
    fail(err) << "could not set " << name << ": its value cannot be read back\n";
    return kExitCouldNotSet;
  }
  // With a width of 200 and 300 asked for, reading back 300 or a clamped 250 passes and 200 is a
  // refusal. Asking for the 200 it already has also passes, as the value then equals what was
  // wanted; comparing with the old value alone would call that a failure.
  if (!CFEqual(now, wanted) && CFEqual(now, current)) {
    fail(err) << "could not set " << name << ": the application kept it at "
              << utf8(cf::describe(
                     UIElementUtilities::descriptionOfValueBeingVerbose(now, command.verbose)))
              << "\n";
    return kExitCouldNotSet;
  }
  // Prints the value read back, not the one asked for, so an adjustment by the application is
  // visible.
  out << utf8(
             cf::describe(UIElementUtilities::descriptionOfValueBeingVerbose(now, command.verbose)))
      << "\n";
  return kExitSuccess;
}

}  // namespace

// The limits, defaults and exit codes named in this text are spelled out by hand and must be kept
// in step with parseArguments and the kExit constants.
std::string usage() {
  return "usage: quillbell-inspect [describe] [WHERE]\n"
         "       quillbell-inspect get ATTRIBUTE [--verbose] [WHERE]\n"
         "       quillbell-inspect set ATTRIBUTE [--verbose] [WHERE] [--] TEXT\n"
         "\n"
         "Shows and changes interface elements of other applications through the\n"
         "accessibility service.\n"
         "\n"
         "Commands:\n"
         "  describe         print the element's lineage, attributes and actions (the default)\n"
         "  get ATTRIBUTE    print one attribute's value text, for instance\n"
         "                   quillbell-inspect get AXSelectedTextRange  ->  pos=3 len=2\n"
         "  set ATTRIBUTE TEXT\n"
         "                   set the attribute from a value text and print the value it now\n"
         "                   holds: a terse text such as \"x=10 y=20\", \"w=300 h=200\",\n"
         "                   \"x=10 y=20 w=300 h=200\" or \"pos=3 len=2\" for a point, size,\n"
         "                   rectangle or range (fields left out keep their values), the text\n"
         "                   itself for a text attribute, a number for a numeric one\n"
         "\n"
         "WHERE (one of):\n"
         "  --focused        the element with the keyboard focus (the default)\n"
         "  --at X,Y         the element at a screen point, in pixels from the top-left\n"
         "                   corner of the primary screen\n"
         "  --pointer        the element under the pointer, after a delay\n"
         "  --delay SECONDS  the delay for --pointer (default 3)\n"
         "\n"
         "Options:\n"
         "  --verbose, -v    show points, sizes, rectangles and ranges with their kind\n"
         "                   (<AXPointValue x=10 y=20>); get and set only\n"
         "  --               ends the options, for a TEXT that begins with '-'\n"
         "  --help, -h       show this help\n"
         "\n"
         "Exit status:\n"
         "  0  done\n"
         "  1  no such element (nothing focused, nothing at the point)\n"
         "  2  the command line was not understood\n"
         "  3  could not set the attribute\n"
         "  4  the attribute has no readable value\n"
         "  5  no desktop to inspect (no accessibility backend, assistive access off,\n"
         "     pointer position unknown)\n";
}

// Collects options and plain words in one pass, in any order, and then checks how they combine.
// When it returns nothing, *error holds the reason; the command is only returned once it is
// consistent.
std::optional<Command> parseArguments(const std::vector<std::string>& args, std::string* error) {
  Command command;
  std::vector<std::string> words;
  int targets = 0;
  bool delayGiven = false;
  bool verboseGiven = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as words, so set can be given an empty TEXT. A TEXT
    // such as "-5" would be taken for an option unless "--" comes before it.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Returns at once, so "set --help" works without its operands. An error in an earlier argument
    // still wins, as the arguments are read from left to right.
    if (arg == "--help" || arg == "-h") {
      command.action = Action::help;
      return command;
    }
    // Options that take a value accept it as the next argument or after "=".
    auto valueOf = [&](const std::string& option) -> std::optional<std::string> {
      // Moving i on makes the loop skip the value just taken. The value is taken even if it begins
      // with '-', which lets "--at -5,10" name a negative point.
      if (arg == option) {
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
      }
      // Skips the option name and the '=': for "--at=120,45" that is 4 + 1 characters, leaving
      // "120,45". Nothing after the '=' gives an empty text, which the number parsing refuses.
      return arg.substr(option.size() + 1);
    };
    if (arg == "--focused") {
      command.target = Target::focused;
      // Counted, not flagged, so that giving the same target twice is refused as well.
      ++targets;
    } else if (arg == "--pointer") {
      command.target = Target::pointer;
      ++targets;
    } else if (arg == "--at" || arg.starts_with("--at=")) {
      std::optional<std::string> value = valueOf("--at");
      std::optional<CGPoint> point = value ? parsePoint(*value) : std::nullopt;
      if (!point) {
        *error = "--at needs a point X,Y of numbers from -32768 to 32767, for instance --at 120,45";
        return std::nullopt;
      }
      command.target = Target::point;
      command.point = *point;
      ++targets;
    } else if (arg == "--delay" || arg.starts_with("--delay=")) {
      std::optional<std::string> value = valueOf("--delay");
      std::optional<double> seconds = value ? parseNumber(*value) : std::nullopt;
      // Zero is allowed and means no wait. The upper limit also keeps the conversion to
      // milliseconds far from overflow; 2.5 becomes 2500.
      if (!seconds || *seconds < 0 || *seconds > 3600) {
        *error = "--delay needs a number of seconds from 0 to 3600";
        return std::nullopt;
      }
      command.delay = std::chrono::milliseconds(std::llround(*seconds * 1000));
      delayGiven = true;
    } else if (arg == "--verbose" || arg == "-v") {
      command.verbose = true;
      verboseGiven = true;
    } else {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
  }

  if (targets > 1) {
    *error = "give only one of --focused, --at and --pointer";
    return std::nullopt;
  }
  // Checked after the loop so that --delay may stand before --pointer. The flag is needed because
  // the delay has a default and its value cannot tell whether it was given.
  if (delayGiven && command.target != Target::pointer) {
    *error = "--delay goes with --pointer";
    return std::nullopt;
  }

  // The first word is always the command, so options alone mean describe, but an attribute name
  // without get or set is an unknown command.
  std::string verb = words.empty() ? "describe" : words.front();
  std::size_t operands = words.empty() ? 0 : words.size() - 1;
  std::size_t expected = 0;
  if (verb == "describe") {
    command.action = Action::describe;
  } else if (verb == "get") {
    command.action = Action::get;
    expected = 1;
  } else if (verb == "set") {
    command.action = Action::set;
    expected = 2;
  } else {
    *error = "unknown command " + verb;
    return std::nullopt;
  }
  // The count must match exactly: "set AXValue hello world" has three operands instead of two and
  // is refused, so a TEXT with spaces has to be quoted in the shell.
  if (operands != expected) {
    *error = verb == "describe" ? "describe takes no operands"
             : verb == "get"    ? "get needs one ATTRIBUTE"
                                : "set needs an ATTRIBUTE and a TEXT";
    return std::nullopt;
  }
  if (expected >= 1) {
    command.attribute = ustr::fromUtf8(words[1]);
    // Only the name must not be empty; an empty TEXT is accepted as a value.
    if (command.attribute.empty()) {
      *error = "the attribute name is empty";
      return std::nullopt;
    }
  }
  if (expected == 2) command.text = ustr::fromUtf8(words[2]);
  if (verboseGiven && command.action == Action::describe) {
    *error = "--verbose goes with get and set";
    return std::nullopt;
  }
  return command;
}

// Needs an installed backend, which it asks for before anything else. The first step that fails
// decides the exit code.
int run(const Command& command, const Desktop& desktop, std::ostream& out, std::ostream& err) {
  if (!AXGetBackend()) {
    fail(err) << "no accessibility backend is installed\n";
    return kExitNoDesktop;
  }
  if (!AXAPIEnabled()) {
    fail(err) << "assistive access is off on this desktop\n";
    return kExitNoDesktop;
  }
  AXUIElementRef element;
  if (int rc = findElement(command, desktop, err, &element); rc != kExitSuccess) return rc;
  switch (command.action) {
    case Action::describe:
      out << utf8(UIElementUtilities::stringDescriptionOfUIElement(element)->value());
      return kExitSuccess;
    case Action::get:
      return getAttribute(command, element, out, err);
    case Action::set:
      return setAttribute(command, element, out, err);
    // runCommandLine answers help by itself, so this serves direct callers of run, who still need
    // a backend and an element to get here.
    case Action::help:
      out << usage();
      return kExitSuccess;
  }
  return kExitUsage;
}

// Parses before connecting, so help and usage errors work even where there is no desktop to reach.
int runCommandLine(const std::vector<std::string>& args, const Connect& connect, std::ostream& out,
                   std::ostream& err) {
  std::string error;
  std::optional<Command> command = parseArguments(args, &error);
  if (!command) {
    fail(err) << error << "\nTry 'quillbell-inspect --help'.\n";
    return kExitUsage;
  }
  if (command->action == Action::help) {
    out << usage();
    return kExitSuccess;
  }
  Desktop desktop;
  // Stands in when there is no connect function, or when it fails without giving a reason.
  std::string reason = "no desktop to inspect";
  if (!connect || !connect(&desktop, &reason)) {
    fail(err) << reason << "\n";
    return kExitNoDesktop;
  }
  return run(*command, desktop, out, err);
}

}  // namespace inspector
