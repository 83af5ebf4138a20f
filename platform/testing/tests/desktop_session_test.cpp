// SPDX-License-Identifier: GPL-3.0-or-later
// The private desktop starts its X server and buses, and leaves nothing running after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "testing/desktop_session.h"

using testing_support::DesktopSession;

// Runs a session in an inner scope, so that leaving it destroys the session before the last check.
// The pid is kept outside for that check.
TEST(DesktopSession, StartsAnXServerAndTheAccessibilityBusAndStopsThem) {
  std::string error;
  pid_t program = -1;
  {
    auto session = DesktopSession::start(&error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(session->display().front(), ':');
    EXPECT_EQ(session->run({"xdpyinfo"}), 0);
    std::string reply;
    EXPECT_EQ(session->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                            "string:org.a11y.Status", "string:IsEnabled"},
                           &reply),
              0);
    EXPECT_NE(reply.find("boolean true"), std::string::npos) << reply;
    program = session->launch({"sleep", "600"});
    ASSERT_GT(program, 0);
  }
  // Signal 0 sends nothing and just asks whether the pid exists. A zombie still exists, so the
  // program must have been reaped as well as ended.
  EXPECT_NE(::kill(program, 0), 0) << "a program of the session outlived it";
}

namespace {

// Whether a process still runs (a zombie waiting to be reaped does not count).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold spaces or a parenthesis, so the last one is searched
  // for. In "42 (sleep) S 1" the state is two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

// Uses three generations: this process forks a test process, which spawns sleep, sends its pid
// back through a pipe and exits at once without cleaning up.
TEST(FixtureProcesses, DieWithTheTestProcessEvenWhenItCrashes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test process that starts a program and dies without stopping it.
    pid_t child = testing_support::spawn(
        {"sleep", "600"}, {testing_support::environmentWith({}), {}, "", ""}, nullptr);
    ssize_t written = ::write(fds[1], &child, sizeof child);
    ::_exit(written == sizeof child ? 0 : 1);
  }
  pid_t child = -1;
  // This blocks until the pid has been written, so child is set before the checks.
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing_support::waitFor(test, std::chrono::seconds(10)), 0);
  // The end of the program may come slightly after its parent's, hence the wait.
  EXPECT_TRUE(testing_support::waitUntil([&] { return !running(child); }, std::chrono::seconds(10)))
      << "the program outlived the process that started it";
}
