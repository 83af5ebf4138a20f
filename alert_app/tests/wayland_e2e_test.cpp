// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell.app end to end on a Wayland desktop: the real program and a fixture editor as native
// clients of a headless compositor, typed into through the virtual-keyboard protocol; what
// Quillbell heard is read from the private sound server's recording. Every program of the desktop
// runs as its unprivileged user, and so does the script that reads the editor's text to know that
// the keys arrived.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "alert_onsets.h"
#include "foundation/ustring.h"
#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/wayland_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::waitUntil;

enum class Toolkit { gtk3, qt, gtk4 };
const char* nameOf(Toolkit t) {
  return t == Toolkit::gtk3 ? "GTK3" : t == Toolkit::qt ? "Qt" : "GTK4";
}
void PrintTo(Toolkit t, std::ostream* out) { *out << nameOf(t); }

constexpr char kListenerPath[] = "/org/deskcraft/input/keystrokes";

class QuillbellOnWayland : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    std::string error;
    session = testing_support::WaylandSession::start(&error);
    ASSERT_TRUE(session) << error;
    sound = testing_support::SoundServer::create(&error);
    ASSERT_TRUE(sound) << error;
    session->letUserReach(sound->serverString().substr(std::strlen("unix:")));
    ASSERT_TRUE(sound->startRecorder(&error)) << error;
    // No notification: the session bus would start whatever notification daemon is installed.
    storeSettings("<key>showWhatChanged</key><false/>");
  }
  void TearDown() override {
    if (quillbell > 0) ::kill(quillbell, SIGCONT);
    if (HasFailure()) printProgramLogs();
    if (quillbell > 0) {
      EXPECT_FALSE(testing_support::waitFor(quillbell, 0ms)) << "Quillbell ended during the test";
    }
    sound.reset();
    session.reset();
  }

  void storeSettings(const std::string& entries) {
    fs::path config = session->environment().at("XDG_CONFIG_HOME");
    fs::path file = config / "org.deskcraft.Quillbell.plist";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                        << entries << "</dict></plist>\n";
    session->giveToUser(file);
  }

  void printProgramLogs() const {
    for (const auto& item : fs::directory_iterator(session->folder())) {
      if (item.path().extension() != ".log") continue;
      std::ifstream in(item.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("== %s\n%s\n", item.path().filename().c_str(), text.c_str());
    }
  }

  // Starts the editor of the test's toolkit and waits until its window is up.
  void launchEditor() {
    std::string error;
    fs::path ready = fs::path(session->environment().at("HOME")) / "editor.ready";
    const char* program = GetParam() == Toolkit::gtk3 ? FIXTURE_EDITOR_GTK
                          : GetParam() == Toolkit::qt ? FIXTURE_EDITOR_QT
                                                      : FIXTURE_EDITOR_GTK4;
    editor = session->launch({program, "--ready-file", ready.string()},
                             {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
    ASSERT_GT(editor, 0) << error;
    std::error_code ec;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ready, ec); }, 30s))
        << nameOf(GetParam()) << " editor did not start";
  }

  // Starts Quillbell and waits until the registry knows its keystroke listener (every modifier
  // mask) and its settings window is up; the window then goes out of the way, and the editor gets
  // the focus.
  void launchQuillbell() {
    std::string error;
    quillbell =
        session->launch({QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}}, &error);
    ASSERT_GT(quillbell, 0) << error;
    ASSERT_TRUE(waitUntil(
        [&] { return session->windowTree().find("Quillbell Settings") != std::string::npos; }, 30s))
        << "Quillbell did not show its settings window";
    ASSERT_TRUE(waitUntil([&] { return registeredMasks() == 256; }, 30s))
        << registeredMasks() << " keystroke listeners registered";
    ASSERT_TRUE(session->hide("[title=\"Quillbell Settings\"]"));
    focusEditor();
    // Quillbell takes in its window's going: typing starts once it is idle again.
    ASSERT_EQ(session->run({"/usr/bin/python3", FOCUSED_TEXT_SCRIPT, "--answers", "Quillbell"}), 0);
  }

  void focusEditor() {
    ASSERT_TRUE(session->focus("[pid=" + std::to_string(editor) + "]"));
    // The editor's text area has the focus once the service says so; only then is the first key
    // sure to be its.
    ASSERT_TRUE(waitUntil([&] { return focusedText().has_value(); }, 20s))
        << "the editor's text area never had the focus";
  }

  int registeredMasks() const {
    std::string reply;
    session->run(
        {"dbus-send", "--bus=" + session->accessibilityBus(), "--print-reply",
         "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
         "org.a11y.atspi.DeviceEventController.GetKeystrokeListeners"},
        &reply);
    int count = 0;
    for (auto at = reply.find(kListenerPath); at != std::string::npos;
         at = reply.find(kListenerPath, at + 1)) {
      ++count;
    }
    return count;
  }

  // The text of the focused text element, if one has the focus: read by the desktop's user, as
  // the toolkits serve only their own user's connections.
  std::optional<std::u16string> focusedText() {
    std::string text;
    if (session->run({"/usr/bin/python3", FOCUSED_TEXT_SCRIPT}, &text) != 0) return std::nullopt;
    return ustr::fromUtf8(text);
  }
  ::testing::AssertionResult editorHolds(const std::u16string& text) {
    std::optional<std::u16string> now;
    if (waitUntil([&] { return (now = focusedText()) == text; }, 10s)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the editor holds \"" << (now ? ustr::toUtf8(*now) : "(no focused text)") << "\"";
  }

  std::vector<std::size_t> alertsOnceThereAre(std::size_t count) {
    waitUntil(
        [&] { return alert_onsets::onsets(alert_onsets::liveRecording(*sound)).size() >= count; },
        20s);
    return alert_onsets::onsets(sound->stopRecorder(1.0));
  }

  std::unique_ptr<testing_support::WaylandSession> session;
  std::unique_ptr<testing_support::SoundServer> sound;
  pid_t editor = -1;
  pid_t quillbell = -1;
};

