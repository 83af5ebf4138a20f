// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell against a real application that nobody here wrote: the built Quillbell.app and the
// application run on a private desktop (X server, buses, sound server); xdotool types the
// plain-editing script into the application's focused text, and then slips that are corrected
// after they are typed (the first one as the first key Quillbell hears), and the sound server's
// recording counts the alerts of each run. Run by
// hand, for the table in docs/real-applications.md:
//   real_app_editing [--runs N] [--corrections N] [--window REGEX] [--env NAME=VALUE]...
//                    [--page-corrects] [--point X,Y] -- COMMAND [ARGUMENT...]
// --window is the application window's title (a regular expression; default: any visible window
// of the command's process). --point is where to click in the window to focus its text (default:
// the window's middle). Without --page-corrects the tool makes each correction itself, from
// outside, by setting the text through the accessibility service (as a spelling service would);
// with it, the application makes it (a web page whose script replaces "teh" after a space).
// Prints one line per run and a summary; exits with 1 when a run could not be carried out.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "alert_onsets.h"
#include "foundation/ustring.h"
#include "testing/process.h"
#include "testing/sound_server.h"

using namespace atspi_testing;
using namespace std::chrono_literals;

namespace {

struct Options {
  int runs = 20;
  int corrections = 20;
  std::string window;
  testing_support::Environment environment;
  bool pageCorrects = false;
  int pointX = -1;
  int pointY = -1;
  std::vector<std::string> command;
};

bool parse(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--runs" && (v = value())) {
      options->runs = std::atoi(v);
    } else if (arg == "--corrections" && (v = value())) {
      options->corrections = std::atoi(v);
    } else if (arg == "--window" && (v = value())) {
      options->window = v;
    } else if (arg == "--env" && (v = value())) {
      std::string pair = v;
      auto eq = pair.find('=');
      if (eq == std::string::npos) return false;
      options->environment[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else if (arg == "--page-corrects") {
      options->pageCorrects = true;
    } else if (arg == "--point" && (v = value())) {
      if (std::sscanf(v, "%d,%d", &options->pointX, &options->pointY) != 2) return false;
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) options->command.emplace_back(argv[i]);
  return !options->command.empty();
}

// The text with its line ends shown, for a line of the report.
std::string shown(const std::u16string& text) {
  std::string out;
  for (char c : ustr::toUtf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class Run {
 public:
  Run(testing_support::DesktopSession& session, testing_support::SoundServer& sound)
      : session_(session), sound_(sound) {}

  std::string firstLine(const std::vector<std::string>& argv) const {
    std::string out;
    if (session_.run(argv, &out) != 0) return {};
    return out.substr(0, out.find('\n'));
  }

  // The application's window, placed at the screen's corner at a known size.
  bool placeWindow(const Options& options, pid_t pid) {
    std::vector<std::string> search = {"xdotool", "search", "--onlyvisible"};
    if (options.window.empty()) {
      search.insert(search.end(), {"--pid", std::to_string(pid)});
    } else {
      search.insert(search.end(), {"--name", options.window});
    }
    if (!waitUntil([&] { return !(window_ = firstLine(search)).empty(); }, 60s)) return false;
    session_.run({"xdotool", "windowmove", "--sync", window_, "0", "0"});
    session_.run({"xdotool", "windowsize", "--sync", window_, "900", "700"});
    point_ = {options.pointX >= 0 ? options.pointX : 450,
              options.pointY >= 0 ? options.pointY : 350};
    return true;
  }

  // Gives the window the keyboard back, without a click.
  void focusWindow() { session_.run({"xdotool", "windowfocus", "--sync", window_}); }
  // Gives the window the keyboard and clicks where its text is; true once the focused element
  // is text that the service can read.
  bool focusText() {
    focusWindow();
    session_.run({"xdotool", "mousemove", "--sync", std::to_string(point_.first),
                  std::to_string(point_.second), "click", "1"});
    return waitUntil([&] { return focused() != nullptr; }, 20s);
  }

  AXUIElementRef focused() const {
    AXUIElementRef element = cf::as<const AXUIElement>(
        attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
    if (!element || !rangeAttribute(element)) return nullptr;
    return element;
  }
  std::u16string text() const {
    AXUIElementRef element = focused();
    return element ? stringAttribute(element, kAXValueAttribute) : std::u16string();
  }
  // Whether the focused text becomes this one. Line ends at the end are not compared: Chromium
  // gives a text area's text with one more line end than it holds.
  bool holds(std::u16string expected) const {
    auto trimmed = [](std::u16string text) {
      while (!text.empty() && text.back() == u'\n') text.pop_back();
      return text;
    };
    expected = trimmed(std::move(expected));
    return waitUntil([&] { return trimmed(text()) == expected; }, 10s);
  }

  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), names.begin(), names.end());
    session_.run(argv);
  }
  void typeText(const std::string& text) const {
    session_.run({"xdotool", "type", "--delay", "40", text});
  }
  bool clear() {
    keys({"ctrl+a", "BackSpace"});
    return holds(u"");
  }
  std::size_t alerts() const {
    return alert_onsets::onsets(alert_onsets::liveRecording(sound_)).size();
  }
  // The alerts that came after `before`, once the sound has had time to show.
  std::size_t alertsSince(std::size_t before) const {
    std::this_thread::sleep_for(600ms);
    return alerts() - before;
  }

 private:
  testing_support::DesktopSession& session_;
  testing_support::SoundServer& sound_;
  std::string window_;
  std::pair<int, int> point_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: real_app_editing [--runs N] [--corrections N] [--window REGEX] "
                 "[--env NAME=VALUE]... [--page-corrects] [--point X,Y] -- COMMAND...\n");
    return 2;
  }
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error);
  auto sound = session ? testing_support::SoundServer::create(&error) : nullptr;
  if (!session || !sound || !sound->startRecorder(&error)) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  QCoreApplication app(argc, argv);
  Run run(*session, *sound);

  pid_t application = session->launch(options.command, options.environment, &error);
  const char* problem = application <= 0                         ? "did not start"
                        : !run.placeWindow(options, application) ? "showed no window"
                        : !run.focusText()                       ? "showed no focused text"
                                                                 : nullptr;
  if (problem) {
    AXUIElementRef element = cf::as<const AXUIElement>(
        attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
    std::fprintf(stderr, "the application %s %s (the focused element: %s)\n", problem,
                 error.c_str(), element ? ustr::toUtf8(role(element)).c_str() : "none");
    return 1;
  }
  // The first key after Quillbell starts is read like any other: the slip's last letter is typed
  // first of all, with no click before it (a click connects too), and the correction after it
  // is heard.
  const bool firstKeyReady = run.clear() && (run.typeText("I saw te"), run.holds(u"I saw te"));
  pid_t quillbell = session->launch(
      {QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}, {"QT_QPA_PLATFORM", "xcb"}},
      &error);
  std::string settings;
  if (quillbell <= 0 || !waitUntil(
                            [&] {
                              return !(settings =
                                           run.firstLine({"xdotool", "search", "--onlyvisible",
                                                          "--name", "Quillbell Settings"}))
                                          .empty();
                            },
                            30s)) {
    std::fprintf(stderr, "Quillbell did not start: %s\n", error.c_str());
    return 1;
  }
  session->run({"xdotool", "windowunmap", "--sync", settings});

  int failedRuns = 0;
  bool firstKeyRead = false;
  if (firstKeyReady) {
    run.focusWindow();
    std::size_t before = run.alerts();
    run.typeText("h");
    run.holds(u"I saw teh");
    std::this_thread::sleep_for(500ms);
    bool corrected = false;
    if (options.pageCorrects) {
      run.typeText(" ");
      corrected = run.holds(u"I saw the ");
    } else if (AXUIElementRef element = run.focused()) {
      CFRange caret{9, 0};
      corrected = AXUIElementSetAttributeValue(element, kAXValueAttribute,
                                               cf::string(u"I saw the")) == kAXErrorSuccess &&
                  AXUIElementSetAttributeValue(element, kAXSelectedTextRangeAttribute,
                                               AXValueCreate(kAXValueCFRangeType, &caret)) ==
                      kAXErrorSuccess &&
                  run.holds(u"I saw the");
    }
    std::size_t heard = run.alertsSince(before);
    firstKeyRead = corrected && heard == 1;
    if (!corrected) ++failedRuns;
    std::printf("first key: %zu alerts%s\n", heard, corrected ? "" : " (not corrected)");
  } else {
    ++failedRuns;
    std::printf("first key: the slip could not be typed before Quillbell started\n");
  }

  int falseAlerts = 0;
  for (int i = 0; i < options.runs; ++i) {
    if (!run.focusText() || !run.clear()) {
      ++failedRuns;
      std::printf("plain %d: could not clear the text (\"%s\")\n", i + 1,
                  shown(run.text()).c_str());
      continue;
    }
    std::size_t before = run.alerts();
    run.typeText("I saw the cat sleep");
    run.keys({"BackSpace", "Left", "Left", "Left"});
    run.typeText("x");
    // Selections typed over: two letters, a word (Ctrl+Shift+Left) and one across a line break.
    run.keys({"End", "shift+Left", "shift+Left"});
    run.typeText("p");
    run.keys({"ctrl+shift+Left"});
    run.typeText("naps");
    run.keys({"Return"});
    run.typeText("all day");
    run.keys({"Home", "shift+Left", "shift+Left"});
    run.typeText("y ");
    run.keys({"End", "Return", "Home"});
    bool typed = run.holds(u"I saw the cat napy all day\n");
    std::size_t heard = run.alertsSince(before);
    falseAlerts += heard > 0 ? 1 : 0;
    if (!typed) ++failedRuns;
    std::printf(
        "plain %d: %zu alerts%s\n", i + 1, heard,
        typed ? "" : (" (the text is not what was typed: \"" + shown(run.text()) + "\")").c_str());
  }

  int heardCorrections = 0;
  int madeCorrections = 0;
  for (int i = 0; i < options.corrections; ++i) {
    if (!run.focusText() || !run.clear()) {
      ++failedRuns;
      std::printf("correction %d: could not clear the text\n", i + 1);
      continue;
    }
    run.typeText("I saw teh");
    if (!run.holds(u"I saw teh")) {
      ++failedRuns;
      std::printf("correction %d: the slip did not arrive\n", i + 1);
      continue;
    }
    std::size_t before = run.alerts();
    if (options.pageCorrects) {
      run.typeText(" ");
      if (!run.holds(u"I saw the ")) {
        ++failedRuns;
        std::printf("correction %d: the page did not correct\n", i + 1);
        continue;
      }
      run.typeText("cat");
    } else {
      AXUIElementRef element = run.focused();
      if (!element || AXUIElementSetAttributeValue(element, kAXValueAttribute,
                                                   cf::string(u"I saw the")) != kAXErrorSuccess) {
        ++failedRuns;
        std::printf("correction %d: the text cannot be set from outside\n", i + 1);
        continue;
      }
      CFRange caret{9, 0};
      AXUIElementSetAttributeValue(element, kAXSelectedTextRangeAttribute,
                                   AXValueCreate(kAXValueCFRangeType, &caret));
      run.holds(u"I saw the");
      run.typeText(" cat");
    }
    ++madeCorrections;
    std::size_t heard = run.alertsSince(before);
    heardCorrections += heard == 1 ? 1 : 0;
    std::printf("correction %d: %zu alerts\n", i + 1, heard);
  }

  std::printf(
      "%s: plain editing: %d of %d runs sounded an alert; corrections heard: %d of %d; "
      "first key read: %s; runs not carried out: %d\n",
      options.command.front().c_str(), falseAlerts, options.runs, heardCorrections, madeCorrections,
      firstKeyRead ? "yes" : "no", failedRuns);
  session->stopProgram(quillbell);
  session->stopProgram(application);
  stopDesktop();
  return failedRuns == 0 ? 0 : 1;
}
