// SPDX-License-Identifier: GPL-3.0-or-later
// The real notifier and speech synthesizer against stand-ins for the desktop's notification
// service (on a private session bus) and speech server (on a private socket): what reaches them,
// how a new notification or sentence takes the place of the one before, and the one log line when
// there is no one to ask; then the real speech server, which must take the words as text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/linux/notifications/freedesktop_notifier.h"
#include "desktop/linux/speech/speech_dispatcher_synthesizer.h"
#include "foundation/log.h"
#include "foundation/ustring.h"
#include "testing/announcement_standins.h"
#include "testing/desktop_session.h"
#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/temporary_folder.h"

namespace {

using namespace std::chrono_literals;
using testing_support::NotificationStandIn;
using testing_support::SpeechStandIn;

// Runs the event loop, through which the notifier's answers and the synthesizer's log lines come,
// until the condition holds.
template <class F>
bool eventuallyHolds(F condition, int timeoutMs = 10000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    session = testing_support::DesktopSession::start(&error);
    ASSERT_TRUE(session) << error;
    busAddress = session->environment().at("DBUS_SESSION_BUS_ADDRESS");
  }
  std::unique_ptr<testing_support::DesktopSession> session;
  std::string busAddress;
};

TEST_F(Notifications, EachReplacesTheOneBeforeWithTheApplicationsName) {
  std::string error;
  auto standIn = NotificationStandIn::start(session->environment(), session->folder(), &error);
  ASSERT_TRUE(standIn) << error;
  auto notifier = makeFreedesktopNotifier(u"Quillbell", busAddress);
  notifier->notify(u"\u201Cteh\u201D \u2192 \u201Cthe\u201D", u"in Editor");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->received().size() == 1; }));
  // The second waits for the first's id, which it replaces.
  QTest::qWait(200);
  notifier->notify(u"\u201Cadn\u201D \u2192 \u201Cand\u201D", u"in <Mail & News>");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->received().size() == 2; }));
  auto received = standIn->received();
  EXPECT_EQ(received[0].appName, "Quillbell");
  EXPECT_EQ(received[0].summary, "\u201Cteh\u201D \u2192 \u201Cthe\u201D");
  EXPECT_EQ(received[0].body, "in Editor");
  EXPECT_EQ(received[0].replacesId, 0u);
  EXPECT_EQ(received[0].hints["transient"], "true");
  EXPECT_EQ(received[1].replacesId, received[0].id);
  EXPECT_EQ(received[1].body, "in &lt;Mail &amp; News&gt;") << "the body may be read as markup";
}

// A service that is slow to answer: the calls never wait for it, and what came meanwhile does not
// pile up: only the newest goes out, replacing the one shown.
TEST_F(Notifications, WhileTheServiceHasNotAnsweredOnlyTheNewestWaits) {
  std::string error;
  auto standIn = NotificationStandIn::start(session->environment(), session->folder(), &error,
                                            /*holdReplies=*/true);
  ASSERT_TRUE(standIn) << error;
  auto notifier = makeFreedesktopNotifier(u"Quillbell", busAddress);
  notifier->notify(u"first", u"");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->received().size() == 1; }));
  notifier->notify(u"second", u"");
  notifier->notify(u"third", u"");
  QTest::qWait(300);
  EXPECT_EQ(standIn->received().size(), 1u) << "sent before the service answered";
  standIn->releaseReplies();
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->received().size() == 2; }));
  QTest::qWait(300);
  auto received = standIn->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].summary, "third");
  EXPECT_EQ(received[1].replacesId, received[0].id);
}