// The second correction comes once the first alert has played, so that the two cannot run into
// one in the recording.
TEST_P(QuillbellOnWayland, EachCorrectionSoundsOneAlert) {
  launchEditor();
  launchQuillbell();
  ASSERT_TRUE(session->type("I saw teh cat "));
  ASSERT_TRUE(waitUntil(
      [&] { return alert_onsets::onsets(alert_onsets::liveRecording(*sound)).size() == 1; }, 20s));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(session->type("adn x"));
  ASSERT_TRUE(editorHolds(u"I saw the cat and x")) << "the editor did not correct the words";
  EXPECT_EQ(alertsOnceThereAre(2).size(), 2u);
}

// The first keys after start are read like every other: the correction they lead to alerts.
TEST_P(QuillbellOnWayland, TheFirstKeyAfterStartIsRead) {
  launchEditor();
  launchQuillbell();
  ASSERT_TRUE(session->type("teh x"));
  ASSERT_TRUE(editorHolds(u"the x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
}

// Typing, BackSpace, arrows, End and Return, in one run of the virtual keyboard (GTK 3 drops
// the first key of a keyboard that typed no text before).
TEST_P(QuillbellOnWayland, PlainEditingSoundsNothing) {
  launchEditor();
  launchQuillbell();
  std::vector<std::string> script = {
      "the cat sat", "-k",   "BackSpace", "t on a mat", "-k",  "Left", "-k",     "Left",
      "-k",          "Left", "big ",      "-k",         "End", "-k",   "Return", "a new line"};
  ASSERT_TRUE(session->keys(script));
  ASSERT_TRUE(editorHolds(u"the cat sat on a big mat\na new line"));
  EXPECT_EQ(alertsOnceThereAre(0).size(), 0u);
}

TEST_P(QuillbellOnWayland, AnIgnoredApplicationStaysSilent) {
  const char* program = GetParam() == Toolkit::gtk3 ? "fixture-editor-gtk"
                        : GetParam() == Toolkit::qt ? "fixture-editor-qt"
                                                    : "fixture-editor-gtk4";
  storeSettings(std::string("<key>showWhatChanged</key><false/><key>blacklistedApps</key><array>"
                            "<string>/Applications/") +
                program + ".app</string></array>");
  launchEditor();
  launchQuillbell();
  ASSERT_TRUE(session->type("I saw teh cat x"));
  ASSERT_TRUE(editorHolds(u"I saw the cat x"));
  EXPECT_EQ(alertsOnceThereAre(0).size(), 0u);
}

// A stopped Quillbell cannot answer the registry, which waits for each key's answer before the
// editor may handle the key: its own timeout bounds the wait. The figure goes to the output.
TEST_P(QuillbellOnWayland, AStoppedQuillbellLosesNoKeyAndHearsAgainWhenItGoesOn) {
  launchEditor();
  launchQuillbell();
  ASSERT_TRUE(session->type("go "));
  ASSERT_TRUE(editorHolds(u"go "));
  ASSERT_EQ(::kill(quillbell, SIGSTOP), 0);
  // One key at a time, each waited for: how late each arrives is the registry's wait for the
  // stopped listener.
  std::u16string expected = u"go ";
  for (const char* letter : {"o", "n"}) {
    auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->type(letter));
    expected += ustr::fromUtf8(letter);
    // The key arrives, however late: none is lost.
    ASSERT_TRUE(waitUntil([&] { return focusedText() == expected; }, 15s))
        << "a key typed while Quillbell was stopped never arrived";
    auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - typed);
    std::printf("a key typed while Quillbell was stopped showed after %lld ms\n",
                static_cast<long long>(late.count()));
  }
  ::kill(quillbell, SIGCONT);
  // And Quillbell hears what comes after.
  ASSERT_TRUE(session->type(" teh x"));
  ASSERT_TRUE(editorHolds(expected + u" the x"));
  EXPECT_EQ(alertsOnceThereAre(1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, QuillbellOnWayland,
                         ::testing::Values(Toolkit::gtk3, Toolkit::qt, Toolkit::gtk4),
                         [](const auto& param) { return std::string(nameOf(param.param)); });

}  // namespace
