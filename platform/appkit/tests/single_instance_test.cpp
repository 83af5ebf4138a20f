// The single-instance channel: a later launch reaches the first instance, which is asked to
// reopen once per launch; strangers on the socket are ignored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QUuid>
#include <QWidget>
#include <chrono>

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

// An identifier no other test or program uses.
std::string uniqueIdentifier() {
  return "org.deskcraft.test." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

TEST(SingleInstance, ALaterLaunchAsksTheFirstToReopenOncePerLaunch) {
  std::string identifier = uniqueIdentifier();
  int reopens = 0;
  NSSingleInstance first;
  ASSERT_TRUE(NSClaimSingleInstance(first, identifier, [&] { ++reopens; }));
  EXPECT_EQ(reopens, 0);

  NSSingleInstance second;
  EXPECT_FALSE(NSClaimSingleInstance(second, identifier, [] { FAIL() << "not the first"; }));
  EXPECT_FALSE(NSClaimSingleInstance(second, identifier, [] { FAIL() << "not the first"; }));
  EXPECT_TRUE(processEventsUntil([&] { return reopens == 2; }));
  // No more requests than launches.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reopens, 2);

  std::string error;
  NSSingleInstance rival;
  EXPECT_FALSE(rival.listen(
      NSSingleInstance::channelName(identifier), [] {}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(SingleInstance, NothingAnswersWhenNoInstanceRunsAndStrangersAreIgnored) {
  std::string identifier = uniqueIdentifier();
  QString name = NSSingleInstance::channelName(identifier);
  EXPECT_FALSE(NSSingleInstance::notifyRunningInstance(name));

  int reopens = 0;
  NSSingleInstance instance;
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
  EXPECT_TRUE(NSSingleInstance::notifyRunningInstance(name));
  EXPECT_TRUE(processEventsUntil([&] { return reopens == 1; }));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reopens, 1);
}

TEST(SingleInstance, TheChannelBelongsToTheProgramTheUserAndTheRuntimeFolder) {
  QString a = NSSingleInstance::channelName("org.example.A");
  EXPECT_TRUE(a.contains(QStringLiteral("org.example.A")));
  EXPECT_TRUE(a.contains(QStringLiteral("-%1-").arg(::getuid())));
  EXPECT_NE(a, NSSingleInstance::channelName("org.example.B"));
  std::string saved = std::getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", "/elsewhere", 1);
  EXPECT_NE(a, NSSingleInstance::channelName("org.example.A"));
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(a, NSSingleInstance::channelName("org.example.A"));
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
