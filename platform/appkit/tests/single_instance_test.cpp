// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel: a later launch reaches the first instance, which is asked to
// reopen once per launch; strangers on the socket are ignored.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstring>

#include "appkit/application.h"
#include "appkit/application_main.h"
#include "appkit/single_instance.h"

namespace {

// Runs the event loop until the condition holds or a generous time has passed.
template <class F>
bool processEventsUntil(F condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The abstract-namespace address of a channel, as QLocalSocket forms it.
std::pair<sockaddr_un, socklen_t> abstractAddress(const QString& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  QByteArray bytes = name.toUtf8();
  std::memcpy(address.sun_path + 1, bytes.constData(), bytes.size());
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + bytes.size())};
}

// Runs a step in a child process as the user nobody (or as this user) and gives its exit status;
// the step uses plain system calls only.
template <class F>
int runAs(bool nobody, F step) {
  pid_t child = ::fork();
  if (child == 0) {
    if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(100);
    }
    ::_exit(step());
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, WNOHANG) == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An identifier no other test or program uses.
std::string uniqueIdentifier() {
  return "org.deskcraft.test." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

TEST(SingleInstance, ALaterLaunchAsksTheFirstToReopenOncePerLaunch) {
  std::string identifier = uniqueIdentifier();
  int reopens = 0;
  SingleInstance first;
  ASSERT_TRUE(claimSingleInstance(first, identifier, [&] { ++reopens; }));
  EXPECT_EQ(reopens, 0);

  SingleInstance second;
  EXPECT_FALSE(claimSingleInstance(second, identifier, [] { FAIL() << "not the first"; }));
  EXPECT_FALSE(claimSingleInstance(second, identifier, [] { FAIL() << "not the first"; }));
  EXPECT_TRUE(processEventsUntil([&] { return reopens == 2; }));
  // No more requests than launches.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reopens, 2);

  std::string error;
  SingleInstance rival;
  EXPECT_FALSE(rival.listen(
      SingleInstance::channelName(identifier), [] {}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(SingleInstance, NothingAnswersWhenNoInstanceRunsAndStrangersAreIgnored) {
  std::string identifier = uniqueIdentifier();
  QString name = SingleInstance::channelName(identifier);
  EXPECT_FALSE(SingleInstance::notifyRunningInstance(name));

  int reopens = 0;
  SingleInstance instance;
  ASSERT_TRUE(instance.listen(
      name, [&] { ++reopens; }, nullptr));
  for (QByteArray junk : {QByteArray("hello\n"), QByteArray(200, 'x'), QByteArray("reopen")}) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(junk);
    socket.waitForBytesWritten(5000);
    socket.disconnectFromServer();
  }
  // A real request after the junk is still heard, and it is the only one.
  EXPECT_TRUE(SingleInstance::notifyRunningInstance(name));
  EXPECT_TRUE(processEventsUntil([&] { return reopens == 1; }));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reopens, 1);
}

// Abstract sockets have no permissions: any user can reach the name or take it first.
TEST(SingleInstance, OnlyTheSameUserIsHeardOrTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QString name = SingleInstance::channelName(uniqueIdentifier());
  int reopens = 0;
  SingleInstance instance;
  ASSERT_TRUE(instance.listen(
      name, [&] { ++reopens; }, nullptr));
  auto sendReopen = [&name] {
    auto [address, size] = abstractAddress(name);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return 1;
    if (::write(fd, "reopen\n", 7) != 7) return 2;
    pollfd hangup{fd, POLLIN, 0};
    ::poll(&hangup, 1, 5000);  // until the listener has read the request and closed
    return 0;
  };
  ASSERT_EQ(runAs(true, sendReopen), 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_EQ(reopens, 0) << "a request from another user was obeyed";
  ASSERT_EQ(runAs(false, sendReopen), 0);
  EXPECT_TRUE(processEventsUntil([&] { return reopens == 1; })) << "the same user was not heard";

  // A name another user took first: a launch tells it nothing and goes on alone.
  std::string takenIdentifier = uniqueIdentifier();
  QString taken = SingleInstance::channelName(takenIdentifier);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    auto [address, size] = abstractAddress(taken);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(101);
    }
    (void)!::write(ready[1], "r", 1);
    int heard = 0;
    for (;;) {
      int peer = ::accept(fd, nullptr, nullptr);
      if (peer < 0) break;
      char byte;
      pollfd in{peer, POLLIN, 0};
      if (::poll(&in, 1, 500) > 0 && ::read(peer, &byte, 1) == 1) heard = 1;
      ::close(peer);
      if (heard) break;
    }
    ::_exit(heard);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_FALSE(SingleInstance::notifyRunningInstance(taken));
  SingleInstance alone;
  EXPECT_TRUE(claimSingleInstance(alone, takenIdentifier, [] {}));
  ::usleep(600 * 1000);
  ::kill(squatter, SIGTERM);
  int status = 0;
  ::waitpid(squatter, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "another user's listener heard us";
  EXPECT_TRUE(WIFSIGNALED(status)) << "the squatter ended on its own: " << status;
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(SingleInstance, TheChannelBelongsToTheProgramTheUserAndTheRuntimeFolder) {
  QString a = SingleInstance::channelName("org.example.A");
  EXPECT_TRUE(a.contains(QStringLiteral("org.example.A")));
  EXPECT_TRUE(a.contains(QStringLiteral("-%1-").arg(::getuid())));
  EXPECT_NE(a, SingleInstance::channelName("org.example.B"));
  std::string saved = std::getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", "/elsewhere", 1);
  EXPECT_NE(a, SingleInstance::channelName("org.example.A"));
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(a, SingleInstance::channelName("org.example.A"));
}

struct ReopenRecorder : NSApplicationDelegate {
  std::vector<bool> flags;
  bool answer = false;
  bool applicationShouldHandleReopenHasVisibleWindows(NSApplication&, bool flag) override {
    flags.push_back(flag);
    return answer;
  }
};

TEST(SingleInstance, TheDelegateHearsOfTheReopenWithTheRealVisibleWindowsFlag) {
  NSApp().resetForTesting();
  auto recorder = std::make_shared<ReopenRecorder>();
  NSApp().setDelegate(recorder);
  QWidget window;
  NSApplicationHandleReopen();  // no window shown
  window.show();
  NSApplicationHandleReopen();
  window.showMinimized();
  NSApplicationHandleReopen();
  EXPECT_EQ(recorder->flags, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(window.isMinimized()) << "the delegate kept the reopen to itself";

  // Left to the platform, a reopen with nothing visible restores a minimised window.
  recorder->answer = true;
  NSApplicationHandleReopen();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  NSApp().resetForTesting();
}

}  // namespace
