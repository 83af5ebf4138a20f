// The plain-editing script typed into an application from Debian with Quillbell.app listening on a
// private desktop, counting the runs that sounded an alert (there should be none); then a slip is
// typed and corrected from outside through the accessibility service, and the next key must
// sound one alert, which shows that Quillbell was listening. Run by hand:
//   plain_editing_in_an_application PROGRAM WINDOW-NAME [RUNS]
// for example: /usr/bin/mousepad Mousepad 20, /usr/bin/featherpad Untitled 20,
// /usr/bin/gnome-text-editor "Text Editor" 20 (started with --standalone).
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
using testing_support::waitUntil;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM WINDOW-NAME [RUNS]\n", argv[0]);
    return 2;
  }
  std::string program = argv[1];
  std::string name = argv[2];
  // A RUNS that is not a number comes out of atoi as 0; the loop is then skipped and the exit code
  // rests on the correction alone.
  int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  std::string error;
  auto* session = startDesktop(&error);
  auto sound = session ? testing_support::SoundServer::create(&error) : nullptr;
  if (!session || !sound || !sound->startRecorder(&error)) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> command = {program};
  if (program.find("gnome-text-editor") != std::string::npos) command.push_back("--standalone");
  // Qt programs may leave their accessibility tree off when they detect no assistive technology;
  // the variable keeps it on.
  pid_t application = session->launch(command, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
  // Retries the search for up to 30 seconds, since a started program takes time to map its window.
  // When several windows match, xdotool prints one id per line and the first is kept.
  auto windowNamed = [&](const std::string& title, std::string* id) {
    std::string found;
    bool ok = waitUntil(
        [&] {
          return session->run({"xdotool", "search", "--onlyvisible", "--name", title}, &found) == 0;
        },
        30s);
    *id = found.substr(0, found.find('\n'));
    return ok;
  };
  std::string window, settings;
  if (application <= 0 || !windowNamed(name, &window)) {
    std::fprintf(stderr, "%s showed no window named %s\n", program.c_str(), name.c_str());
    return 1;
  }
  // PULSE_SERVER points Quillbell at the private sound server, whose recording is what the alerts
  // are counted from.
  pid_t quillbell = session->launch(
      {QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}, {"QT_QPA_PLATFORM", "xcb"}},
      &error);
  if (quillbell <= 0 || !windowNamed("Quillbell Settings", &settings)) {
    std::fprintf(stderr, "Quillbell did not start: %s\n", error.c_str());
    return 1;
  }
  // The settings window goes first, so that it cannot hold the keyboard focus when the
  // application's window is given it.
  session->run({"xdotool", "windowunmap", "--sync", settings});
  session->run({"xdotool", "windowfocus", "--sync", window});
  std::this_thread::sleep_for(1s);
  // Counts over the whole recording so far, so callers take a count before and compare with it
  // afterwards.
  auto alerts = [&] { return alert_onsets::onsets(alert_onsets::liveRecording(*sound)).size(); };
  auto keys = [&](std::vector<std::string> names) {
    names.insert(names.begin(), {"xdotool", "key", "--delay", "40"});
    session->run(names);
  };
  auto typed = [&](const std::string& text) {
    session->run({"xdotool", "type", "--delay", "40", text});
  };
  int alerted = 0;
  for (int run = 0; run < runs; ++run) {
    keys({"ctrl+a", "BackSpace"});
    std::this_thread::sleep_for(300ms);
    // Taken after clearing and a pause, so that a sound from the clearing is not charged to this
    // run.
    std::size_t before = alerts();
    typed("I saw the cat sleep");
    keys({"BackSpace", "Left", "Left", "Left"});
    typed("x");
    keys({"End", "Return", "Home"});
    std::this_thread::sleep_for(800ms);
    // Counts runs, not alerts: a run with three alerts still adds one.
    if (alerts() > before) ++alerted;
  }
  keys({"ctrl+a", "BackSpace"});
  std::this_thread::sleep_for(300ms);
  typed("I saw teh");
  std::this_thread::sleep_for(300ms);
  std::size_t before = alerts();
  auto focused =
      cf::as<AXUIElement>(attribute(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute));
  // Changes "teh" to "the" without a key press; the keys typed next give Quillbell its occasion to
  // notice.
  AXError set = AXUIElementSetAttributeValue(focused, kAXValueAttribute, cf::string(u"I saw the"));
  typed(" x");
  std::this_thread::sleep_for(1500ms);
  std::size_t heard = alerts() - before;
  // The number after "set" is the AXError, 0 for success; it is only printed and does not affect
  // the exit code.
  std::printf(
      "%s: %d of %d runs of plain editing sounded an alert; a correction made from "
      "outside (set: %d): %zu alert(s)\n",
      program.c_str(), alerted, runs, set, heard);
  session->stopProgram(quillbell);
  session->stopProgram(application);
  sound.reset();
  stopDesktop();
  // Silence in the plain runs is not enough: a Quillbell that heard nothing would leave heard at 0
  // and fail here.
  return alerted == 0 && heard == 1 ? 0 : 1;
}
