// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop services as one set: a scope gives back what was installed before it, and the real
// Linux set installs every service with one call, with and without an X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/memory/memory_desktop.h"
#include "appkit/recording_sound_output.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/linux_desktop.h"
#include "desktop/linux/pulse/pulse_output.h"
#include "desktop/linux/xdg_opener.h"
#include "foundation/log.h"
#include "testing/desktop_session.h"
#include "testing/process.h"
#include "testing/recording_opener.h"
#include "testing/temporary_folder.h"

namespace {

// A source that counts its starts.
class CountingSource final : public GlobalEventSource {
 public:
  explicit CountingSource(int* starts) : starts_(starts) {}
  bool start(std::string*) override {
    ++*starts_;
    return true;
  }

 private:
  int* starts_;
};

// Shows and says nothing; only who it is matters.
class SilentAnnouncements final : public DesktopNotifier, public SpeechSynthesizer {
 public:
  void notify(const std::u16string&, const std::u16string&) override {}
  void startSpeaking(const std::u16string&) override {}
};

std::vector<CGRect> frames() {
  std::vector<CGRect> out;
  for (const NSScreen& screen : NSScreen::screens()) out.push_back(screen.frame());
  return out;
}

void addMonitor() {
  NSEvent::addGlobalMonitorForEventsMatchingMask(NSKeyDownMask, [](const NSEvent&) {});
}

// DISPLAY set to a value, or unset, for as long as it lives.
// Sets an environment variable (or unsets it, for null) for as long as it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The session's variables as a session of one kind sets them: the display, and no Wayland.
struct SessionVariables {
  explicit SessionVariables(const char* value) : display("DISPLAY", value) {}
  ScopedVariable display;
  ScopedVariable wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedVariable type{"XDG_SESSION_TYPE", nullptr};
};

TEST(ScopedDesktopServices, InstallsItsSetAndGivesBackThePreviousOneWithoutItsMonitors) {
  auto outer = MemoryDesktop::create();
  auto outerSound = std::make_shared<RecordingSoundOutput>();
  auto outerNotifier = std::make_shared<SilentAnnouncements>();
  auto outerSpeech = std::make_shared<SilentAnnouncements>();
  auto outerOpener = std::make_shared<testing_support::RecordingDesktopOpener>();
  int outerStarts = 0;
  {
    ScopedDesktopServices first({.accessibility = outer,
                                 .events = std::make_unique<CountingSource>(&outerStarts),
                                 .screens =
                                     [] {
                                       return std::vector<CGRect>{{{0, 0}, {800, 600}}};
                                     },
                                 .sound = outerSound,
                                 .notifications = outerNotifier,
                                 .speech = outerSpeech,
                                 .opener = outerOpener});
    auto inner = MemoryDesktop::create();
    auto innerSound = std::make_shared<RecordingSoundOutput>();
    int innerStarts = 0;
    {
      ScopedDesktopServices second({.accessibility = inner,
                                    .events = std::make_unique<CountingSource>(&innerStarts),
                                    .sound = innerSound});
      EXPECT_EQ(AXGetBackend(), inner);
      EXPECT_EQ(NSSound::output(), innerSound);
      EXPECT_TRUE(frames().empty()) << "an absent member leaves its service absent";
      EXPECT_EQ(DesktopNotifier::shared(), nullptr);
      EXPECT_EQ(DesktopOpener::shared(), nullptr);
      addMonitor();
      EXPECT_EQ(innerStarts, 1);
      EXPECT_EQ(global_events::monitorCount(), 1u);
    }
    EXPECT_EQ(global_events::monitorCount(), 0u);
    EXPECT_EQ(AXGetBackend(), outer);
    EXPECT_EQ(NSSound::output(), outerSound);
    EXPECT_EQ(DesktopNotifier::shared(), outerNotifier);
    EXPECT_EQ(SpeechSynthesizer::shared(), outerSpeech);
    EXPECT_EQ(DesktopOpener::shared(), outerOpener);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0].size.width, 800);
    // The outer source is back, and the next monitor starts it.
    addMonitor();
    EXPECT_EQ(outerStarts, 1);
    EXPECT_EQ(innerStarts, 1);
  }
  EXPECT_EQ(AXGetBackend(), nullptr);
  EXPECT_EQ(NSSound::output(), nullptr);
  EXPECT_EQ(SpeechSynthesizer::shared(), nullptr);
  EXPECT_EQ(DesktopOpener::shared(), nullptr);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(global_events::monitorCount(), 0u);
}