// A bus of its own that can start no service, as the session bus would start a notification
// daemon that is installed.
class BusWithoutServices {
 public:
  explicit BusWithoutServices(const std::filesystem::path& folder) {
    const auto socket = folder / "bare-bus";
    const auto config = folder / "bare-bus.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy>"
           "</busconfig>\n";
    testing_support::SpawnOptions options;
    options.environment = testing_support::environmentWith({});
    options.stderrFile = (folder / "bare-bus.log").string();
    pid_ = testing_support::spawn(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"}, options,
        nullptr);
    std::error_code missing;
    if (pid_ > 0 &&
        testing_support::waitUntil([&] { return std::filesystem::exists(socket, missing); }, 10s)) {
      address_ = "unix:path=" + socket.string();
    }
  }
  ~BusWithoutServices() {
    if (pid_ > 0) testing_support::stop(pid_);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST_F(Notifications, NoServiceOrNoBusShowsNothingAndLogsOneLine) {
  BusWithoutServices bare(session->folder());
  ASSERT_FALSE(bare.address().empty()) << "the bus without services did not start";
  struct Case {
    const char* what;
    std::string address;
  };
  const std::vector<Case> cases{
      {"no notification service on the bus", bare.address()},
      {"no bus", "unix:path=" + (session->folder() / "no-bus-here").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string& line) { lines.push_back(line); });
    auto notifier = makeFreedesktopNotifier(u"Quillbell", c.address);
    notifier->notify(u"one", u"");
    ASSERT_TRUE(eventuallyHolds([&] { return !lines.empty(); }));
    notifier->notify(u"two", u"");
    notifier->notify(u"three", u"");
    QTest::qWait(500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no desktop notification"), std::string::npos) << lines[0];
  }
}

// A notification daemon that nobody here wrote: one notification shows at a time, and a daemon
// that stops answering holds up nothing.
TEST_F(Notifications, DunstShowsOneAtATimeAndAStoppedOneHoldsUpNothing) {
  if (testing_support::run({"sh", "-c", "command -v dunst"}, session->environment()) != 0) {
    GTEST_SKIP() << "dunst is not installed (Debian package dunst)";
  }
  ASSERT_GT(session->launch({"dunst", "-verbosity", "info"}), 0);
  // The process that owns the service's name, asked in a way that starts nothing: the bus would
  // start a second dunst for any call made before the first one has the name, and stopping the
  // launched one would then stop nothing that answers.
  auto owner = [&]() -> pid_t {
    std::string out;
    if (session->run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                      "string:org.freedesktop.Notifications"},
                     &out) != 0) {
      return -1;
    }
    auto at = out.find("uint32 ");
    return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(out.c_str() + at + 7));
  };
  pid_t dunst = -1;
  ASSERT_TRUE(eventuallyHolds([&] { return (dunst = owner()) > 0; })) << "dunst took no name";
  auto displayed = [&] {
    std::string count;
    if (session->run({"dunstctl", "count", "displayed"}, &count) != 0) return -1;
    return std::atoi(count.c_str());
  };
  ASSERT_TRUE(eventuallyHolds([&] { return displayed() == 0; })) << "dunst did not start";
  auto notifier = makeFreedesktopNotifier(u"Quillbell", busAddress);
  notifier->notify(u"\u201Cteh\u201D \u2192 \u201Cthe\u201D", u"in Editor");
  ASSERT_TRUE(eventuallyHolds([&] { return displayed() == 1; }));
  notifier->notify(u"\u201Cadn\u201D \u2192 \u201Cand\u201D", u"in Editor");
  QTest::qWait(1000);
  EXPECT_EQ(displayed(), 1) << "the second did not replace the first";

  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(kill(dunst, SIGSTOP), 0);
  for (int i = 0; i < 20; ++i) notifier->notify(u"while stopped", u"");
  // The calls came back at once; the one in flight gives up after its timeout (10 s), and the
  // newest goes out after it. The bound leaves room for a loaded machine: it once took longer
  // than 20 s with a browser and a full test run beside it.
  ASSERT_TRUE(eventuallyHolds([&] { return !lines.empty(); }, 45000));
  EXPECT_EQ(lines.size(), 1u);
  kill(dunst, SIGCONT);
}

TEST(Speech, EachSentenceCutsOffTheOneBefore) {
  testing_support::TemporaryFolder folder("speech-");
  ASSERT_TRUE(folder);
  std::string error;
  auto socket = folder.path() / "speech-dispatcher" / "speechd.sock";
  auto standIn = SpeechStandIn::start(socket, folder.path(), &error);
  ASSERT_TRUE(standIn) << error;
  auto synthesizer = makeSpeechDispatcherSynthesizer("Quillbell", socket.string());
  synthesizer->startSpeaking(u"teh, corrected to the");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->sentences().size() == 1; }));
  synthesizer->startSpeaking(u"adn, corrected to and");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->sentences().size() == 2; }));
  std::vector<std::string> events;
  for (const auto& request : standIn->received()) events.push_back(request.event);
  EXPECT_EQ(events, (std::vector<std::string>{"client", "cancel", "speak", "cancel", "speak"}));
  EXPECT_EQ(standIn->sentences(),
            (std::vector<std::string>{"teh, corrected to the", "adn, corrected to and"}));
  EXPECT_NE(standIn->received().front().text.find("Quillbell"), std::string::npos);
}

TEST(Speech, AServerThatWentAwayIsAskedAgainOnANewConnection) {
  testing_support::TemporaryFolder folder("speech-");
  ASSERT_TRUE(folder);
  std::string error;
  auto socket = folder.path() / "speechd.sock";
  auto standIn = SpeechStandIn::start(socket, folder.path(), &error);
  ASSERT_TRUE(standIn) << error;
  auto synthesizer = makeSpeechDispatcherSynthesizer("Quillbell", socket.string());
  synthesizer->startSpeaking(u"one");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->sentences().size() == 1; }));
  standIn.reset();
  standIn = SpeechStandIn::start(socket, folder.path(), &error);
  ASSERT_TRUE(standIn) << error;
  synthesizer->startSpeaking(u"two");
  ASSERT_TRUE(eventuallyHolds([&] { return standIn->sentences().size() == 1; }))
      << "the sentence after the restart was lost";
  EXPECT_EQ(standIn->sentences(), std::vector<std::string>{"two"});
}

