// The private desktop starts its X server and buses, and leaves nothing running after it.
#include <gtest/gtest.h>
#include <signal.h>

#include "testing/desktop_session.h"

using testing_support::DesktopSession;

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
  EXPECT_NE(::kill(program, 0), 0) << "a program of the session outlived it";
}