// Without an X server the call says why, installs everything else with the accessibility
// service's input, and says so; the first monitor logs that source's own failure once (here there
// is no accessibility bus either).
TEST(LinuxDesktopServices, WithoutADisplayEverythingButTheScreensIsInstalled) {
  SessionVariables session(nullptr);
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  ScopedVariable accessibilityBus("AT_SPI_BUS_ADDRESS", nullptr);
  ScopedDesktopServices nothing({});
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  std::string reason;
  EXPECT_FALSE(installLinuxDesktopServices(&reason));
  EXPECT_NE(reason.find("no X11 display"), std::string::npos) << reason;
  EXPECT_TRUE(AXGetBackend());
  EXPECT_TRUE(dynamic_cast<PulseSoundOutput*>(NSSound::output().get()));
  EXPECT_TRUE(DesktopNotifier::shared());
  EXPECT_TRUE(SpeechSynthesizer::shared());
  EXPECT_TRUE(DesktopOpener::shared());
  EXPECT_TRUE(frames().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("input: no X11 display or Wayland compositor"), std::string::npos)
      << lines[0];
  addMonitor();
  addMonitor();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("accessibility service is not running"), std::string::npos) << lines[1];
}

// With a display the one start-up call gives the screen list and a source that starts quietly,
// once the one line on the session's input is said.
TEST(LinuxDesktopServices, OnADisplayTheScreensAndTheSourceComeFromIt) {
  std::string error;
  auto session = testing_support::DesktopSession::start(
      testing_support::DesktopSession::Options{.accessibility = false}, &error);
  ASSERT_TRUE(session) << error;
  SessionVariables variables(session->display().c_str());
  ScopedDesktopServices nothing({});
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(installLinuxDesktopServices(&error)) << error;
  addMonitor();
  std::vector<CGRect> screens = frames();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].origin.x, 0);
  EXPECT_EQ(screens[0].origin.y, 0);
  EXPECT_EQ(screens[0].size.width, 1280);
  EXPECT_EQ(screens[0].size.height, 1024);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("input: X11 session (" + session->display() + ")"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("XInput2"), std::string::npos) << lines[0];
}

// Our programs are started directly: each argument arrives as it was given, however a shell would
// have read it, and what cannot be started is false.
TEST(XdgOpener, StartsAnExecutableWithItsArgumentsAsGivenAndFailsForOneThatCannotRun) {
  namespace fs = std::filesystem;
  testing_support::TemporaryFolder folder("xdg-opener-");
  ASSERT_TRUE(folder);
  fs::path program = folder.path() / "program";
  fs::path record = folder.path() / "arguments";
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                         << record.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  fs::path touched = folder.path() / "touched";
  const std::vector<std::string> arguments = {"two words", "$(touch " + touched.string() + ")",
                                              "; false", "'", "*"};
  std::shared_ptr<DesktopOpener> opener = makeXdgOpener();
  ASSERT_TRUE(opener->startExecutable(program.string(), arguments));
  ASSERT_TRUE(
      testing_support::waitUntil([&] { return fs::exists(record); }, std::chrono::seconds(20)));
  std::vector<std::string> received;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) received.push_back(line);
  EXPECT_EQ(received, arguments);
  EXPECT_FALSE(fs::exists(touched));

  fs::path notExecutable = folder.path() / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  EXPECT_FALSE(opener->startExecutable(notExecutable.string(), {}));
  EXPECT_FALSE(opener->startExecutable((folder.path() / "missing").string(), {}));
}

}  // namespace
