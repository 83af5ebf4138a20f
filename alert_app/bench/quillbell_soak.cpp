// SPDX-License-Identifier: GPL-3.0-or-later
// A long typing run against Quillbell's real handlers: the delegate runs in this process on the
// real desktop services (AT-SPI, X11 monitors, PulseAudio on a private server) while xdotool types
// at about 30 keys a second into a GTK text area holding 100,000 characters. An extra monitor
// counts the key presses delivered; the recording counts the alerts; the resident memory is
// sampled as it goes. One slip at the very end, and a word after it, shows that Quillbell was
// listening. Run by hand:
//   quillbell_soak [SECONDS]
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuillbellAppDelegate.h"
#include "accessibility/tests/atspi_desktop_fixture.h"
#include "alert_onsets.h"
#include "desktop/linux/linux_desktop.h"
#include "testing/process.h"
#include "testing/sound_server.h"

using namespace atspi_testing;

namespace {

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::size_t textLength(const Editor& editor) {
  return stringAttribute(elementAt(editor.areaPoint()), kAXValueAttribute).size();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error);
  auto sound = session ? testing_support::SoundServer::create(&error) : nullptr;
  if (!session || !sound || !sound->startRecorder(&error)) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  setenv("PULSE_SERVER", sound->serverString().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (!installLinuxDesktopServices(&error)) {
    std::fprintf(stderr, "cannot install the desktop services: %s\n", error.c_str());
    return 1;
  }

  auto file = session->folder() / "text.txt";
  {
    std::ofstream out(file);
    for (std::size_t i = 0; i < 100000; ++i) out << (i % 73 == 72 ? '\n' : "abcdefgh "[i % 9]);
  }
  Editor editor;
  if (!launchEditor(Toolkit::gtk, 600, 40, &editor, &error, file.string()) ||
      !focusWindow(editor)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::size_t before = textLength(editor);

  // The popup that the alert rule reads its sound from, as the settings window has it.
  QComboBox popup;
  popup.addItem("Bell");
  auto delegate = std::make_shared<QuillbellAppDelegate>();
  delegate->setSoundPopup(&popup);
  delegate->applicationDidFinishLaunching(NSNotification{});
  long handled = 0;
  NSEvent::addGlobalMonitorForEventsMatchingMask(NSKeyDownMask, [&](const NSEvent&) { ++handled; });

  // Lower-case words and spaces only: no slip for the editor to correct, no modifier keys.
  std::string text;
  static const char kWords[] = "the quick brown fox jumps over the lazy dog ";
  while (text.size() < static_cast<std::size_t>(seconds) * 30) {
    text += kWords[text.size() % (sizeof kWords - 1)];
  }
  const std::size_t sent = text.size() + 9;  // and " teh and " at the end
  testing_support::SpawnOptions options;
  options.environment = session->environment();
  pid_t typist = testing_support::spawn(
      {"sh", "-c",
       "xdotool type --delay 66 \"$0\" && sleep 1 && xdotool type --delay 66 ' teh and '", text},
      options, &error);
  if (typist < 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("typing %zu keys at about 30 a second into a %zu-character GTK text area\n", sent,
              before);
  // The recording is read only at the end, so that reading it adds nothing to the memory figures.
  std::printf("%6s %10s %10s\n", "time", "handled", "RSS (KiB)");
  auto started = std::chrono::steady_clock::now();
  double typingSeconds = 0;
  int tick = 0;
  std::size_t typingEndFrame = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    ++tick;
    bool done = testing_support::waitFor(typist, std::chrono::milliseconds(0)).has_value();
    if (tick % 5 == 0 || done) {
      std::printf("%5ds %10ld %10ld\n", tick, handled, residentKilobytes());
      std::fflush(stdout);
    }
    if (handled < static_cast<long>(text.size())) {
      typingEndFrame = sound->recordedFrames();
      typingSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (done) app.quit();
  });
  sampler.start(1000);
  app.exec();
  // The last alert, if any, is still playing.
  auto onsets = alert_onsets::onsets(sound->stopRecorder(1.0));
  std::size_t alerts = onsets.size();
  std::size_t alertsWhileTyping = static_cast<std::size_t>(std::count_if(
      onsets.begin(), onsets.end(), [&](std::size_t at) { return at < typingEndFrame; }));
  std::size_t after = textLength(editor);
  std::printf("keys sent %zu, handled %ld, characters that reached the editor %zu\n", sent, handled,
              after - before);
  std::printf("slip-free typing took about %.0f s (%.0f keys a second)\n", typingSeconds,
              static_cast<double>(text.size()) / typingSeconds);
  std::printf("alerts during the slip-free typing %zu, in all %zu (one slip at the end)\n",
              alertsWhileTyping, alerts);
  session->stopProgram(editor.pid);
  sound.reset();
  stopDesktop();
  return handled == static_cast<long>(sent) && alerts == 1 ? 0 : 1;
}
