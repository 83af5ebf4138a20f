// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell.app end to end: the real program and a fixture editor on a private desktop (X server,
// session and accessibility buses) with a private sound server, typed into with xdotool; what
// Quillbell did is read from the sound server's recording, and what it showed and said from the
// stand-ins for the notification service and the speech server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "alert_onsets.h"
#include "foundation/ustring.h"
#include "testing/announcement_standins.h"
#include "testing/process.h"
#include "testing/sound_server.h"

namespace {

namespace fs = std::filesystem;
using namespace atspi_testing;
using namespace std::chrono_literals;
using testing_support::waitUntil;

class QuillbellEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    session = startDesktop(&error);
    ASSERT_TRUE(session) << error;
    sound = testing_support::SoundServer::create(&error);
    ASSERT_TRUE(sound) << error;
    ASSERT_TRUE(sound->startRecorder(&error)) << error;
    // Every test has the notification service's stand-in: without it the bus would start a
    // notification daemon that happens to be installed, whose windows could cover the editors.
    notifications = testing_support::NotificationStandIn::start(session->environment(),
                                                                session->folder(), &error);
    ASSERT_TRUE(notifications) << error;
  }
  void TearDown() override {
    // Stopped editors would hold up their own shutdown.
    for (pid_t pid : stoppedEditors) kill(pid, SIGCONT);
    if (HasFailure()) printProgramLogs();
    if (quillbell > 0) {
      EXPECT_FALSE(testing_support::waitFor(quillbell, 0ms)) << "Quillbell ended during the test";
      session->stopProgram(quillbell);
    }
    sound.reset();
    notifications.reset();
    stopDesktop();
  }

  // Settings are read from the settings file, which must exist before Quillbell starts: the body
  // of its dictionary.
  void storeSettings(const std::string& entries) {
    fs::path config = session->environment().at("XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config / "org.deskcraft.Quillbell.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
        << entries << "</dict></plist>\n";
  }

  // What the programs of the desktop wrote, for a failed test's report.
  void printProgramLogs() const {
    for (const auto& item : fs::directory_iterator(session->folder())) {
      if (item.path().extension() != ".log") continue;
      std::ifstream in(item.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("== %s\n%s\n", item.path().filename().c_str(), text.c_str());
    }
  }

  // The ignored list is read from the settings file, which must exist before Quillbell starts.
  void ignore(const std::string& bundlePath) {
    fs::path config = session->environment().at("XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config / "org.deskcraft.Quillbell.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>blacklistedApps</key><array><string>"
        << bundlePath << "</string></array></dict></plist>\n";
  }

  // Starts Quillbell and waits for its settings window, which it shows once it has launched;
  // the window is taken off the screen so that it covers no editor, unless the test is to use it
  // first (*settingsWindow then names it, for xdotool).
  void launchQuillbell(std::string* settingsWindow = nullptr) {
    std::string error;
    quillbell = session->launch(
        {QUILLBELL_EXECUTABLE},
        {{"PULSE_SERVER", sound->serverString()}, {"QT_QPA_PLATFORM", "xcb"}}, &error);
    ASSERT_GT(quillbell, 0) << error;
    std::string windows;
    ASSERT_TRUE(waitUntil(
        [&] {
          return session->run(
                     {"xdotool", "search", "--onlyvisible", "--name", "Quillbell Settings"},
                     &windows) == 0;
        },
        30s))
        << "Quillbell did not show its settings window";
    std::string window = windows.substr(0, windows.find('\n'));
    if (settingsWindow) {
      *settingsWindow = window;
      return;
    }
    session->run({"xdotool", "windowunmap", "--sync", window});
  }

  Editor editor(Toolkit toolkit, int x = 600, int y = 40) {
    Editor launched;
    std::string error;
    EXPECT_TRUE(launchEditor(toolkit, x, y, &launched, &error)) << error;
    return launched;
  }

  // Gives the editor the focus and clicks into its text area (or its field).
  void clickInto(const Editor& target, CGPoint point) {
    ASSERT_TRUE(focusWindow(target));
    ASSERT_EQ(session->run({"xdotool", "mousemove", "--sync", std::to_string(int(point.x)),
                            std::to_string(int(point.y)), "click", "1"}),
              0);
  }

  void key(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ASSERT_EQ(session->run(argv), 0);
  }

  // The text that the element under a point holds (or its start), polled until it is the one
  // expected.
  bool holds(CGPoint point, const std::u16string& text, bool startOnly = false) {
    return waitUntil(
        [&] {
          AXUIElementRef element = elementAt(point);
          if (!element) return false;
          std::u16string value = stringAttribute(element, kAXValueAttribute);
          return startOnly ? value.starts_with(text) : value == text;
        },
        10s);
  }

  std::vector<std::size_t> alerts() {
    return alert_onsets::onsets(alert_onsets::liveRecording(*sound));
  }
  // Waits until the recording holds this many alerts, then lets it run on a little so that an
  // alert too many would show too.
  std::vector<std::size_t> alertsOnceThereAre(std::size_t count) {
    waitUntil([&] { return alerts().size() >= count; }, 20s);
    return alert_onsets::onsets(sound->stopRecorder(1.0));
  }
  // Whether the recording ends up with exactly one alert more than the `earlier` ones heard
  // before `mark` (a frame of the recording), starting after the mark.
  ::testing::AssertionResult exactlyOneAlertAfter(std::size_t mark, std::size_t earlier = 0) {
    auto found = alertsOnceThereAre(earlier + 1);
    if (found.size() != earlier + 1) {
      return ::testing::AssertionFailure()
             << found.size() << " alerts in the recording, expected " << earlier + 1;
    }
    if (found.back() < mark) {
      return ::testing::AssertionFailure()
             << "the alert began at frame " << found.back() << ", before the mark at " << mark;
    }
    return ::testing::AssertionSuccess();
  }

  testing_support::DesktopSession* session = nullptr;
  std::unique_ptr<testing_support::SoundServer> sound;
  std::unique_ptr<testing_support::NotificationStandIn> notifications;
  pid_t quillbell = -1;
  std::vector<pid_t> stoppedEditors;
};

class EachEditor : public QuillbellEndToEnd, public ::testing::WithParamInterface<Toolkit> {};

// Whether a notification's title names the slip and its correction. The record is taken once the
// editor has the slip's last letter, so the slip is named whole.
bool namesCorrection(const std::string& summary, const std::string& slip, const std::string& fix) {
  return summary == "\u201C" + slip + "\u201D \u2192 \u201C" + fix + "\u201D";
}

// Every correction is followed by one more key: Quillbell's reads at the space may come before the
// editor has applied it, and then the change shows only at the next key (exactly one alert either
// way).
TEST_P(EachEditor, ACorrectedWordSoundsOneAlert) {
  Editor target = editor(GetParam());
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_TRUE(holds(target.areaPoint(), u"I saw the x")) << "the editor did not correct the word";
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
}

TEST_P(EachEditor, TypingDeletingAndMovingTheCaretSoundNothing) {
  Editor target = editor(GetParam());
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw the cat"));
  key({"BackSpace", "BackSpace", "BackSpace", "Left", "Left", "Right", "Right"});
  ASSERT_TRUE(type("dog. Then"));
  key({"Home", "End", "BackSpace"});
  ASSERT_TRUE(holds(target.areaPoint(), u"I saw the dog. The"));
  // The one correction after all that shows that Quillbell was listening all along.
  std::size_t quietUntil = sound->recordedFrames();
  ASSERT_TRUE(type(" adn x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil)) << "an alert sounded before the correction";
}

TEST_P(EachEditor, TheSingleLineFieldRecordsNothing) {
  Editor target = editor(GetParam());
  launchQuillbell();
  clickInto(target, target.fieldPoint());
  ASSERT_TRUE(type("teh "));
  EXPECT_TRUE(holds(target.fieldPoint(), u"the ")) << "the field did not correct the word";
  std::size_t quietUntil = sound->recordedFrames();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("teh x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil)) << "the field's correction sounded an alert";
}

// A click moves the caret behind Quillbell's back: without forgetting what it recorded, the next
// key would compare the text against the old caret and take the shifted text for a correction.
TEST_P(EachEditor, AClickIntoTheTextAreaForgetsTheRecordedText) {
  Editor target = editor(GetParam());
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw the cat"));
  ASSERT_TRUE(holds(target.areaPoint(), u"I saw the cat"));
  CGPoint origin;
  AXUIElementRef area = elementAt(target.areaPoint());
  ASSERT_TRUE(AXValueGetValue(attribute(area, kAXPositionAttribute), kAXValueCGPointType, &origin));
  // The first line's start, where the caret goes before the whole text.
  clickInto(target, {origin.x + 1, origin.y + 6});
  ASSERT_TRUE(type("so "));
  ASSERT_TRUE(holds(target.areaPoint(), u"so I saw the cat"));
  std::size_t quietUntil = sound->recordedFrames();
  ASSERT_TRUE(type("teh x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil)) << "typing after the click sounded an alert";
}

// Characters outside the Basic Multilingual Plane before the caret: GTK counts them as one
// offset, Qt as two, and the comparison must come out the same.
TEST_P(EachEditor, ATextWithAnEmojiBeforeTheCaretAlertsOnce) {
  Editor target = editor(GetParam());
  AXUIElementRef area = elementAt(target.areaPoint());
  ASSERT_TRUE(area);
  ASSERT_EQ(AXUIElementSetAttributeValue(area, kAXValueAttribute, cf::string(u"\U0001F600 I saw")),
            kAXErrorSuccess);
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type(" teh x"));
  EXPECT_TRUE(holds(target.areaPoint(), u"\U0001F600 I saw the x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
}

// Quillbell connects to the accessibility service when it starts, not at the first key: the
// key that ends the word's slip is the first one typed, and what it recorded is what the
// correction at the next key is compared with. No click comes first, as a click would connect.
TEST_P(EachEditor, TheFirstKeyAfterStartIsRead) {
  fs::path text = session->folder() / "first-key.txt";
  std::ofstream(text) << "I saw te";
  Editor target;
  std::string error;
  ASSERT_TRUE(launchEditor(GetParam(), 600, 40, &target, &error, text.string())) << error;
  launchQuillbell();
  ASSERT_TRUE(focusWindow(target));
  // The pause lets Quillbell read the first key before the editor corrects the word at the next.
  ASSERT_TRUE(type("h"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(type(" "));
  EXPECT_TRUE(holds(target.areaPoint(), u"I saw the ")) << "the editor did not correct the word";
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u) << "the first key was not read";
}

// An editor that corrects a slip 60 ms after the space that ended it, long after the space's own
// announcements have paused and been read: the correction is heard when it is made, with no key
// after it (the user stopped typing there).
TEST_P(EachEditor, ALateCorrectionSoundsWithNoKeyAfterIt) {
  Editor target;
  std::string error;
  ASSERT_TRUE(launchEditor(GetParam(), 600, 40, &target, &error, "", {"--late-corrections", "60"}))
      << error;
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw teh "));
  EXPECT_TRUE(holds(target.areaPoint(), u"I saw the ")) << "the editor did not correct the word";
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
}

// An editor that handles caret keys 30 ms late: Quillbell hears a Left before the caret has moved
// and the letter after it once it is typed, so a reading taken when the key is heard records a
// stale caret, and the letter's comparison then falls after the inserted letter. Keys are read
// once the editor has taken them in (its announcements show when; a key waits at most 300 ms), so
// plain editing sounds nothing, typing over a selection included (two letters selected and typed
// over, a word selected with Ctrl+Shift+Left and retyped, a selection across a line break typed
// over). QUILLBELL_RACE_RUNS=N runs the script N times (3 by default).
TEST_P(EachEditor, PlainEditingInALateEditorSoundsNothing) {
  const char* asked = std::getenv("QUILLBELL_RACE_RUNS");
  int runs = asked ? std::max(1, std::atoi(asked)) : 3;
  Editor target;
  std::string error;
  ASSERT_TRUE(launchEditor(GetParam(), 600, 40, &target, &error, "", {"--late-caret-keys", "30"}))
      << error;
  launchQuillbell();
  int alerted = 0;
  for (int run = 0; run < runs; ++run) {
    // xdotool's synchronous move waits for a motion, so no two clicks go to the same pixel.
    CGPoint point = target.areaPoint();
    clickInto(target, {point.x + run % 2, point.y});
    key({"ctrl+a", "BackSpace"});
    ASSERT_TRUE(holds(target.areaPoint(), u""));
    std::size_t before = alerts().size();
    ASSERT_TRUE(type("I saw the cat sleep"));
    key({"BackSpace", "Left", "Left", "Left"});
    ASSERT_TRUE(type("x"));
    key({"End", "shift+Left", "shift+Left"});
    ASSERT_TRUE(type("p"));
    key({"ctrl+shift+Left"});
    ASSERT_TRUE(type("naps"));
    key({"Return"});
    ASSERT_TRUE(type("all day"));
    key({"Home", "shift+Left", "shift+Left"});
    ASSERT_TRUE(type("y "));
    key({"End", "Return", "Home"});
    ASSERT_TRUE(holds(target.areaPoint(), u"I saw the cat napy all day\n"));
    std::this_thread::sleep_for(500ms);
    if (alerts().size() > before) ++alerted;
  }
  RecordProperty("runs", runs);
  RecordProperty("runsWithAlerts", alerted);
  std::printf("plain editing in the late %s editor: %d of %d runs sounded an alert\n",
              toolkitName(GetParam()), alerted, runs);
  // What each alert was about, as its notification names it.
  for (const auto& shown : notifications->received()) {
    std::printf("  notified: %s (%s)\n", shown.summary.c_str(), shown.body.c_str());
  }
  EXPECT_EQ(alerted, 0);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, EachEditor, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& p) { return std::string(toolkitName(p.param)); });

TEST_F(QuillbellEndToEnd, AnIgnoredApplicationStaysSilent) {
  ignore("/Applications/fixture-editor-gtk.app");
  Editor ignored = editor(Toolkit::gtk, 20, 40);
  Editor other = editor(Toolkit::qt, 640, 40);
  launchQuillbell();
  clickInto(ignored, ignored.areaPoint());
  ASSERT_TRUE(type("I saw teh "));
  EXPECT_TRUE(holds(ignored.areaPoint(), u"I saw the "));
  std::size_t quietUntil = sound->recordedFrames();
  clickInto(other, other.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil))
      << "the ignored application's correction sounded an alert";
}

// The editors started through their desktop entries, as a desktop starts them; one of them chosen
// by its name in Quillbell's own panel.
TEST_F(QuillbellEndToEnd, AnInstalledApplicationInTheListStaysSilentAndOnlyThatOne) {
  Editor ignored;
  Editor other;
  std::string entry;
  std::string error;
  ASSERT_TRUE(
      launchEditorThroughEntry(Toolkit::gtk, 20, 40, EntryLauncher::glib, &ignored, &entry, &error))
      << error;
  ASSERT_TRUE(
      launchEditorThroughEntry(Toolkit::qt, 640, 40, EntryLauncher::glib, &other, nullptr, &error))
      << error;
  // Chosen by name in the settings window's panel, with the keyboard: Add, the applications'
  // search field, the name, Return.
  std::string settings;
  launchQuillbell(&settings);
  ASSERT_EQ(session->run({"xdotool", "windowfocus", "--sync", settings}), 0);
  key({"alt+d"});
  std::string panels;
  ASSERT_TRUE(waitUntil(
      [&] {
        return session->run(
                   {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(quillbell)},
                   &panels) == 0 &&
               std::count(panels.begin(), panels.end(), '\n') >= 2;
      },
      10s))
      << "the panel did not show";
  // Without a window manager the panel may show before it has the keyboard: it is given it, and
  // the keys wait until the X server says so.
  std::string panel;
  for (std::size_t from = 0; from < panels.size();) {
    std::size_t end = panels.find('\n', from);
    std::string id = panels.substr(from, end - from);
    if (!id.empty() && id != settings) panel = id;
    from = end == std::string::npos ? panels.size() : end + 1;
  }
  ASSERT_FALSE(panel.empty());
  ASSERT_EQ(session->run({"xdotool", "windowfocus", "--sync", panel}), 0);
  ASSERT_TRUE(waitUntil(
      [&] {
        std::string focused;
        session->run({"xdotool", "getwindowfocus"}, &focused);
        return focused.substr(0, focused.find('\n')) == panel;
      },
      10s))
      << "the panel did not get the keyboard";
  key({"alt+a"});
  ASSERT_TRUE(type("Fixture Editor (GTK)"));
  key({"Return"});
  fs::path settingsFile =
      fs::path(session->environment().at("XDG_CONFIG_HOME")) / "org.deskcraft.Quillbell.plist";
  EXPECT_TRUE(waitUntil(
      [&] {
        std::ifstream in(settingsFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("<string>" + entry + "</string>") != std::string::npos;
      },
      10s))
      << "the entry chosen in the panel was not stored";
  session->run({"xdotool", "windowunmap", "--sync", settings});

  clickInto(ignored, ignored.areaPoint());
  ASSERT_TRUE(type("I saw teh "));
  EXPECT_TRUE(holds(ignored.areaPoint(), u"I saw the "));
  std::size_t quietUntil = sound->recordedFrames();
  clickInto(other, other.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil))
      << "the ignored application's correction sounded an alert";
}

// One process that shows the windows of two entries, as an office suite does, started through the
// first one's entry, the second window mapped after Quillbell first looked at the process: the
// first entry in the list silences its own window, before and after the other window showed, and
// not the other window.
TEST_F(QuillbellEndToEnd, AnEntryOfASuiteInTheListSilencesItsWindowAndNotTheOthers) {
  Suite suite;
  std::string error;
  ASSERT_TRUE(launchSuite(20, 40, &suite, &error)) << error;
  ignore(suite.firstEntry);
  launchQuillbell();
  clickInto(suite.first, suite.first.areaPoint());
  ASSERT_TRUE(type("I saw teh "));
  EXPECT_TRUE(holds(suite.first.areaPoint(), u"I saw the "));
  std::size_t quietUntil = sound->recordedFrames();
  ASSERT_TRUE(showSecondWindow(suite, &error)) << error;
  clickInto(suite.second, suite.second.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  ASSERT_TRUE(waitUntil([&] { return !alerts().empty(); }, 20s))
      << "the other entry's window sounded no alert";
  clickInto(suite.first, suite.first.areaPoint());
  ASSERT_TRUE(type("teh x"));
  EXPECT_TRUE(holds(suite.first.areaPoint(), u"I saw the the x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil))
      << "the ignored entry's window sounded an alert once the other window showed";
}

// FeatherPad (Qt 5, from Debian) corrects nothing by itself: its text is changed behind the
// user's back through the accessibility service, which a key in it would then take for a
// correction, were FeatherPad not in the list.
TEST_F(QuillbellEndToEnd, ARealApplicationInTheListStaysSilent) {
  const std::string entry = "/usr/share/applications/featherpad.desktop";
  ASSERT_TRUE(fs::exists(entry))
      << entry << " is missing (scripts/install-deps.sh --with-tests installs it)";
  ignore(entry);
  std::string error;
  pid_t featherpad = session->launch({"/usr/bin/featherpad", "--standalone"},
                                     {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
  ASSERT_GT(featherpad, 0) << error;
  std::string windows;
  ASSERT_TRUE(waitUntil(
      [&] {
        return session->run(
                   {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(featherpad)},
                   &windows) == 0;
      },
      30s));
  std::string window = windows.substr(0, windows.find('\n'));
  ASSERT_EQ(session->run({"xdotool", "windowmove", "--sync", window, "0", "0"}), 0);
  ASSERT_EQ(session->run({"xdotool", "windowsize", "--sync", window, "600", "500"}), 0);
  Editor other = editor(Toolkit::gtk, 640, 40);
  launchQuillbell();
  ASSERT_EQ(session->run({"xdotool", "windowfocus", "--sync", window}), 0);
  CGPoint inside{300, 300};
  ASSERT_EQ(session->run({"xdotool", "mousemove", "--sync", "300", "300", "click", "1"}), 0);
  AXUIElementRef area = waitForElementAt(inside, kAXTextAreaRole, 20s);
  ASSERT_TRUE(area) << "FeatherPad's text area is not accessible: "
                    << ustr::toUtf8(role(elementAt(inside)));
  EXPECT_EQ(applicationTitleOf(area), u"featherpad");
  ASSERT_TRUE(type("I saw the cat"));
  ASSERT_TRUE(holds(inside, u"I saw the cat"));
  ASSERT_EQ(AXUIElementSetAttributeValue(area, kAXValueAttribute, cf::string(u"I saw teh cat")),
            kAXErrorSuccess);
  ASSERT_TRUE(holds(inside, u"I saw teh cat"));
  ASSERT_TRUE(type(" x"));
  std::size_t quietUntil = sound->recordedFrames();
  clickInto(other, other.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil)) << "the change in FeatherPad sounded an alert";
}

// Each alert shows one notification naming the slip and its correction, each replacing the one
// before.
TEST_P(EachEditor, EachCorrectionShowsOneNotificationNamingIt) {
  Editor target = editor(GetParam());
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  ASSERT_TRUE(holds(target.areaPoint(), u"I saw the x"));
  EXPECT_TRUE(notifications->waitForCount(1, 20s));
  // The first alert ends before the second begins, so that the recording tells them apart.
  EXPECT_TRUE(waitUntil([&] { return !alerts().empty(); }, 10s));
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(type(" adn x"));
  ASSERT_TRUE(holds(target.areaPoint(), u"I saw the x and x"));
  EXPECT_EQ(alertsOnceThereAre(2).size(), 2u);
  auto received = notifications->received();
  ASSERT_EQ(received.size(), 2u);
  const std::string app =
      GetParam() == Toolkit::gtk ? "in fixture-editor-gtk" : "in fixture-editor-qt";
  EXPECT_EQ(received[0].appName, "Quillbell");
  EXPECT_TRUE(namesCorrection(received[0].summary, "teh", "the")) << received[0].summary;
  EXPECT_EQ(received[0].body, app);
  EXPECT_TRUE(namesCorrection(received[1].summary, "adn", "and")) << received[1].summary;
  EXPECT_EQ(received[1].replacesId, received[0].id) << "the notifications pile up";
}

TEST_F(QuillbellEndToEnd, WithShowingTurnedOffAnAlertShowsNoNotification) {
  storeSettings("<key>showWhatChanged</key><false/>");
  Editor target = editor(Toolkit::gtk);
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
  EXPECT_TRUE(notifications->received().empty());
}

TEST_F(QuillbellEndToEnd, AnIgnoredApplicationShowsNoNotification) {
  ignore("/Applications/fixture-editor-gtk.app");
  Editor ignored = editor(Toolkit::gtk, 20, 40);
  Editor other = editor(Toolkit::qt, 640, 40);
  launchQuillbell();
  clickInto(ignored, ignored.areaPoint());
  ASSERT_TRUE(type("I saw teh "));
  EXPECT_TRUE(holds(ignored.areaPoint(), u"I saw the "));
  clickInto(other, other.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
  auto received = notifications->received();
  ASSERT_EQ(received.size(), 1u) << "the ignored application's correction was shown";
  EXPECT_EQ(received[0].body, "in fixture-editor-qt");
}

// Speech Dispatcher's stand-in listens where its clients look for the user's server.
TEST_F(QuillbellEndToEnd, WithSpeakingTurnedOnTheCorrectionIsSaid) {
  storeSettings("<key>speakWhatChanged</key><true/>");
  std::string error;
  auto speech = testing_support::SpeechStandIn::start(
      fs::path(session->environment().at("XDG_RUNTIME_DIR")) / "speech-dispatcher" / "speechd.sock",
      session->folder(), &error);
  ASSERT_TRUE(speech) << error;
  Editor target = editor(Toolkit::qt);
  launchQuillbell();
  clickInto(target, target.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
  EXPECT_TRUE(waitUntil([&] { return !speech->sentences().empty(); }, 10s));
  auto said = speech->sentences();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "teh, corrected to the");
}

TEST_F(QuillbellEndToEnd, AStoppedEditorDoesNotStopQuillbell) {
  Editor stopped = editor(Toolkit::gtk, 20, 40);
  Editor other = editor(Toolkit::qt, 640, 40);
  launchQuillbell();
  clickInto(stopped, stopped.areaPoint());
  ASSERT_TRUE(type("I saw"));
  ASSERT_EQ(kill(stopped.pid, SIGSTOP), 0);
  stoppedEditors.push_back(stopped.pid);
  // Quillbell asks the stopped editor about each of these keys and must give up on it.
  ASSERT_TRUE(type(" teh"));
  // Keys that reach Quillbell while it still waits on the stopped editor are handled late, when
  // the other editor's text has changed already; so corrections are typed until one is heard.
  int attempts = 0;
  while (alerts().empty() && attempts < 5) {
    ++attempts;
    clickInto(other, other.areaPoint());
    ASSERT_TRUE(type("teh x"));
    waitUntil([&] { return !alerts().empty(); }, 5s);
  }
  RecordProperty("correctionsTyped", attempts);
  EXPECT_FALSE(alerts().empty()) << "Quillbell stopped alerting after the editor stopped";
}

TEST_F(QuillbellEndToEnd, AnEditorThatExitsWhileTheUserTypesDoesNotStopQuillbell) {
  Editor leaving = editor(Toolkit::qt, 640, 40);
  Editor other = editor(Toolkit::gtk, 20, 40);
  launchQuillbell();
  clickInto(leaving, leaving.areaPoint());
  ASSERT_TRUE(type("I saw the"));
  // The editor goes away between two keys; the keys after it reach no one.
  testing_support::Environment environment = session->environment();
  pid_t typist = testing_support::spawn({"xdotool", "type", "--delay", "60", " cat and the dog"},
                                        {environment, {}, "", ""}, nullptr);
  ASSERT_GT(typist, 0);
  ASSERT_TRUE(holds(leaving.areaPoint(), u"I saw the cat", true));
  ASSERT_EQ(kill(leaving.pid, SIGKILL), 0);
  testing_support::waitFor(typist, 20s);
  session->stopProgram(leaving.pid);
  // The key being handled as the editor dies can find its text gone: an unreadable text at a
  // checking key sounds the alert, once, and leaves nothing recorded to compare.
  std::this_thread::sleep_for(1s);
  std::size_t atExit = alerts().size();
  EXPECT_LE(atExit, 1u);
  std::size_t quietUntil = sound->recordedFrames();
  clickInto(other, other.areaPoint());
  ASSERT_TRUE(type("I saw teh x"));
  EXPECT_TRUE(holds(other.areaPoint(), u"I saw the x"));
  EXPECT_TRUE(exactlyOneAlertAfter(quietUntil, atExit))
      << "the slip in the other editor was not heard";
}

}  // namespace
