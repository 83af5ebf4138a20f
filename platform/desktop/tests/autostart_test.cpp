// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry on real files: written so that the desktop's parser gets the program back,
// removed, read as the session would (an entry removed, hidden or turned off by hand), and a
// read-only autostart folder, which fails with its reason and changes nothing.
#include "desktop/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "foundation/glib_owners.h"
#include "fs_fixture.h"
#include "testing/process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kId[] = "org.example.Starter";

autostart::Entry entryFor(const fs::path& executable) {
  return {.identifier = kId,
          .name = "Starter",
          .comment = "Starts",
          .icon = kId,
          .executable = executable};
}

// The program and arguments that a desktop gets from the entry's Exec value: the string
// unescaped by the key-file parser, then split by the quoting rules (those of the shell for
// double quotes, which are the desktop entry's).
std::vector<std::string> execArguments(const fs::path& file) {
  glib::KeyFilePtr keys(g_key_file_new());
  std::vector<std::string> out;
  if (g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    glib::GCharPtr exec(g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr));
    int argc = 0;
    char** argv = nullptr;
    if (exec && g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) {
      glib::GStrvPtr owned(argv);
      out.assign(argv, argv + argc);
    }
  }
  return out;
}

std::string tryExec(const fs::path& file) {
  glib::KeyFilePtr keys(g_key_file_new());
  std::string out;
  if (g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    glib::GCharPtr value(g_key_file_get_string(keys.get(), "Desktop Entry", "TryExec", nullptr));
    if (value) out = value.get();
  }
  return out;
}

TEST(Autostart, OnWritesAValidEntryThatRunsTheProgramAndOffRemovesIt) {
  fs_test::TempHome home;
  EXPECT_EQ(autostart::entryFile(kId), home.config() / "autostart" / "org.example.Starter.desktop");
  EXPECT_FALSE(autostart::isEnabled(kId));
  for (const char* program : {"/opt/My Apps/Starter.app/Contents/Linux/Starter",
                              "/opt/a\"b`c$d\\e/Starter", "/opt/50%/Starter"}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(autostart::enable(entryFor(program)), "");
    EXPECT_TRUE(autostart::isEnabled(kId));
    std::string output;
    EXPECT_EQ(testing_support::run({"desktop-file-validate", autostart::entryFile(kId).string()},
                                   testing_support::environmentWith({}), &output),
              0)
        << output;
    std::vector<std::string> arguments = execArguments(autostart::entryFile(kId));
    // A literal % is written %%, which the desktop turns back into one.
    std::string expected = program;
    if (std::string(program).find('%') != std::string::npos) expected = "/opt/50%%/Starter";
    EXPECT_EQ(arguments, std::vector<std::string>{expected});
    EXPECT_EQ(tryExec(autostart::entryFile(kId)), program);
  }
  EXPECT_EQ(fs_test::permissions(home.config() / "autostart") & 0077, 0);
  ASSERT_EQ(autostart::disable(kId), "");
  EXPECT_FALSE(fs::exists(autostart::entryFile(kId)));
  EXPECT_FALSE(autostart::isEnabled(kId));
  // Off again, with nothing left to remove, is no failure.
  EXPECT_EQ(autostart::disable(kId), "");
}

TEST(Autostart, TheSessionsOwnRulesDecideWhetherAnEntryStartsTheProgram) {
  fs_test::TempHome home;
  struct {
    const char* name;
    const char* text;
    bool enabled;
  } cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nName=S\nExec=s\n", true},
      {"hidden by hand", "[Desktop Entry]\nType=Application\nName=S\nExec=s\nHidden=true\n", false},
      {"turned off in GNOME's settings",
       "[Desktop Entry]\nType=Application\nName=S\nExec=s\nX-GNOME-Autostart-enabled=false\n",
       false},
      {"not an application", "[Desktop Entry]\nType=Link\nName=S\nURL=file:///s\n", false},
      {"damaged", "this is no desktop entry\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_test::writeFile(autostart::entryFile(kId), c.text);
    EXPECT_EQ(autostart::isEnabled(kId), c.enabled);
  }
  // Removed by hand.
  fs::remove(autostart::entryFile(kId));
  EXPECT_FALSE(autostart::isEnabled(kId));
  // A name that would reach outside the folder is refused, not written.
  EXPECT_NE(autostart::enable({.identifier = "../escape",
                               .name = "S",
                               .comment = "",
                               .icon = "",
                               .executable = "/bin/true"}),
            "");
  EXPECT_FALSE(fs::exists(home.config() / "escape.desktop"));
  EXPECT_NE(autostart::enable(entryFor("relative/Starter")), "");
}

// In a private mount namespace: "OUT". The autostart folder, holding an entry, is made read-only;
// the step tries to turn the entry off and then on with another program, and leaves the reasons
// in OUT.
fs_test::Child readOnlyChild("read-only-autostart", [](const std::vector<std::string>& args) {
  if (args.size() != 1) return 100;
  std::string folder = autostart::folder().string();
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return 101;
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return 102;
  }
  std::string off = autostart::disable(kId);
  std::string on = autostart::enable(entryFor("/opt/other/Starter"));
  fs_test::writeFile(fs::path(args[0]) / "off.txt", off);
  fs_test::writeFile(fs::path(args[0]) / "on.txt", on);
  return 0;
});

TEST(Autostart, AReadOnlyFolderFailsWithItsReasonAndChangesNothing) {
  fs_test::TempHome home;
  ASSERT_EQ(autostart::enable(entryFor("/opt/first/Starter")), "");
  std::string before = fs_test::readFile(autostart::entryFile(kId));
  std::string off, on;
  if (fs_test::isRoot()) {
    if (!fs_test::privateMountsUnavailable().empty()) {
      GTEST_SKIP() << "as root, making the folder read-only "
                   << fs_test::privateMountsUnavailable();
    }
    // Root writes through permission bits: a read-only mount stops it.
    fs::path out = home.root() / "out";
    fs::create_directories(out);
    ASSERT_EQ(fs_test::runInPrivateMounts(fs_test::childCommand("read-only-autostart", {out})), 0);
    off = fs_test::readFile(out / "off.txt");
    on = fs_test::readFile(out / "on.txt");
    EXPECT_NE(off.find("Read-only file system"), std::string::npos) << off;
    EXPECT_NE(on.find("Read-only file system"), std::string::npos) << on;
  } else {
    ::chmod(autostart::folder().c_str(), 0555);
    off = autostart::disable(kId);
    on = autostart::enable(entryFor("/opt/other/Starter"));
    ::chmod(autostart::folder().c_str(), 0700);
    EXPECT_NE(off.find("Permission denied"), std::string::npos) << off;
    EXPECT_NE(on.find("Permission denied"), std::string::npos) << on;
  }
  EXPECT_NE(off.find(autostart::entryFile(kId).string()), std::string::npos) << off;
  EXPECT_EQ(fs_test::readFile(autostart::entryFile(kId)), before);
  EXPECT_TRUE(autostart::isEnabled(kId));
  // Nothing half-written left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(autostart::folder())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = fs_test::runChild(argc, argv)) return *status;
  testing_support::PrivateRuntimeFolder runtime;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