// The real Speech Dispatcher on a private socket, its output module the generic one running a
// command that appends what it would say to a file (and a null sink for its audio). The generic
// module says the text of the SSML it gets, so markup that reached it as markup is gone from the
// file, and markup that was sent as text is there letter for letter.
class RealSpeechServer {
 public:
  static std::unique_ptr<RealSpeechServer> start(std::string* error) {
    if (!std::filesystem::exists("/usr/bin/speech-dispatcher")) {
      *error = "this test needs the speech-dispatcher program (apt-get install speech-dispatcher)";
      return nullptr;
    }
    auto server = std::unique_ptr<RealSpeechServer>(new RealSpeechServer());
    server->sound_ = testing_support::SoundServer::create(error);
    if (!server->sound_) return nullptr;
    const auto& dir = server->folder_.path();
    std::filesystem::create_directories(dir / "modules");
    std::filesystem::create_directories(dir / "log");
    std::ofstream(dir / "speechd.conf")
        << "LogDir \"" << (dir / "log").string() << "\"\nAudioOutputMethod \"pulse\"\n"
        << "AddModule \"recorder\" \"sd_generic\" \"recorder.conf\"\nDefaultModule recorder\n";
    std::ofstream(dir / "modules" / "recorder.conf")
        << "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " << server->spokenFile().string()
        << "\"\nGenericLanguage \"en\" \"en\" \"utf-8\"\nAddVoice \"en\" \"MALE1\" \"en\"\n";
    testing_support::SpawnOptions options;
    options.environment = testing_support::environmentWith(
        {{"HOME", dir.string()},
         {"XDG_RUNTIME_DIR", server->sound_->environment().at("XDG_RUNTIME_DIR")},
         {"PULSE_SERVER", server->sound_->serverString()}});
    options.stderrFile = (dir / "log" / "stderr.txt").string();
    server->pid_ = testing_support::spawn(
        {"/usr/bin/speech-dispatcher", "-s", "-t", "0", "-C", dir.string(), "-c", "unix_socket",
         "-S", server->socket().string(), "-P", (dir / "pid").string()},
        options, error);
    if (server->pid_ <= 0) return nullptr;
    if (!testing_support::waitUntil([&] { return std::filesystem::exists(server->socket()); },
                                    10s)) {
      *error = "speech-dispatcher did not open its socket: " + server->log();
      return nullptr;
    }
    return server;
  }
  ~RealSpeechServer() {
    if (pid_ > 0) testing_support::stop(pid_);
  }

  std::filesystem::path socket() const { return folder_.path() / "speechd.sock"; }
  std::vector<std::string> spoken() const {
    std::vector<std::string> lines;
    std::ifstream in(spokenFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string log() const {
    std::ifstream in(folder_.path() / "log" / "speech-dispatcher.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // One request of another client of the server, as its protocol has it; the server's answer.
  std::string request(const std::string& line) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string sent = line + "\r\n";
      if (::write(fd, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size())) {
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
      }
    }
    if (fd >= 0) ::close(fd);
    return answer;
  }

 private:
  RealSpeechServer() = default;
  std::filesystem::path spokenFile() const { return folder_.path() / "spoken.txt"; }

  testing_support::TemporaryFolder folder_{"speechd-"};
  std::unique_ptr<testing_support::SoundServer> sound_;
  pid_t pid_ = -1;
};

TEST(Speech, TheRealServerSaysTypedMarkupAsWordsEvenWhenAnotherClientTurnedSsmlOn) {
  std::string error;
  auto server = RealSpeechServer::start(&error);
  ASSERT_TRUE(server) << error;
  auto synthesizer = makeSpeechDispatcherSynthesizer("Quillbell", server->socket().string());
  synthesizer->startSpeaking(u"teh, corrected to the");
  ASSERT_TRUE(eventuallyHolds([&] { return server->spoken().size() == 1; }, 20000))
      << server->log();
  // Another program switches every connection of the server to SSML; keys the user typed that
  // look like markup must still be words.
  EXPECT_EQ(server->request("SET ALL SSML_MODE on").substr(0, 3), "219");
  const std::u16string typed =
      u"<speak>teh</speak>, corrected to <break time=\"9s\"/>the & <emphasis>more</emphasis>";
  synthesizer->startSpeaking(typed);
  ASSERT_TRUE(eventuallyHolds([&] { return server->spoken().size() == 2; }, 20000))
      << server->log();
  EXPECT_EQ(server->spoken(),
            (std::vector<std::string>{"teh, corrected to the", ustr::toUtf8(typed)}));
}

TEST(Speech, NoServerSaysNothingAndLogsOneLine) {
  testing_support::TemporaryFolder folder("speech-");
  ASSERT_TRUE(folder);
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  auto synthesizer =
      makeSpeechDispatcherSynthesizer("Quillbell", (folder.path() / "none.sock").string());
  synthesizer->startSpeaking(u"one");
  ASSERT_TRUE(eventuallyHolds([&] { return !lines.empty(); }));
  synthesizer->startSpeaking(u"two");
  QTest::qWait(500);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("nothing said"), std::string::npos) << lines[0];
}

}  // namespace
